#!/usr/bin/env bash
# The demo: installs what is missing, builds, makes a demo box-office database
# with shows ahead of today, serves a shop answer for them on loopback and
# runs the program for two passes in verbose mode, then shows the rows.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
# Only the program: the tests and the benchmark are built by the test command,
# from the same build folder and configuration.
ORBILOGE_BUILD_TARGET=orbiloge bash tools/build.sh build

demo=build/demo
mkdir -p "$demo"
# A new demo database: the ledger of an earlier demo would take its rows for
# ones staff removed.
rm -f "$demo/boxoffice.db.orbiloge-registre" "$demo/boxoffice.db.orbiloge-registre-journal"
python3 tools/demo_data.py schema/boxoffice.sql "$demo/boxoffice.db" "$demo/orders.json"

python3 tests/shop_server.py --port 0 --body "$demo/orders.json" >"$demo/shop.port" 2>"$demo/shop.log" &
shop=$!
trap 'kill $shop 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  [ -s "$demo/shop.port" ] && break
  sleep 0.1
done
port=$(head -n1 "$demo/shop.port")

echo "== Orbiloge: two passes against the demo shop on 127.0.0.1:$port"
ORBILOGE_SHOP_HOST="127.0.0.1:$port" ORBILOGE_PASSES=2 ORBILOGE_COLOR="${ORBILOGE_COLOR:-always}" \
  build/orbiloge "$demo/boxoffice.db" 0 1000 verbose

echo
echo "== reserve rows in $demo/boxoffice.db"
sqlite3 -header -column "$demo/boxoffice.db" \
  "SELECT id, showid, firstname, lastname, extranalcreated, numberprice1 AS n1, numberprice2 AS n2,
          numberprice3 AS n3, numberprice4 AS n4, payed, nprinted, printedlist, prepaydlist
     FROM reserve ORDER BY id"
