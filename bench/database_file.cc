// The box-office database for a plan, written with plain SQLite: the plan's
// shows, and reserve rows of other orders in the shapes found in real tables,
// the plan's present keys among them.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <optional>

#include "bench/bench_data.h"
#include "bench/common.h"
#include "bench/sqlite_file.h"

namespace orbiloge::bench {
namespace {

namespace fs = std::filesystem;

const char* const kHandWritten[] = {"guichet",
                                    "tel. 0601020304",
                                    "#3 note",
                                    "",
                                    "réservé par téléphone",
                                    "abonné #12",
                                    "  ",
                                    "Mairie - invitation",
                                    "0601020304 rappeler",
                                    "-12 annulé",
                                    "groupe scolaire (voir dossier)",
                                    "+ 2 places offertes"};

// A draw below `n`.
uint64_t pick(std::mt19937_64& rng, uint64_t n) { return static_cast<uint64_t>(rng() % n); }

void insertShows(sqlite3* db, const Plan& plan) {
  Statement insert(db,
                   "INSERT INTO show (showid,title,capacity,date,deleted,pname1,price1,pname2,"
                   "price2,pname3,price3,pname4,price4) VALUES (?,?,200,?,0,'Tarif Normal',25,"
                   "'Tarif Réduit étudiant',18,'Tarif Enfant',12,'Wix RS',11)");
  for (const auto* list : {&plan.pastShows, &plan.shows}) {
    for (const Show& show : *list) {
      sqlite3_bind_int(insert.handle, 1, show.id);
      insert.text(2, "Les Années Folles");
      insert.text(3, show.stored);
      insert.run(db);
    }
  }
}

// The reserve insert, with a parameter for each column the generator varies.
std::string reserveInsert() {
  std::string columns = "extranalcreated,showid,firstname,lastname,date,howdoyouknow,payed";
  std::string marks = "?,?,?,?,?,0,?";
  for (int k = 1; k <= 14; ++k) {
    columns += ",numberprice" + std::to_string(k);
    marks += ",?";
  }
  columns += ",numberdisable,printed,nprinted,dontmove,printedlist,paydlist,prepaydlist";
  marks += ",0,-1,?,0,?,?,?";
  return "INSERT INTO reserve (" + columns + ") VALUES (" + marks + ")";
}

// Where the orders' own earlier rows sit among the others: `count` distinct
// row numbers below `rows`, ascending.
std::vector<uint64_t> presentPositions(size_t count, uint64_t rows, std::mt19937_64& rng) {
  std::vector<uint64_t> presentAt;
  std::uniform_int_distribution<uint64_t> position(0, rows - 1);
  while (presentAt.size() < std::min<uint64_t>(count, rows)) {
    const uint64_t at = position(rng);
    if (std::find(presentAt.begin(), presentAt.end(), at) == presentAt.end()) {
      presentAt.push_back(at);
    }
  }
  std::sort(presentAt.begin(), presentAt.end());
  return presentAt;
}

struct RowKey {
  std::optional<std::string> key;  // null: typed in at the box office
  bool fromShop = true;
};

// The key of a row of another order: null or hand-written for one row in ten,
// a "#1" e-mail now and then, a later group for some.
RowKey otherKey(const std::string& first, const std::string& last, uint32_t order,
                std::mt19937_64& rng) {
  const uint64_t kind = pick(rng, 100);
  if (kind < 5) return RowKey{std::nullopt, false};
  if (kind < 10) return RowKey{kHandWritten[pick(rng, std::size(kHandWritten))], false};
  if (kind < 12) return RowKey{keyOf(order, 0, "resa#1@example.fr"), true};
  const uint32_t group = pick(rng, 100) < 15 ? static_cast<uint32_t>(1 + pick(rng, 2)) : 0;
  return RowKey{keyOf(order, group, emailOf(first, last, order)), true};
}

struct Seats {
  int perTariff[14] = {};
  int total = 0;
  double amount = 0;
};

// One or two tariffs of the first four, one to four seats each.
Seats drawSeats(std::mt19937_64& rng) {
  Seats seats;
  for (int n = 1 + static_cast<int>(pick(rng, 2)); n > 0; --n) {
    const int tariff = static_cast<int>(pick(rng, 4));
    const int count = 1 + static_cast<int>(pick(rng, 4));
    seats.perTariff[tariff] += count;
    seats.total += count;
    seats.amount += count * (tariff == 0 ? 25 : tariff == 1 ? 18 : tariff == 2 ? 12 : 11);
  }
  return seats;
}

// Inserts one reserve row: the present key given, or another order's.
void insertReserveRow(sqlite3* db, Statement& insert, const Plan& plan,
                      const std::string* presentKey, std::mt19937_64& rng) {
  const std::string first = kFirstNames[pick(rng, std::size(kFirstNames))];
  const std::string last = kLastNames[pick(rng, std::size(kLastNames))];
  const uint32_t order = static_cast<uint32_t>(1 + pick(rng, 199999));
  const RowKey key = presentKey ? RowKey{*presentKey, true} : otherKey(first, last, order, rng);
  const Show& show = plan.pastShows[pick(rng, plan.pastShows.size())];
  const Seats seats = drawSeats(rng);
  std::string ones, zeros;
  for (int s = 0; s < seats.total; ++s) {
    ones += s ? ";1" : "1";
    zeros += s ? ";0" : "0";
  }
  char phone[32];
  std::snprintf(phone, sizeof phone, "06%08d", static_cast<int>(pick(rng, 100000000)));
  int c = 1;
  if (key.key) insert.text(c, *key.key);
  ++c;
  sqlite3_bind_int(insert.handle, c++, show.id);
  insert.text(c++, key.fromShop ? ("WIX(" + std::to_string(order) + ") " + phone).substr(0, 30)
                                : std::string(phone));
  insert.text(c++, (first + " " + last).substr(0, 30));
  insert.text(c++, show.stored.substr(0, 11) + "14:02:37");
  sqlite3_bind_double(insert.handle, c++, seats.amount);
  for (int k = 0; k < 14; ++k) sqlite3_bind_int(insert.handle, c++, seats.perTariff[k]);
  sqlite3_bind_int(insert.handle, c++, seats.total);
  insert.text(c++, ones);
  insert.text(c++, ones);
  insert.text(c++, zeros);
  insert.run(db);
}

}  // namespace

void makeDatabase(const std::string& schemaPath, const std::string& path, const Plan& plan,
                  uint64_t rows, std::mt19937_64& rng) {
  fs::remove(path);
  fs::remove(path + "-journal");
  sqlite3* db = openSqlite(path, false);
  exec(db, readFile(schemaPath));
  exec(db, "PRAGMA synchronous=OFF");
  exec(db, "BEGIN");
  insertShows(db, plan);
  {
    Statement insert(db, reserveInsert());
    const std::vector<uint64_t> presentAt = presentPositions(plan.presentKeys.size(), rows, rng);
    size_t nextPresent = 0;
    for (uint64_t row = 0; row < rows; ++row) {
      const std::string* presentKey = nullptr;
      if (nextPresent < presentAt.size() && presentAt[nextPresent] == row) {
        presentKey = &plan.presentKeys[nextPresent++];
      }
      insertReserveRow(db, insert, plan, presentKey, rng);
    }
  }
  exec(db, "COMMIT");
  sqlite3_close(db);
}

}  // namespace orbiloge::bench
