// The setup check's write test: the one check that sees whether the database,
// through its driver and under the account that runs the check, takes the
// row the import writes and gives it back unchanged. The row never stays: it
// is written inside a transaction that is rolled back, and a check that is
// killed leaves an open transaction, which the engine drops.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "driver/package_check.h"
#include "driver/settings.h"
#include "driver/verdicts.h"
#include "platform/box_office_db.h"
#include "platform/database_argument.h"
#include "platform/ole_date.h"

namespace orbiloge {

// What the read-only checks found that the write test builds on.
struct WriteTarget {
  // The database as the argument names it, with the Access driver in use.
  DatabaseArgument database;
  // The live shows of the coming days, by date (comingShows).
  std::vector<CheckedShow> comingShows;
};

// Writes into reserve, on a connection of its own opened read-write, the row
// the import would write for a test order (key "0 [essai.orbiloge@exemple.fr]":
// order 0, which no shop order carries, so it reads as no order; names with
// accents, an amount with cents, dated `now`, two seats on the first of
// the target's coming shows that the show query finds alone at its date
// literal), reads it back, compares every column it wrote, and rolls it
// back. Verdicts: green when it reads back identically and nothing is left;
// red for each column that reads back otherwise, for a row the engine
// refuses, or one left behind; yellow, without writing, in a dry run,
// without a target (the database or its shows could not be read), without a
// coming show, or when the database refuses transactions.
void checkWrite(Verdicts& verdicts, const std::optional<WriteTarget>& target,
                const Settings& settings, const DbOpener& open, OleDate now);

}  // namespace orbiloge
