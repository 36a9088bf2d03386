/*
 * Reads back what an import run and the reference stored, and checks that they agree. A caller
 * takes lastRowid before a run and rowsAfter after it, so that only the rows that run appended to
 * the reserve table are read. readAnswers loads the reference's presence answers. findMismatches
 * turns those answers into the list of groups (a) must create and compares each run of (a) with
 * that list, with (b)'s rows and with the counts of (a)'s last run. ledgerMismatches checks one
 * run's ledger figures, and both checks return one line of text per problem.
 */
#include "bench/agreement.h"

#include <algorithm>
#include <fstream>
#include <utility>

#include "bench/phase_context.h"
#include "bench/sqlite_file.h"
#include "import/presence.h"

namespace orbiloge::bench {
namespace {

using GroupId = std::pair<uint32_t, uint32_t>;  // order number, group index

// The counts of an import phase's result; false when the run failed, which
// then printed no summary line.
bool importCounts(const Results& import, uint64_t* created, uint64_t* present) {
  // Only a failed count of exactly "0" lets the counts be read.
  if (text(import, "failed") != "0") return false;
  *created = static_cast<uint64_t>(number(import, "created"));
  *present = static_cast<uint64_t>(number(import, "present"));
  return true;
}

// How run `run` (0-based) of (a) differs from the groups (b) created and the
// rows it stored.
void compareRun(size_t run, const std::vector<ReadBackRow>& aRows,
                const std::vector<GroupId>& expected, const std::vector<ReadBackRow>& bRows,
                std::vector<std::string>& problems) {
  // Each stored key is parsed back into its order number and group index, so that (a)'s rows can
  // be compared, in order, with the groups (b) answered not present.
  std::vector<GroupId> appended;
  for (const ReadBackRow& stored : aRows) {
    const StoredKey key = readStoredKey(stored.key);
    appended.emplace_back(key.orderNumber, key.groupIndex);
  }
  if (appended != expected) {
    // Counts the leading rows that match. For example, appended (1,0),(2,0),(3,1) against expected
    // (1,0),(2,1) gives 1; when one list is a prefix of the other, the result is the shorter
    // list's length.
    size_t at = 0;
    while (at < appended.size() && at < expected.size() && appended[at] == expected[at]) ++at;
    problems.push_back("run " + std::to_string(run + 1) + " of (a) created " +
                       std::to_string(appended.size()) + " rows where (b) created " +
                       std::to_string(expected.size()) + "; first difference at row " +
                       std::to_string(at));
  }
  // Rows are compared only by their typed values, position by position in rowid order; a different
  // row count alone makes the runs differ.
  bool same = aRows.size() == bRows.size();
  for (size_t r = 0; same && r < bRows.size(); ++r) same = aRows[r].values == bRows[r].values;
  if (!same) {
    problems.push_back("rows of run " + std::to_string(run + 1) + " of (a) differ from (b)'s");
  }
}

}  // namespace

std::vector<ReadBackRow> rowsAfter(const std::string& path, int64_t lastRowid) {
  sqlite3* db = openSqlite(path, true);
  std::vector<std::string> columns = writtenColumns();
  columns.erase(std::remove(columns.begin(), columns.end(), "date"), columns.end());
  std::string list;
  // Joins the remaining columns with commas, for example a,b,c, into the select list.
  for (const std::string& column : columns) list += (list.empty() ? "" : ",") + column;
  std::vector<ReadBackRow> rows;
  {
    Statement select(db, "SELECT " + list + " FROM reserve WHERE rowid > ? ORDER BY rowid");
    sqlite3_bind_int64(select.handle, 1, lastRowid);
    while (sqlite3_step(select.handle) == SQLITE_ROW) {
      ReadBackRow row;
      for (int c = 0; c < static_cast<int>(columns.size()); ++c) {
        const int type = sqlite3_column_type(select.handle, c);
        const char* value = reinterpret_cast<const char*>(sqlite3_column_text(select.handle, c));
        // Each value carries its SQLite storage type as a prefix, so an integer 5 and the text "5"
        // compare different; a NULL gives its type and empty text.
        std::string typed = std::to_string(type) + ":" + (value ? value : "");
        // The key keeps the raw text of this column, without the type prefix, so that
        // readStoredKey can parse it.
        if (columns[c] == "extranalcreated") row.key = value ? value : "";
        row.values.push_back(std::move(typed));
      }
      rows.push_back(std::move(row));
    }
  }
  // The braces end the statement's scope before the database is closed.
  sqlite3_close(db);
  return rows;
}

int64_t lastRowid(const std::string& path) {
  sqlite3* db = openSqlite(path, true);
  int64_t last = 0;
  {
    // COALESCE makes an empty table give 0 rather than NULL, so rowsAfter(path, 0) then reads
    // every row.
    Statement select(db, "SELECT COALESCE(MAX(rowid),0) FROM reserve");
    if (sqlite3_step(select.handle) == SQLITE_ROW) last = sqlite3_column_int64(select.handle, 0);
  }
  sqlite3_close(db);
  return last;
}

std::vector<Answer> readAnswers(const std::string& path) {
  std::vector<Answer> answers;
  std::ifstream in(path);
  Answer answer;
  int present = 0;
  // Reads whitespace-separated triples of order, group and flag, where any nonzero flag means
  // present. Reading stops at the first missing or malformed field, and an unreadable file gives
  // an empty list.
  while (in >> answer.order >> answer.group >> present) {
    answer.present = present != 0;
    answers.push_back(answer);
  }
  return answers;
}

std::vector<std::string> findMismatches(const AgreementInput& input) {
  std::vector<std::string> problems;
  const Results& reference = *input.reference;
  if (!text(reference, "system_error").empty()) problems.push_back("(b) failed");
  if (text(reference, "disagreements") != "0") {
    problems.push_back("full reads and in-memory answers disagree in (b)");
  }
  if (input.answers.size() != input.planGroups) {
    problems.push_back("(b) checked " + std::to_string(input.answers.size()) + " groups of " +
                       std::to_string(input.planGroups));
  }
  std::vector<GroupId> expected;
  uint64_t expectedPresent = 0;
  // Groups answered not present are the ones (a) must create, kept in the answers' order; groups
  // answered present are only counted.
  for (const Answer& answer : input.answers) {
    if (answer.present) {
      ++expectedPresent;
    } else {
      expected.emplace_back(answer.order, answer.group);
    }
  }
  for (size_t run = 0; run < input.aRows.size(); ++run) {
    compareRun(run, input.aRows[run], expected, input.bRows, problems);
  }
  uint64_t aCreated = 0, aPresent = 0;
  if (!importCounts(*input.aLast, &aCreated, &aPresent)) {
    problems.push_back("no summary line from (a)");
  } else if (aCreated != expected.size() || aPresent != expectedPresent) {
    problems.push_back("(a) counted " + std::to_string(aCreated) + " created, " +
                       std::to_string(aPresent) + " present; (b) " +
                       std::to_string(expected.size()) + ", " + std::to_string(expectedPresent));
  }
  // Unless the data set holds at least one group of each kind, one of the two outcomes goes
  // untested.
  if (expected.empty() || expectedPresent == 0) {
    problems.push_back("the data set does not reach both answers");
  }
  return problems;
}

std::vector<std::string> ledgerMismatches(const Results& run) {
  std::vector<std::string> problems;
  uint64_t created = 0, present = 0;
  if (!importCounts(run, &created, &present)) return problems;  // said by findMismatches
  // Every group created or found present must be written once. For example, 7 created and 5
  // present must give 12 written and 12 held.
  const std::string groups = std::to_string(created + present);
  if (text(run, "ledger_written") != groups || text(run, "ledger_groups") != groups) {
    problems.push_back("(a) created or found " + groups + " groups; its ledger got " +
                       text(run, "ledger_written") + " and holds " + text(run, "ledger_groups"));
  }
  // The ledger of one window must be written in a single transaction.
  if (text(run, "ledger_transactions") != "1") {
    problems.push_back("(a) wrote its ledger in " + text(run, "ledger_transactions") +
                       " transactions for one window");
  }
  if (!text(run, "ledger_warning").empty()) {
    problems.push_back("(a) said of its ledger: " + text(run, "ledger_warning"));
  }
  return problems;
}

}  // namespace orbiloge::bench
