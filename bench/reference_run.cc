#include "bench/reference_run.h"

#include <algorithm>
#include <string>
#include <variant>
#include <vector>

#include "bench/common.h"
#include "bench/phase_context.h"
#include "import/import_pass.h"
#include "import/presence.h"
#include "platform/schema.h"

namespace orbiloge::bench {
namespace {

// One reserve row as the reference reads it.
StoredRow storedRow(const FieldValue& key, const FieldValue& show) {
  const StoredKey stored = readStoredKey(std::get<std::string>(key));
  const auto* showId = std::get_if<int32_t>(&show);
  return StoredRow{stored.orderNumber, stored.groupIndex, showId != nullptr,
                   showId != nullptr ? *showId : 0};
}

// The group's row, by the production rule: its own index, or a lower index
// of the order that books the same show.
bool holdsGroup(const StoredRow& row, uint32_t orderNumber, uint32_t groupIndex, int32_t showId) {
  if (row.orderNumber != orderNumber) return false;
  return row.groupIndex == groupIndex ||
         (row.groupIndex < groupIndex && row.hasShow && row.showId == showId);
}

// The presence check as first designed: open the reserve query and read the
// key of every row, never stopping early.
bool presentByFullRead(BoxOfficeDb& db, uint32_t orderNumber, uint32_t groupIndex, int32_t showId) {
  auto set = db.openDynaset(schema::kReserveQuery);
  uint32_t matches = 0;
  for (; !set->isEOF(); set->moveNext()) {
    const FieldValue value = set->getField("extranalcreated");
    if (!std::holds_alternative<std::string>(value)) continue;
    if (holdsGroup(storedRow(value, set->getField("showid")), orderNumber, groupIndex, showId)) {
      ++matches;
    }
  }
  set->close();
  return matches > 0;
}

// The same check over the keys held in memory, with the same reading rule:
// stands for the full read on the groups a sampled run does not read, so that
// every group still gets the reference's answer.
bool presentInKeys(const std::vector<StoredRow>& keys, uint32_t orderNumber, uint32_t groupIndex,
                   int32_t showId) {
  uint32_t matches = 0;
  for (const StoredRow& stored : keys) {
    if (holdsGroup(stored, orderNumber, groupIndex, showId)) ++matches;
  }
  return matches > 0;
}

// How the run answers presence: every group by a full read or, when that
// would pass the budget, one group in `stride` by a full read and every group
// from `keys`.
struct Calibration {
  double firstRead = 0;
  bool sampled = false;
  uint64_t stride = 1;
  std::vector<StoredRow> keys;  // sampled: the stored keys, and the rows the run adds
};

// Calibration, not timed: one full read, to decide whether every group can
// be read within the budget or a sample of them must stand for the rest.
Calibration calibrate(const WindowOrders& answer, const PhaseArgs& args) {
  Calibration calibration;
  const uint64_t groupCount = walkDocument(answer);
  auto db = openBoxOfficeDb(databaseAt(args.db), openOptions());
  const auto start = Clock::now();
  presentByFullRead(*db, 0xFFFFFFFFu, 0xFFFFFFFFu, 0);
  calibration.firstRead = secondsSince(start);
  const double firstRead = calibration.firstRead;
  calibration.sampled = firstRead * static_cast<double>(groupCount) > args.budgetSeconds;
  if (calibration.sampled) {
    const double wanted = std::clamp(args.sampleSeconds / std::max(firstRead, 1e-6), 8.0,
                                     static_cast<double>(groupCount));
    calibration.stride =
        std::max<uint64_t>(1, static_cast<uint64_t>(static_cast<double>(groupCount) / wanted));
    calibration.keys = readStoredRows(*db).allRows();
  }
  db->close();
  return calibration;
}

// The presence check the reference gives the production run: every group by
// a full read or, in a sampled run, one group in `stride` by a full read
// (timed, and compared with the keys in memory) and every group by the keys
// in memory. Writes down each answer, one line "ORDER GROUP 0|1" per group
// checked, in the order asked.
struct ReferencePresence : PresenceCheck {
  explicit ReferencePresence(Calibration& calibration) : calibration(calibration) {}

  bool isPresent(BoxOfficeDb& db, uint32_t orderNumber, uint32_t groupIndex,
                 int32_t showId) override {
    const bool present = answer(db, orderNumber, groupIndex, showId);
    ++checked;
    answers += std::to_string(orderNumber) + " " + std::to_string(groupIndex) + " " +
               (present ? "1" : "0") + "\n";
    return present;
  }
  // The row is in the table for the full reads; a sampled run's keys in
  // memory take it too.
  void add(const StoredRow& row) override {
    if (calibration.sampled) calibration.keys.push_back(row);
  }

  Calibration& calibration;
  std::string answers;
  uint64_t checked = 0, fullReads = 0, disagreements = 0;
  double fullReadSeconds = 0, inMemorySeconds = 0;

 private:
  bool answer(BoxOfficeDb& db, uint32_t orderNumber, uint32_t groupIndex, int32_t showId) {
    if (!calibration.sampled) return presentByFullRead(db, orderNumber, groupIndex, showId);
    bool present = false;
    const bool readNow = checked % calibration.stride == 0;
    if (readNow) {
      const auto readStart = Clock::now();
      present = presentByFullRead(db, orderNumber, groupIndex, showId);
      fullReadSeconds += secondsSince(readStart);
      ++fullReads;
    }
    const auto memoryStart = Clock::now();
    const bool inKeys = presentInKeys(calibration.keys, orderNumber, groupIndex, showId);
    inMemorySeconds += secondsSince(memoryStart);
    if (readNow && inKeys != present) ++disagreements;
    return readNow ? present : inKeys;
  }
};

// The run's results but those of the process (errors printed, peak memory).
// A sampled run's time is estimated: its own time without the sample's full
// reads and in-memory answers, plus a full read at the sample's mean for
// every group checked.
Results tallyResults(const ReferencePresence& check, const ImportCounters& counters,
                     double runSeconds) {
  const bool sampled = check.calibration.sampled;
  const uint64_t checked = check.checked, fullReads = check.fullReads;
  Results results;
  double seconds = runSeconds;
  if (sampled && fullReads > 0) {
    const double other = runSeconds - check.fullReadSeconds - check.inMemorySeconds;
    seconds = other + static_cast<double>(checked) * (check.fullReadSeconds / fullReads);
  }
  results["seconds"] = fixed(seconds);
  results["estimated"] = std::to_string(sampled ? 1 : 0);
  results["first_read_seconds"] = fixed(check.calibration.firstRead);
  results["full_reads"] = std::to_string(sampled ? fullReads : checked);
  results["full_read_mean"] = fixed(sampled && fullReads > 0 ? check.fullReadSeconds / fullReads
                                    : checked > 0            ? runSeconds / checked
                                                             : 0);
  results["checked"] = std::to_string(checked);
  results["created"] = std::to_string(counters.created);
  results["present"] = std::to_string(counters.alreadyPresent);
  results["disagreements"] = std::to_string(check.disagreements);
  return results;
}

}  // namespace

Results runReference(const PhaseArgs& args) {
  const WindowOrders answer = loadAnswer(args.doc);
  ScopedBenchEnv scoped;
  Calibration calibration = calibrate(answer, args);
  ReferencePresence check(calibration);
  ImportOptions options;
  options.db = openOptions();
  options.open = openBoxOfficeDb;
  ImportPass pass(databaseAt(args.db), options, check);
  const auto start = Clock::now();
  const ImportResult run = pass.importWindow(answer, kWindowStamp, 200);
  const double runSeconds = secondsSince(start);
  writeFile(args.answers, check.answers);
  Results results = tallyResults(check, run.counters, runSeconds);
  results["error_lines"] = std::to_string(scoped.env.errorLines);
  // A failed run has printed its "SYSTEM ERROR[...]" line.
  if (!scoped.env.systemError.empty()) results["system_error"] = scoped.env.systemError;
  results["peak_kb"] = std::to_string(peakResidentKb());
  return results;
}

}  // namespace orbiloge::bench
