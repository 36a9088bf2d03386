// The command line: what it asks for, read once at start-up.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orbiloge {

// The largest wait between passes, one day: a larger number is a slip (days
// and wait swapped, a digit too many), not a wish.
constexpr uint32_t kMaxWaitMilliseconds = 86400000;
// The most days back: a year, leap day included.
constexpr int32_t kMaxDaysBack = 366;

struct CommandLine {
  enum class Mode {
    kUsage,  // print the usage text (after `error`, if any) and stop
    kCheck,  // "--check <database>": the setup check
    kPoll,   // "<database> <days back> <wait ms> [verbose]": the polling cycle
    // "--reimport <database> <order number | tout>": the removed reservations
    // of one order, or of all, marked in the ledger to be written again.
    kReimport,
    // "--status <database>": what the program did and what waits for staff,
    // read from the ledger.
    kStatus,
  };
  Mode mode = Mode::kUsage;
  // With kUsage, the red line that says which argument is not understood;
  // empty when there are merely too few arguments.
  std::string error;
  std::string databasePath;
  int32_t daysBack = 0;
  uint32_t waitMilliseconds = 0;
  // Exactly four arguments after the program name; the fourth's text is
  // never looked at.
  bool verbose = false;
  // kReimport: the order whose reservations are to be written again; none
  // for every order ("tout").
  std::optional<uint32_t> reimportOrder;
};

// Decimal digits only, 0 to kMaxDaysBack.
std::optional<int32_t> daysBackValue(std::string_view text);

// Decimal digits after an optional sign: a negative number waits 0 ms (the
// platform's sleep would read it as a wait without end); more than
// kMaxWaitMilliseconds, like anything else, gives none.
std::optional<uint32_t> waitValue(std::string_view text);

// Reads argv[1] ... argv[argc - 1] (UTF-8). "--check" and "--status" as the
// first argument take exactly one more, the database. "--reimport" takes exactly two more,
// the database and an order number (digits, 1 to 4294967295) or "tout" (any
// case); another third gives kUsage with "ERROR: argument <commande> [%s] :
// numéro de commande Wix ou tout attendu\n". Otherwise at least three: the
// database, the days back and the wait; a days back or wait not understood
// gives kUsage with its red line, "ERROR: argument <jours> [%s] : nombre
// entier de 0 à 366 attendu\n" or "ERROR: argument <attente ms> [%s] : nombre
// entier jusqu'à 86400000 attendu\n", the days back said first, the argument
// shown without its passwords (argumentWithoutPasswords).
CommandLine readCommandLine(int argc, char** argv);

}  // namespace orbiloge
