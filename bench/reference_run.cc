#include "bench/reference_run.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "bench/common.h"
#include "bench/phase_context.h"
#include "import/grouping.h"
#include "import/import_run.h"
#include "import/reservation_writer.h"
#include "import/show_pricing.h"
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

// Every stored key of the database, read once.
std::vector<StoredRow> readStoredRows(const std::string& path) {
  std::vector<StoredRow> keys;
  auto db = openBoxOfficeDb(path, openOptions());
  auto set = db->openDynaset(schema::kReserveKeyQuery);
  for (; !set->isEOF(); set->moveNext()) {
    const FieldValue value = set->getField("extranalcreated");
    if (std::holds_alternative<std::string>(value)) {
      keys.push_back(storedRow(value, set->getField("showid")));
    }
  }
  set->close();
  db->close();
  return keys;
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
Calibration calibrate(OrderDocument& document, const PhaseArgs& args) {
  Calibration calibration;
  uint64_t groupCount = walkDocument(document);
  {
    auto db = openBoxOfficeDb(args.db, openOptions());
    const auto start = Clock::now();
    presentByFullRead(*db, 0xFFFFFFFFu, 0xFFFFFFFFu, 0);
    calibration.firstRead = secondsSince(start);
    db->close();
  }
  const double firstRead = calibration.firstRead;
  calibration.sampled = firstRead * static_cast<double>(groupCount) > args.budgetSeconds;
  if (calibration.sampled) {
    const double wanted = std::clamp(args.sampleSeconds / std::max(firstRead, 1e-6), 8.0,
                                     static_cast<double>(groupCount));
    calibration.stride =
        std::max<uint64_t>(1, static_cast<uint64_t>(static_cast<double>(groupCount) / wanted));
    calibration.keys = readStoredRows(args.db);
  }
  return calibration;
}

// What the run did, and the answers it gave, one line per group checked.
struct Tally {
  std::string answers;
  uint64_t checked = 0, fullReads = 0, disagreements = 0, created = 0, present = 0;
  double fullReadSeconds = 0, inMemorySeconds = 0;
  std::optional<std::string> failure;  // what ended the run early
};

// Whether the group is stored: by a full read, or in a sampled run by a full
// read for one group in `stride` (timed, and compared with the keys in
// memory) and by the keys in memory for the others.
bool answerPresence(BoxOfficeDb& db, const Calibration& calibration, Tally& tally,
                    uint32_t orderNumber, uint32_t z, int32_t showId) {
  if (!calibration.sampled) return presentByFullRead(db, orderNumber, z, showId);
  bool isPresent = false;
  const bool readNow = tally.checked % calibration.stride == 0;
  if (readNow) {
    const auto readStart = Clock::now();
    isPresent = presentByFullRead(db, orderNumber, z, showId);
    tally.fullReadSeconds += secondsSince(readStart);
    ++tally.fullReads;
  }
  const auto memoryStart = Clock::now();
  const bool inKeys = presentInKeys(calibration.keys, orderNumber, z, showId);
  tally.inMemorySeconds += secondsSince(memoryStart);
  if (readNow && inKeys != isPresent) ++tally.disagreements;
  if (!readNow) isPresent = inKeys;
  return isPresent;
}

// The group stages of one paid order: every group to come whose show is
// found once is checked and, when absent, stored.
void importOrder(BoxOfficeDb& db, const OrderRecord& order,
                 const std::vector<PerformanceGroup>& groups, Calibration& calibration,
                 Tally& tally, PresenceIndex& presence, ImportCounters& counters) {
  for (uint32_t z = 0; z < groups.size(); ++z) {
    if (groups[z].past) continue;
    const ShowLookup show = lookUpShow(db, groups[z].key, order.number);
    if (show.liveRows != 1) continue;
    const bool isPresent = answerPresence(db, calibration, tally, order.number, z, show.showId);
    ++tally.checked;
    tally.answers += std::to_string(order.number) + " " + std::to_string(z) + " " +
                     (isPresent ? "1" : "0") + "\n";
    if (isPresent) {
      ++tally.present;
      continue;
    }
    const GroupPricing pricing = priceGroup(groups[z], show.tariffs, order.number);
    ReservationWriter writer{db, presence, counters};
    writer.append(order.number, z, order, show.showId, pricing);
    ++tally.created;
    if (calibration.sampled) {
      const StoredKey stored =
          readStoredKey(externalCreationKey(order.number, z, order.pickupEmail));
      calibration.keys.push_back(
          StoredRow{stored.orderNumber, stored.groupIndex, true, show.showId});
    }
  }
}

// Every paid order of the answer, on one connection. A failure ends the run
// and is kept in `tally.failure`.
void importAll(OrderDocument& document, const std::string& path, Calibration& calibration,
               Tally& tally) {
  try {
    auto db = openBoxOfficeDb(path, openOptions());
    ImportCounters counters;
    PresenceIndex presence;
    const int32_t count = orderCount(document);
    for (int32_t i = 0; i < count; ++i) {
      const OrderRecord order = readOrder(document, i);
      std::vector<LineEntry> entries = collectOrderEntries(document, order);
      if (order.paymentStatus != "PAID") continue;
      importOrder(*db, order, groupByPerformance(std::move(entries)), calibration, tally, presence,
                  counters);
    }
    db->close();
  } catch (const std::exception& failure) {
    tally.failure = failure.what();
  }
}

// The run's results but those of the process (errors printed, peak memory).
// A sampled run's time is estimated: its own time without the sample's full
// reads and in-memory answers, plus a full read at the sample's mean for
// every group checked.
Results tallyResults(const Calibration& calibration, const Tally& tally, double loopSeconds) {
  const bool sampled = calibration.sampled;
  const uint64_t checked = tally.checked, fullReads = tally.fullReads;
  Results results;
  if (tally.failure) results["system_error"] = *tally.failure;
  double seconds = loopSeconds;
  if (sampled && fullReads > 0) {
    const double other = loopSeconds - tally.fullReadSeconds - tally.inMemorySeconds;
    seconds = other + static_cast<double>(checked) * (tally.fullReadSeconds / fullReads);
  }
  results["seconds"] = fixed(seconds);
  results["estimated"] = sampled ? "1" : "0";
  results["first_read_seconds"] = fixed(calibration.firstRead);
  results["full_reads"] = std::to_string(sampled ? fullReads : checked);
  results["full_read_mean"] = fixed(sampled && fullReads > 0 ? tally.fullReadSeconds / fullReads
                                    : checked > 0            ? loopSeconds / checked
                                                             : 0);
  results["checked"] = std::to_string(checked);
  results["created"] = std::to_string(tally.created);
  results["present"] = std::to_string(tally.present);
  results["disagreements"] = std::to_string(tally.disagreements);
  return results;
}

}  // namespace

Results runReference(const PhaseArgs& args) {
  OrderDocument document;
  loadDocument(args.doc, document);
  ScopedBenchEnv scoped;
  Calibration calibration = calibrate(document, args);
  Tally tally;
  const auto start = Clock::now();
  importAll(document, args.db, calibration, tally);
  const double loopSeconds = secondsSince(start);
  writeFile(args.answers, tally.answers);
  Results results = tallyResults(calibration, tally, loopSeconds);
  results["error_lines"] = std::to_string(scoped.env.errorLines);
  if (!scoped.env.systemError.empty()) results["system_error"] = scoped.env.systemError;
  results["peak_kb"] = std::to_string(peakResidentKb());
  return results;
}

}  // namespace orbiloge::bench
