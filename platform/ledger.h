// The ledger ("le registre"): what the program stored in the database, kept
// in a file of its own beside it, so that a reservation staff removed from
// the database can be told from one never written, and a database restored
// from an older copy can be filled again. An SQLite file; other processes (a
// command that marks groups to be written again, a status report) read it
// and leave marks in it at the same time, through SQLite's own locking.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace orbiloge {

// Where a group stands. Stored as these numbers: never renumber them.
enum class LedgerState : int {
  kPresent = 0,    // its row is in the database
  kRemoved = 1,    // its row was removed from the database, by staff
  kToRewrite = 2,  // removed, and asked to be written again
  // present, and then missing from a database file that replaced the one it
  // was in (a copy from a backup): lost with the old file, to be written
  // again
  kLost = 3,
};

// One group of one order: a row of the database's reservations.
struct LedgerGroup {
  uint32_t orderNumber = 0;
  uint32_t groupIndex = 0;
  // The performance as the show query's date literal, "#MM/DD/YYYY hh:mm:00#".
  std::string performance;
  int32_t showId = 0;
  std::string key;  // the key text stored in reserve.extranalcreated
  int32_t seats = 0;
  int64_t amount = 0;      // ten-thousandths of a currency unit
  int64_t recordedAt = 0;  // unix seconds: when written, or first found stored
  LedgerState state = LedgerState::kPresent;

  bool operator==(const LedgerGroup&) const = default;
};

// What was last said of an order on one topic (its status in the shop), so
// that a line is said once for the ledger's life, and again only when what
// it says changes.
struct LedgerNote {
  uint32_t orderNumber = 0;
  std::string topic;
  std::string value;
  // What the note leaves staff to do in the box office, as the line said it
  // (without its "WARNING: " and end of line), kept for the status report
  // (LedgerJournal::staffItems); empty when it leaves nothing, which ends
  // what an earlier note of the topic left. Never read back by notes().
  std::string staffLine{};
  // The performance the staff line is about ("#MM/DD/YYYY hh:mm:00#"), so
  // that it is no longer listed once that performance is past; empty for an
  // order as a whole.
  std::string performance{};
  int64_t saidAt = 0;  // unix seconds

  bool operator==(const LedgerNote&) const = default;
};

// A staff line a note left (LedgerNote::staffLine), as the status report
// lists it.
struct LedgerStaffItem {
  uint32_t orderNumber = 0;
  std::string topic{};
  std::string line{};
  std::string performance{};
  int64_t saidAt = 0;

  bool operator==(const LedgerStaffItem&) const = default;
};

// A problem of an order that keeps it, or one of its performances, out of
// the database (no show, an unknown package...), as its red line said it:
// said once a day, and listed by the status report while it lasts.
struct LedgerProblem {
  uint32_t orderNumber = 0;
  std::string text{};     // the red line, without its end of line
  int64_t firstSeen = 0;  // unix seconds
  int64_t lastSeen = 0;
  int32_t passes = 0;  // how many passes saw it
  // The local day it was last printed, as AAAAMMJJ; 0 for never.
  int32_t saidDay = 0;

  bool operator==(const LedgerProblem&) const = default;
};

// A reservation row the program wrote (not one it found stored).
struct LedgerWrite {
  int64_t writtenAt = 0;  // unix seconds
  uint32_t orderNumber = 0;
  uint32_t groupIndex = 0;
  std::string performance{};  // "#MM/DD/YYYY hh:mm:00#"
  int32_t showId = 0;
  int32_t seats = 0;
  int64_t amount = 0;  // ten-thousandths of a currency unit

  bool operator==(const LedgerWrite&) const = default;
};

// How one window of a pass ended.
struct LedgerWindow {
  std::string start{};    // the window's start stamp, as the shop is asked it
  bool answered = false;  // read and imported to its end
  int32_t orders = 0;     // the orders its answer held
  int32_t written = 0;    // the rows written
  std::string failure{};  // why it was not, as its red line said it

  bool operator==(const LedgerWindow&) const = default;
};

// A group as a pass looks it up, in little memory: a ledger holds every
// group the program ever stored, and every pass reads it whole. What the
// entry lacks (the performance, the seats, the amount) is read for the few
// groups that need it (Ledger::groupsOf).
struct LedgerEntry {
  uint32_t orderNumber = 0;
  uint32_t groupIndex = 0;
  int32_t showId = 0;
  LedgerState state = LedgerState::kPresent;
  int64_t recordedAt = 0;
  uint64_t keyHash = 0;  // ledgerKeyHash of the key text

  bool operator==(const LedgerEntry&) const = default;
};

// A hash of a key text, the same in every process and on every platform
// (64-bit FNV-1a): tells a key that changed without keeping the text.
uint64_t ledgerKeyHash(std::string_view key);

LedgerEntry entryOf(const LedgerGroup& group);

// A pass over the database, in unix seconds; 0 for never.
struct LedgerPass {
  int64_t started = 0;
  int64_t ended = 0;
  // The wait the copy sleeps after each pass, so that a status report can
  // tell whether a copy still runs.
  int64_t waitMs = 0;
  // Each window, in the pass's order.
  std::vector<LedgerWindow> windows{};
  // Why the shop, or the database, failed in this pass (its last red line);
  // empty when it did not. The ledger keeps since when each has been
  // failing, pass after pass (LedgerJournal).
  std::string shopFailure{};
  std::string databaseFailure{};

  bool operator==(const LedgerPass&) const = default;
};

// Since when the shop or the database has been failing at every pass.
struct LedgerFailing {
  int64_t since = 0;      // unix seconds; 0 when the last pass did not fail
  std::string failure{};  // the last pass's

  bool operator==(const LedgerFailing&) const = default;
};

// What the ledger says of the program's recent work, for the status report
// and the daily summary: small, read in one go.
struct LedgerJournal {
  // The passes that started at or after the time asked, by start.
  std::vector<LedgerPass> passes{};
  // The last pass, with its windows; started 0 for never.
  LedgerPass lastPass{};
  LedgerFailing shop{};
  LedgerFailing database{};
  // The rows written at or after the time asked, by time.
  std::vector<LedgerWrite> written{};
  // Every problem still kept, by order then text.
  std::vector<LedgerProblem> problems{};
  // Every staff line, by order then topic.
  std::vector<LedgerStaffItem> staffItems{};
  // The local day (AAAAMMJJ) of the last daily summary; 0 for never.
  int32_t summaryDay = 0;

  bool operator==(const LedgerJournal&) const = default;
};

// What one write of the ledger changes, in one transaction.
struct LedgerChanges {
  // Each inserted, or replacing the one of the same order and group number.
  std::vector<LedgerGroup> groups{};
  // Each replacing the one of the same order and topic, its staff line too.
  std::vector<LedgerNote> notes{};
  // Each replacing the one of the same order and text.
  std::vector<LedgerProblem> problems{};
  std::vector<LedgerWrite> written{};
  // The local day of the daily summary just said; none leaves it.
  std::optional<int32_t> summaryDay;
};

// A ledger that could be opened and then could not be read or written; the
// engine's message.
class LedgerError : public std::runtime_error {
  using runtime_error::runtime_error;
};

// An open ledger. Every write is one transaction that waits for other
// writers as long as the busy wait allows; every read sees what other
// processes committed before it. Every call throws LedgerError when the
// file cannot be read or written (a read-only ledger is never written).
class Ledger {
 public:
  virtual ~Ledger() = default;
  // Every group, ordered by order number then group number.
  virtual std::vector<LedgerGroup> groups() = 0;
  // Every group as an entry, in the same order: what a pass reads.
  virtual std::vector<LedgerEntry> entries() = 0;
  // The groups of one order, by group number.
  virtual std::vector<LedgerGroup> groupsOf(uint32_t orderNumber) = 0;
  // The identity (Env::fileIdentity) of the database file the ledger belongs
  // to; nothing before one is set.
  virtual std::optional<std::string> databaseIdentity() = 0;
  virtual void setDatabaseIdentity(const std::string& identity) = 0;
  // The last pass: its times and wait (its windows are in journal()).
  virtual LedgerPass lastPass() = 0;
  // Records an ended pass, its windows replacing the last pass's, and
  // moves on since when the shop and the database have been failing.
  // Passes, written rows and problems older than the journal keeps
  // (kJournalSeconds) are let go.
  virtual void recordPass(const LedgerPass& pass) = 0;
  // The journal of what happened at or after `since` (unix seconds).
  virtual LedgerJournal journal(int64_t since) = 0;
  // Writes `changes` in one transaction. All or nothing.
  virtual void store(const LedgerChanges& changes) = 0;
  void store(const std::vector<LedgerGroup>& groups, const std::vector<LedgerNote>& notes = {}) {
    LedgerChanges changes;
    changes.groups = groups;
    changes.notes = notes;
    store(changes);
  }
  // Every note, by order number then topic.
  virtual std::vector<LedgerNote> notes() = 0;
  // Sets to kToRewrite the kRemoved groups of `orderNumber`, or of every
  // order when nothing; gives how many changed.
  virtual int markForRewrite(std::optional<uint32_t> orderNumber) = 0;
};

// How long the journal keeps passes, written rows, and problems not seen
// since: a status report looks 7 days back, a summary one day.
constexpr int64_t kJournalSeconds = 9 * 86400;

struct LedgerOptions {
  // Makes the file when it is missing; when false, a missing file is left
  // missing.
  bool create = true;
  // For a dry run and a status report: never writes, never creates, never
  // sets a file aside.
  bool readOnly = false;
  // How long a read or a write waits for another process's write, as the
  // database's own busy wait (ORBILOGE_DB_BUSY_TIMEOUT_MS); 0 does not wait.
  int busyTimeoutMs = 0;
  // "AAAAMMJJ-HHMMSS", local time: names a file set aside.
  std::string setAsideStamp;
};

struct LedgerOpening {
  std::unique_ptr<Ledger> ledger;  // null when unavailable or missing
  bool missing = false;            // no file there, and not created (create false or readOnly)
  std::string problem;   // why unavailable (the system's or the engine's text); empty otherwise
  std::string setAside;  // the new name of a file that was no readable ledger and was renamed
};

// Why a ledger is unavailable, besides the system's and the engine's texts,
// when a file cannot be set aside (readOnly): it is no ledger this program
// can read (not SQLite, damaged, or without the ledger's tables), or the
// ledger of a later version of the program.
constexpr char kUnreadableLedger[] = "pas un registre lisible";
constexpr char kLaterLedgerFormat[] = "registre d'une version plus récente d'Orbiloge";

// Opens the ledger file at `path` (UTF-8). A file that is no readable ledger
// (not an SQLite file, an SQLite file without the ledger's tables, or one
// whose format is later than this program's) is renamed
// "<path>.illisible-<setAsideStamp>", with its rollback journal, and a new
// ledger is started in its place (setAside gives the new name); read-only,
// it is unavailable instead. Anything at `path` that is no regular file (a
// folder, a FIFO, a symbolic link) is unavailable as kNotRegularFile ("pas
// un fichier ordinaire"), never opened nor renamed: a link planted there
// must not make this process create or write a file elsewhere. A file that
// cannot be created, opened or written is unavailable with the reason (a
// folder that lets the file be written but no journal be made beside it
// shows only at the first write); a file set aside and no new one made
// gives both. Never throws.
LedgerOpening openLedger(const std::string& path, const LedgerOptions& options);

// How a ledger's file is opened: openLedger, or a test's stand-in.
using LedgerOpener = std::function<LedgerOpening(const std::string&, const LedgerOptions&)>;

// The ledger's file beside the database file `databaseFile`:
// "<databaseFile>.orbiloge-registre".
std::string ledgerPathOf(const std::string& databaseFile);

}  // namespace orbiloge
