// The import at box-office scale. For every size R of the reserve table and
// every number K of paid orders it builds an SQLite box-office database and a
// shop answer, then measures, each in a fresh process started from a fresh
// copy of the database:
//   (a) the import as the program does it (importOrders on the parsed answer);
//   (b) the reference: the same import with a presence check that reads the
//       whole reserve table for every performance group, kept here only;
//   (c) the floor: one read of every stored key plus the same row inserts;
// and the parse and walk of the answer alone. It checks that (a) and (b) find
// the same groups present and store the same rows, prints a table and exits
// non-zero when they differ.
//
// Every measured phase runs in its own process (fork + exec of this program),
// so its peak memory, read from the kernel's VmHWM of that process, is its own
// and is not masked by the data the generator or another phase left behind.

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "feed/order_document.h"
#include "import/grouping.h"
#include "import/import_run.h"
#include "import/reservation_writer.h"
#include "import/show_pricing.h"
#include "platform/box_office_db.h"
#include "platform/console.h"
#include "platform/env.h"
#include "platform/schema.h"

#ifndef ORBILOGE_BENCH_SCHEMA
#define ORBILOGE_BENCH_SCHEMA "schema/boxoffice.sql"
#endif

namespace orbiloge {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kWindowStamp = "2025-01-01T08:45:42.804Z";

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "orbiloge_bench: %s\n", message.c_str());
  std::exit(2);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) fail("cannot write " + path);
}

// Processor time of this process so far, user and system: the part of a
// phase's wall time that does not wait for the disk.
double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Peak resident set of this process, from the kernel's high-water mark. A
// measured phase runs in a process of its own, started by exec, so the mark
// covers that phase and nothing before it.
long peakResidentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

// Swallows the console, keeping only what the benchmark checks (the summary
// line and any failure), and keeps the real clock and settings.
class BenchEnv : public Env {
 public:
  BenchEnv() : real_(newPlatformEnv()) {}
  int64_t unixSeconds() override { return real_->unixSeconds(); }
  bool localCalendar(int64_t seconds, std::tm* out) override {
    return real_->localCalendar(seconds, out);
  }
  void sleepMilliseconds(uint32_t milliseconds) override {
    real_->sleepMilliseconds(milliseconds);
  }
  void waitForKey() override {}
  void writeOut(std::string_view text) override {
    bytes += text.size();
    if (text.rfind("INFO[", 0) == 0) {
      summary.assign(text);
    } else if (text.find("SYSTEM ERROR") != std::string_view::npos) {
      systemError.assign(text);
    } else if (text.find("ERROR") != std::string_view::npos) {
      ++errorLines;
    }
  }
  void setTextAttribute(int) override {}
  std::optional<std::string> setting(const char* name) override { return real_->setting(name); }
  bool acquireInstanceLock(const std::string& name) override {
    return real_->acquireInstanceLock(name);
  }
  LockFileResult holdLockFile(const std::string& path, std::string* reason) override {
    return real_->holdLockFile(path, reason);
  }
  bool isRegularFile(const std::string& path) override { return real_->isRegularFile(path); }
  std::string fullPath(const std::string& path) override { return real_->fullPath(path); }

  std::string summary;
  std::string systemError;
  uint64_t errorLines = 0;
  uint64_t bytes = 0;

 private:
  std::unique_ptr<Env> real_;
};

struct ScopedBenchEnv {
  ScopedBenchEnv() {
    verboseMode = false;
    setEnvForTesting(&env);
  }
  ~ScopedBenchEnv() { setEnvForTesting(nullptr); }
  BenchEnv env;
};

DbOpenOptions openOptions() {
  DbOpenOptions options;
  if (const char* password = std::getenv("ORBILOGE_DB_PASSWORD")) options.password = password;
  return options;
}

// ---------------------------------------------------------------------------
// Results passed from a phase process to the driver: "name value" lines.

using Results = std::map<std::string, std::string>;

void writeResults(const std::string& path, const Results& results) {
  std::string text;
  for (const auto& [name, value] : results) {
    std::string flat = value;
    std::replace(flat.begin(), flat.end(), '\n', ' ');
    text += name + " " + flat + "\n";
  }
  writeFile(path, text);
}

Results readResults(const std::string& path) {
  Results results;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    const size_t blank = line.find(' ');
    if (blank == std::string::npos) {
      results[line] = "";
    } else {
      results[line.substr(0, blank)] = line.substr(blank + 1);
    }
  }
  return results;
}

double number(const Results& results, const std::string& name) {
  auto it = results.find(name);
  return it == results.end() ? -1 : std::strtod(it->second.c_str(), nullptr);
}

std::string text(const Results& results, const std::string& name) {
  auto it = results.find(name);
  return it == results.end() ? std::string() : it->second;
}

std::string fixed(double value, int decimals = 6) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  return buffer;
}

// ---------------------------------------------------------------------------
// Phase processes.

struct PhaseArgs {
  std::string phase;
  std::string db;
  std::string doc;
  std::string out;
  std::string source;   // floor: the database the import left
  std::string answers;  // reference: where its presence answers go
  uint64_t baseRows = 0;
  double budgetSeconds = 600;
  double sampleSeconds = 60;
  int repeat = 5;
};

// The walk the import run makes over one answer, without the database.
size_t walkDocument(OrderDocument& document) {
  size_t groups = 0;
  const int32_t count = orderCount(document);
  for (int32_t i = 0; i < count; ++i) {
    const OrderRecord order = readOrder(document, i);
    std::vector<LineEntry> entries = collectOrderEntries(document, order);
    if (order.paymentStatus == "PAID") groups += groupByPerformance(std::move(entries)).size();
  }
  return groups;
}

int phaseWalk(const PhaseArgs& args) {
  ScopedBenchEnv scoped;
  const std::string body = readFile(args.doc);
  std::vector<double> times;
  size_t groups = 0;
  for (int n = 0; n < args.repeat; ++n) {
    const auto start = Clock::now();
    OrderDocument document;
    document.load(body);
    groups = walkDocument(document);
    times.push_back(secondsSince(start));
  }
  std::sort(times.begin(), times.end());
  Results results;
  results["seconds"] = fixed(times[times.size() / 2]);
  results["min_seconds"] = fixed(times.front());
  results["groups"] = std::to_string(groups);
  results["peak_kb"] = std::to_string(peakResidentKb());
  writeResults(args.out, results);
  return 0;
}

int phaseImport(const PhaseArgs& args) {
  OrderDocument document;
  {
    const std::string body = readFile(args.doc);
    if (!document.load(body)) fail("the order document does not parse");
  }
  ScopedBenchEnv scoped;
  const double cpuStart = cpuSeconds();
  const auto start = Clock::now();
  ImportOptions options;
  options.db = openOptions();
  importOrders(document, args.db, kWindowStamp, 200, options);
  const double seconds = secondsSince(start);
  Results results;
  results["seconds"] = fixed(seconds);
  results["cpu_seconds"] = fixed(cpuSeconds() - cpuStart);
  results["peak_kb"] = std::to_string(peakResidentKb());
  results["summary"] = scoped.env.summary;
  results["system_error"] = scoped.env.systemError;
  results["error_lines"] = std::to_string(scoped.env.errorLines);
  writeResults(args.out, results);
  return 0;
}

// The columns the writer sets, in its order.
std::vector<std::string> writtenColumns() {
  std::vector<std::string> columns = {"showid", "lastname", "firstname", "date", "extranalcreated"};
  for (int k = 1; k <= schema::kTariffCount; ++k) columns.push_back(schema::seatCountColumn(k));
  for (const char* name : {"numberdisable", "payed", "nprinted", "printed", "dontmove",
                           "howdoyouknow", "printedlist", "paydlist", "prepaydlist"}) {
    columns.push_back(name);
  }
  return columns;
}

int phaseFloor(const PhaseArgs& args) {
  ScopedBenchEnv scoped;
  const std::vector<std::string> columns = writtenColumns();
  // The rows the import appended, read back from the database it left.
  std::vector<std::vector<FieldValue>> rows;
  {
    auto source = openBoxOfficeDb(args.source, openOptions());
    auto set = source->openDynaset(schema::kReserveQuery);
    for (uint64_t n = 0; !set->isEOF(); ++n, set->moveNext()) {
      if (n < args.baseRows) continue;
      std::vector<FieldValue> row;
      for (const std::string& column : columns) row.push_back(set->getField(column));
      rows.push_back(std::move(row));
    }
    set->close();
    source->close();
  }

  const double cpuStart = cpuSeconds();
  const auto start = Clock::now();
  uint64_t keys = 0;
  uint64_t keyBytes = 0;
  auto db = openBoxOfficeDb(args.db, openOptions());
  {
    auto set = db->openDynaset(schema::kReserveKeyQuery);
    for (; !set->isEOF(); set->moveNext()) {
      const FieldValue value = set->getField("extranalcreated");
      if (const auto* key = std::get_if<std::string>(&value)) keyBytes += key->size();
      ++keys;
    }
    set->close();
  }
  const double keySeconds = secondsSince(start);
  for (const auto& row : rows) {
    auto set = db->openDynaset(schema::kReserveQuery);
    set->addNew();
    for (size_t c = 0; c < columns.size(); ++c) set->setField(columns[c], row[c]);
    set->update();
    set->close();
  }
  db->close();
  const double seconds = secondsSince(start);

  Results results;
  results["seconds"] = fixed(seconds);
  results["cpu_seconds"] = fixed(cpuSeconds() - cpuStart);
  results["key_seconds"] = fixed(keySeconds);
  results["peak_kb"] = std::to_string(peakResidentKb());
  results["keys"] = std::to_string(keys);
  results["key_bytes"] = std::to_string(keyBytes);
  results["inserts"] = std::to_string(rows.size());
  writeResults(args.out, results);
  return 0;
}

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

int phaseReference(const PhaseArgs& args) {
  OrderDocument document;
  {
    const std::string body = readFile(args.doc);
    if (!document.load(body)) fail("the order document does not parse");
  }
  ScopedBenchEnv scoped;
  Results results;

  // Calibration, not timed: one full read, to decide whether every group can
  // be read within the budget or a sample of them must stand for the rest.
  uint64_t groupCount = walkDocument(document);
  double firstRead = 0;
  std::vector<StoredRow> keys;
  {
    auto db = openBoxOfficeDb(args.db, openOptions());
    const auto start = Clock::now();
    presentByFullRead(*db, 0xFFFFFFFFu, 0xFFFFFFFFu, 0);
    firstRead = secondsSince(start);
    db->close();
  }
  const bool sampled = firstRead * static_cast<double>(groupCount) > args.budgetSeconds;
  uint64_t stride = 1;
  if (sampled) {
    const double wanted = std::clamp(args.sampleSeconds / std::max(firstRead, 1e-6), 8.0,
                                     static_cast<double>(groupCount));
    stride = std::max<uint64_t>(1, static_cast<uint64_t>(static_cast<double>(groupCount) / wanted));
    auto db = openBoxOfficeDb(args.db, openOptions());
    auto set = db->openDynaset(schema::kReserveKeyQuery);
    for (; !set->isEOF(); set->moveNext()) {
      const FieldValue value = set->getField("extranalcreated");
      if (std::holds_alternative<std::string>(value)) {
        keys.push_back(storedRow(value, set->getField("showid")));
      }
    }
    set->close();
    db->close();
  }

  std::string answers;
  uint64_t checked = 0, fullReads = 0, disagreements = 0, created = 0, present = 0;
  double fullReadSeconds = 0, inMemorySeconds = 0;
  const auto start = Clock::now();
  try {
    auto db = openBoxOfficeDb(args.db, openOptions());
    ImportCounters counters;
    PresenceIndex presence;
    const int32_t count = orderCount(document);
    for (int32_t i = 0; i < count; ++i) {
      const OrderRecord order = readOrder(document, i);
      std::vector<LineEntry> entries = collectOrderEntries(document, order);
      if (order.paymentStatus != "PAID") continue;
      const std::vector<PerformanceGroup> groups = groupByPerformance(std::move(entries));
      for (uint32_t z = 0; z < groups.size(); ++z) {
        if (groups[z].past) continue;
        const ShowLookup show = lookUpShow(*db, groups[z].key, order.number);
        if (show.liveRows != 1) continue;
        bool isPresent = false;
        if (!sampled) {
          isPresent = presentByFullRead(*db, order.number, z, show.showId);
        } else {
          const bool readNow = checked % stride == 0;
          if (readNow) {
            const auto readStart = Clock::now();
            isPresent = presentByFullRead(*db, order.number, z, show.showId);
            fullReadSeconds += secondsSince(readStart);
            ++fullReads;
          }
          const auto memoryStart = Clock::now();
          const bool inKeys = presentInKeys(keys, order.number, z, show.showId);
          inMemorySeconds += secondsSince(memoryStart);
          if (readNow && inKeys != isPresent) ++disagreements;
          if (!readNow) isPresent = inKeys;
        }
        ++checked;
        answers += std::to_string(order.number) + " " + std::to_string(z) + " " +
                   (isPresent ? "1" : "0") + "\n";
        if (isPresent) {
          ++present;
          continue;
        }
        const GroupPricing pricing = priceGroup(groups[z], show.tariffs, order.number);
        ReservationWriter writer{*db, presence, counters};
        writer.append(order.number, z, order, show.showId, pricing);
        ++created;
        if (sampled) {
          const StoredKey stored =
              readStoredKey(externalCreationKey(order.number, z, order.pickupEmail));
          keys.push_back(StoredRow{stored.orderNumber, stored.groupIndex, true, show.showId});
        }
      }
    }
    db->close();
  } catch (const std::exception& failure) {
    results["system_error"] = failure.what();
  }
  const double loopSeconds = secondsSince(start);

  double seconds = loopSeconds;
  if (sampled && fullReads > 0) {
    const double other = loopSeconds - fullReadSeconds - inMemorySeconds;
    seconds = other + static_cast<double>(checked) * (fullReadSeconds / fullReads);
  }
  writeFile(args.answers, answers);
  results["seconds"] = fixed(seconds);
  results["estimated"] = sampled ? "1" : "0";
  results["first_read_seconds"] = fixed(firstRead);
  results["full_reads"] = std::to_string(sampled ? fullReads : checked);
  results["full_read_mean"] = fixed(sampled && fullReads > 0 ? fullReadSeconds / fullReads
                                    : checked > 0             ? loopSeconds / checked
                                                              : 0);
  results["checked"] = std::to_string(checked);
  results["created"] = std::to_string(created);
  results["present"] = std::to_string(present);
  results["disagreements"] = std::to_string(disagreements);
  results["error_lines"] = std::to_string(scoped.env.errorLines);
  if (!scoped.env.systemError.empty()) results["system_error"] = scoped.env.systemError;
  results["peak_kb"] = std::to_string(peakResidentKb());
  writeResults(args.out, results);
  return 0;
}

int runPhase(int argc, char** argv) {
  PhaseArgs args;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const std::string value = argv[i + 1];
    if (name == "--phase") args.phase = value;
    else if (name == "--db") args.db = value;
    else if (name == "--doc") args.doc = value;
    else if (name == "--out") args.out = value;
    else if (name == "--source") args.source = value;
    else if (name == "--answers") args.answers = value;
    else if (name == "--base-rows") args.baseRows = std::strtoull(value.c_str(), nullptr, 10);
    else if (name == "--budget") args.budgetSeconds = std::strtod(value.c_str(), nullptr);
    else if (name == "--sample") args.sampleSeconds = std::strtod(value.c_str(), nullptr);
    else if (name == "--repeat") args.repeat = std::atoi(value.c_str());
    else fail("unknown phase argument " + name);
  }
  if (args.phase == "walk") return phaseWalk(args);
  if (args.phase == "import") return phaseImport(args);
  if (args.phase == "floor") return phaseFloor(args);
  if (args.phase == "reference") return phaseReference(args);
  fail("unknown phase " + args.phase);
}

// ---------------------------------------------------------------------------
// Data generation (not timed).

const char* const kMonths[] = {"Janvier", "Février", "Mars",      "Avril",   "Mai",      "Juin",
                               "Juillet", "Août",    "Septembre", "Octobre", "Novembre", "Décembre"};
const char* const kFirstNames[] = {"Camille", "Élodie", "Jeanne", "Paul",   "Lucas",  "Chloé",
                                   "Hugo",    "Léa",    "Nathan", "Manon",  "Louis",  "Inès",
                                   "Gabriel", "Zoé",    "Jules",  "Sarah",  "Arthur", "Emma"};
const char* const kLastNames[] = {"Moreau", "Garnier", "Dupont",  "Martin", "Lefèvre", "Bernard",
                                  "Durand", "Petit",   "Roux",    "Girard", "Bonnet",  "Fontaine",
                                  "Mercier", "Lambert", "Faure",  "André",  "Chevalier", "Muller"};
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

struct Show {
  int32_t id = 0;
  std::tm when{};
  std::string label;  // "Le 12 Octobre à 20H30"
  std::string key;    // "#10/12/2025 20:30:00#", which orders the groups
  std::string stored; // "2025-10-12 20:30:00"
};

struct Package {
  const char* name;
  int price;
};
const Package kPackages[] = {{"Spectacle Uniquement", 25},
                             {"Spectacle Uniquement", 18},
                             {"Repas + Spectacle", 45},
                             {"Enfant - 12 Ans", 12}};

struct Item {
  int show;     // index into the future shows
  int package;  // index into kPackages
  int quantity;
};

struct Order {
  uint32_t number = 0;
  std::string firstName, lastName, phone, email;
  std::vector<Item> items;
  std::vector<int> groupShows;  // distinct shows in group order
};

struct Plan {
  std::vector<Show> shows;        // in the future, the orders' performances
  std::vector<Show> pastShows;    // what older reservations point at
  std::vector<Order> orders;
  std::vector<std::string> presentKeys;  // rows stored before the run for the orders
  std::string createdStamp;       // "_dateCreated" of every order
};

std::string stampOf(const std::tm& when, const char* format) {
  char buffer[64];
  std::strftime(buffer, sizeof buffer, format, &when);
  return buffer;
}

std::tm localDay(int daysFromToday, int hour, int minute) {
  const time_t now = std::time(nullptr);
  std::tm when{};
  localtime_r(&now, &when);
  when.tm_mday += daysFromToday;
  when.tm_hour = hour;
  when.tm_min = minute;
  when.tm_sec = 0;
  when.tm_isdst = -1;
  std::mktime(&when);
  return when;
}

Show makeShow(int32_t id, const std::tm& when) {
  Show show;
  show.id = id;
  show.when = when;
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, "Le %d %s à %dH%02d", when.tm_mday, kMonths[when.tm_mon],
                when.tm_hour, when.tm_min);
  show.label = buffer;
  std::snprintf(buffer, sizeof buffer, "#%2.2u/%2.2u/%4.4u %2.2u:%2.2u:00#",
                static_cast<unsigned>(when.tm_mon + 1), static_cast<unsigned>(when.tm_mday),
                static_cast<unsigned>(when.tm_year + 1900), static_cast<unsigned>(when.tm_hour),
                static_cast<unsigned>(when.tm_min));
  show.key = buffer;
  show.stored = stampOf(when, "%Y-%m-%d %H:%M:%S");
  return show;
}

std::string keyOf(uint32_t order, uint32_t group, const std::string& email) {
  char buffer[256];
  if (group == 0) {
    std::snprintf(buffer, sizeof buffer, "%u [%s]", order, email.c_str());
  } else {
    std::snprintf(buffer, sizeof buffer, "%u#%u [%s]", order, group, email.c_str());
  }
  return buffer;
}

std::string emailOf(const std::string& first, const std::string& last, uint64_t n) {
  auto plain = [](std::string text) {
    std::string out;
    for (unsigned char c : text) {
      if (c < 0x80) out += static_cast<char>(std::tolower(c));
    }
    return out;
  };
  return plain(first) + "." + plain(last) + std::to_string(n % 97) + "@example.fr";
}

Plan makePlan(uint32_t orderCount, std::mt19937_64& rng) {
  Plan plan;
  const int futureDays[] = {9, 16, 23, 30, 37, 44};
  for (int s = 0; s < 6; ++s) {
    plan.shows.push_back(makeShow(101 + s, localDay(futureDays[s], s == 3 ? 15 : 20,
                                                    s == 3 ? 0 : 30)));
  }
  for (int s = 0; s < 40; ++s) {
    plan.pastShows.push_back(makeShow(1 + s, localDay(-30 - 45 * s, 20, 30)));
  }
  plan.createdStamp = stampOf(localDay(-1, 10, 15), "%Y-%m-%dT%H:%M:%S.000Z");

  auto pick = [&](uint64_t n) { return static_cast<int>(rng() % n); };
  for (uint32_t i = 0; i < orderCount; ++i) {
    Order order;
    order.number = 200001 + 3 * i;
    order.firstName = kFirstNames[pick(std::size(kFirstNames))];
    order.lastName = kLastNames[pick(std::size(kLastNames))];
    char phone[32];
    std::snprintf(phone, sizeof phone, "06%08d", pick(100000000));
    order.phone = phone;
    order.email = emailOf(order.firstName, order.lastName, order.number);
    const int shape = pick(100);
    const int first = pick(plan.shows.size());
    order.items.push_back({first, pick(std::size(kPackages)), 1 + pick(4)});
    if (shape < 25) {  // two performances
      const int second = (first + 1 + pick(plan.shows.size() - 1)) % plan.shows.size();
      order.items.push_back({second, pick(std::size(kPackages)), 1 + pick(4)});
    } else if (shape < 35) {  // two packages for one performance
      order.items.push_back({first, pick(std::size(kPackages)), 1 + pick(3)});
    }
    for (const Item& item : order.items) {
      if (std::find(order.groupShows.begin(), order.groupShows.end(), item.show) ==
          order.groupShows.end()) {
        order.groupShows.push_back(item.show);
      }
    }
    std::sort(order.groupShows.begin(), order.groupShows.end(),
              [&](int a, int b) { return plan.shows[a].key < plan.shows[b].key; });

    // About a third of the orders came in an earlier window already.
    if (pick(100) < 30) {
      const uint32_t groups = static_cast<uint32_t>(order.groupShows.size());
      if (groups == 1) {
        const int variant = pick(100);
        std::string key = keyOf(order.number, 0, order.email);
        if (variant < 5) key = " " + key;           // leading blank
        else if (variant < 10) key = "+" + key;     // sign
        else if (variant < 15) key = keyOf(order.number, 0, "resa#1@example.fr");
        plan.presentKeys.push_back(key);
        if (variant >= 95) plan.presentKeys.push_back(key);  // stored twice
      } else {
        const int which = pick(4);
        if (which == 0) {
          // Group 0 only, its e-mail holding "#1": group 1 is still to store.
          plan.presentKeys.push_back(keyOf(order.number, 0, "guichet#1@example.fr"));
        } else if (which == 1) {
          plan.presentKeys.push_back(keyOf(order.number, 0, order.email));
        } else if (which == 2) {
          plan.presentKeys.push_back(keyOf(order.number, 1, order.email));
        } else {
          plan.presentKeys.push_back(keyOf(order.number, 0, order.email));
          plan.presentKeys.push_back(keyOf(order.number, 1, order.email));
        }
      }
    }
    plan.orders.push_back(std::move(order));
  }
  return plan;
}

std::string makeDocument(const Plan& plan) {
  using Json = nlohmann::ordered_json;
  Json items = Json::array();
  for (const Order& order : plan.orders) {
    Json lineItems = Json::array();
    int quantity = 0, total = 0;
    for (size_t n = 0; n < order.items.size(); ++n) {
      const Item& item = order.items[n];
      const Package& package = kPackages[item.package];
      quantity += item.quantity;
      total += item.quantity * package.price;
      lineItems.push_back({
          {"index", n + 1},
          {"quantity", item.quantity},
          {"price", package.price},
          {"totalPrice", item.quantity * package.price},
          {"discount", 0},
          {"tax", 0},
          {"taxIncludedInPrice", true},
          {"name", "Dîner-spectacle « Les Années Folles »"},
          {"translatedName", "Dîner-spectacle « Les Années Folles »"},
          {"productId", "9a7e3b15-c402-6f8d-21e4-7b0c95d3a6f8"},
          {"variantId", "00000000-0000-0012-0005-a4c8e2f1b3d7"},
          {"sku", "DS-2024-1012-RS"},
          {"weight", 0},
          {"lineItemType", "PHYSICAL"},
          {"priceData",
           {{"price", package.price},
            {"totalPrice", item.quantity * package.price},
            {"taxIncludedInPrice", true}}},
          {"mediaItem",
           {{"id", "a1b2c3_d4e5f6~mv2.jpg"},
            {"src", "wix:image://v1/a1b2c3_d4e5f6~mv2.jpg/affiche.jpg#originWidth=1200"},
            {"type", "IMAGE"}}},
          {"options",
           Json::array({{{"option", "Séance"}, {"selection", plan.shows[item.show].label}},
                        {{"option", "Formule"}, {"selection", package.name}}})},
          {"customTextFields", Json::array({{{"title", "Allergies"}, {"value", ""}}})},
      });
    }
    const Json pickupAddress = {{"formatted", "Théâtre du Quai (guichet)\n4 rue des Lilas\n69002 Lyon"},
                                {"city", "Lyon"},
                                {"country", "FRA"},
                                {"addressLine", "4 rue des Lilas"},
                                {"postalCode", "69002"},
                                {"subdivision", "FR-69"}};
    items.push_back({
        {"_id", "3f2a9c1e-5b7d-4e8a-9c61-" + std::to_string(100000000000ull + order.number)},
        {"_updatedDate", plan.createdStamp},
        {"_dateCreated", plan.createdStamp},
        {"number", order.number},
        {"buyerLanguage", "fr"},
        {"cartId", "b81d6f2c-0e3a-4c55-a7d9-61f0c4e2b9a8"},
        {"currency", "EUR"},
        {"weightUnit", "KG"},
        {"archived", false},
        {"fulfillmentStatus", "NOT_FULFILLED"},
        {"paymentStatus", "PAID"},
        {"channelInfo", {{"type", "WEB"}}},
        {"enteredBy", {{"id", "6c0e2f4a-93b1-4d7e-8f25-0a9b7c3d1e64"}, {"identityType", "CONTACT"}}},
        {"buyerInfo",
         {{"id", "6c0e2f4a-93b1-4d7e-8f25-0a9b7c3d1e64"},
          {"identityType", "CONTACT"},
          {"firstName", order.firstName},
          {"lastName", order.lastName},
          {"phone", order.phone},
          {"email", order.email}}},
        {"billingInfo",
         {{"address", pickupAddress},
          {"firstName", order.firstName},
          {"lastName", order.lastName},
          {"email", order.email},
          {"phone", order.phone},
          {"paidDate", plan.createdStamp},
          {"paymentMethod", "VISA"},
          {"paymentGatewayTransactionId", "pi_3Q5mTgKx81ZbR0aP1c7Vd2Eh"}}},
        {"shippingInfo",
         {{"deliveryOption", "Retrait au guichet du théâtre"},
          {"shippingRegion", "France"},
          {"shipmentDetails", nullptr},
          {"pickupDetails",
           {{"firstName", order.firstName},
            {"lastName", order.lastName},
            {"email", order.email},
            {"phone", order.phone},
            {"pickupInstructions", "Présentez votre numéro de commande au guichet."},
            {"pickupAddress", pickupAddress}}}}},
        {"totals",
         {{"subtotal", total},
          {"shipping", 0},
          {"tax", 0},
          {"discount", 0},
          {"total", total},
          {"weight", 0},
          {"quantity", quantity}}},
        {"lineItems", lineItems},
        {"refunds", Json::array()},
        {"activities",
         Json::array({{{"type", "ORDER_PLACED"}, {"timestamp", plan.createdStamp}},
                      {{"type", "ORDER_PAID"}, {"timestamp", plan.createdStamp}}})},
        {"fulfillments", Json::array()},
    });
  }
  const size_t count = plan.orders.size();
  Json document = {
      {"items", items},
      {"currentPage", 0},
      {"length", count},
      {"pageSize", count},
      {"totalCount", count},
      {"totalPages", 1},
      {"partialIncludes", false},
      {"query",
       {{"collectionName", "Stores/Orders"},
        {"limitNumber", count},
        {"skipNumber", 0},
        {"orderBy", Json::array({{{"_dateCreated", "desc"}}})},
        {"invalidArguments", Json::array()},
        {"included", Json::array()}}},
  };
  return document.dump();
}

void exec(sqlite3* db, const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    std::string text = message ? message : "?";
    sqlite3_free(message);
    fail("sqlite: " + text);
  }
}

struct Statement {
  sqlite3_stmt* handle = nullptr;
  Statement(sqlite3* db, const std::string& sql) {
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &handle, nullptr) != SQLITE_OK) {
      fail(std::string("sqlite: ") + sqlite3_errmsg(db) + " in " + sql);
    }
  }
  ~Statement() { sqlite3_finalize(handle); }
  void text(int column, const std::string& value) {
    sqlite3_bind_text(handle, column, value.data(), static_cast<int>(value.size()),
                      SQLITE_TRANSIENT);
  }
  void run(sqlite3* db) {
    if (sqlite3_step(handle) != SQLITE_DONE) fail(std::string("sqlite: ") + sqlite3_errmsg(db));
    sqlite3_reset(handle);
    sqlite3_clear_bindings(handle);
  }
};

// A box-office database with the plan's shows and `rows` reserve rows, the
// orders' earlier rows scattered among them.
void makeDatabase(const std::string& schemaPath, const std::string& path, const Plan& plan,
                  uint64_t rows, std::mt19937_64& rng) {
  fs::remove(path);
  fs::remove(path + "-journal");
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) fail("cannot create " + path);
  exec(db, readFile(schemaPath));
  exec(db, "PRAGMA synchronous=OFF");
  exec(db, "BEGIN");
  {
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
  {
    std::string columns = "extranalcreated,showid,firstname,lastname,date,howdoyouknow,payed";
    std::string marks = "?,?,?,?,?,0,?";
    for (int k = 1; k <= 14; ++k) {
      columns += ",numberprice" + std::to_string(k);
      marks += ",?";
    }
    columns += ",numberdisable,printed,nprinted,dontmove,printedlist,paydlist,prepaydlist";
    marks += ",0,-1,?,0,?,?,?";
    Statement insert(db, "INSERT INTO reserve (" + columns + ") VALUES (" + marks + ")");

    // Where the orders' own earlier rows sit among the others.
    std::vector<uint64_t> presentAt;
    {
      std::uniform_int_distribution<uint64_t> position(0, rows - 1);
      while (presentAt.size() < std::min<uint64_t>(plan.presentKeys.size(), rows)) {
        const uint64_t at = position(rng);
        if (std::find(presentAt.begin(), presentAt.end(), at) == presentAt.end()) {
          presentAt.push_back(at);
        }
      }
      std::sort(presentAt.begin(), presentAt.end());
    }
    size_t nextPresent = 0;
    auto pick = [&](uint64_t n) { return static_cast<uint64_t>(rng() % n); };
    for (uint64_t row = 0; row < rows; ++row) {
      const std::string first = kFirstNames[pick(std::size(kFirstNames))];
      const std::string last = kLastNames[pick(std::size(kLastNames))];
      const uint32_t order = static_cast<uint32_t>(1 + pick(199999));
      std::optional<std::string> key;
      bool fromShop = true;
      if (nextPresent < presentAt.size() && presentAt[nextPresent] == row) {
        key = plan.presentKeys[nextPresent++];
      } else {
        const uint64_t kind = pick(100);
        if (kind < 5) {
          fromShop = false;  // null: typed in at the box office
        } else if (kind < 10) {
          key = kHandWritten[pick(std::size(kHandWritten))];
          fromShop = false;
        } else if (kind < 12) {
          key = keyOf(order, 0, "resa#1@example.fr");
        } else {
          const uint32_t group = pick(100) < 15 ? static_cast<uint32_t>(1 + pick(2)) : 0;
          key = keyOf(order, group, emailOf(first, last, order));
        }
      }
      const Show& show = plan.pastShows[pick(plan.pastShows.size())];
      int seats[14] = {};
      int total = 0;
      double amount = 0;
      for (int n = 1 + static_cast<int>(pick(2)); n > 0; --n) {
        const int tariff = static_cast<int>(pick(4));
        const int count = 1 + static_cast<int>(pick(4));
        seats[tariff] += count;
        total += count;
        amount += count * (tariff == 0 ? 25 : tariff == 1 ? 18 : tariff == 2 ? 12 : 11);
      }
      std::string ones, zeros;
      for (int s = 0; s < total; ++s) {
        ones += s ? ";1" : "1";
        zeros += s ? ";0" : "0";
      }
      char phone[32];
      std::snprintf(phone, sizeof phone, "06%08d", static_cast<int>(pick(100000000)));
      int c = 1;
      if (key) insert.text(c, *key);
      ++c;
      sqlite3_bind_int(insert.handle, c++, show.id);
      insert.text(c++, fromShop ? ("WIX(" + std::to_string(order) + ") " + phone).substr(0, 30)
                                : std::string(phone));
      insert.text(c++, (first + " " + last).substr(0, 30));
      insert.text(c++, show.stored.substr(0, 11) + "14:02:37");
      sqlite3_bind_double(insert.handle, c++, amount);
      for (int k = 0; k < 14; ++k) sqlite3_bind_int(insert.handle, c++, seats[k]);
      sqlite3_bind_int(insert.handle, c++, total);
      insert.text(c++, ones);
      insert.text(c++, ones);
      insert.text(c++, zeros);
      insert.run(db);
    }
  }
  exec(db, "COMMIT");
  sqlite3_close(db);
}

// ---------------------------------------------------------------------------
// Comparing what the phases stored.

struct ReadBackRow {
  std::string key;
  std::vector<std::string> values;  // every written column but the date, typed
};

std::vector<ReadBackRow> rowsAfter(const std::string& path, int64_t lastRowid) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    fail("cannot open " + path);
  }
  std::vector<std::string> columns = writtenColumns();
  columns.erase(std::remove(columns.begin(), columns.end(), "date"), columns.end());
  std::string list;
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
        std::string typed = std::to_string(type) + ":" + (value ? value : "");
        if (columns[c] == "extranalcreated") row.key = value ? value : "";
        row.values.push_back(std::move(typed));
      }
      rows.push_back(std::move(row));
    }
  }
  sqlite3_close(db);
  return rows;
}

int64_t lastRowid(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    fail("cannot open " + path);
  }
  int64_t last = 0;
  {
    Statement select(db, "SELECT COALESCE(MAX(rowid),0) FROM reserve");
    if (sqlite3_step(select.handle) == SQLITE_ROW) last = sqlite3_column_int64(select.handle, 0);
  }
  sqlite3_close(db);
  return last;
}

struct Answer {
  uint32_t order = 0;
  uint32_t group = 0;
  bool present = false;
};

std::vector<Answer> readAnswers(const std::string& path) {
  std::vector<Answer> answers;
  std::ifstream in(path);
  Answer answer;
  int present = 0;
  while (in >> answer.order >> answer.group >> present) {
    answer.present = present != 0;
    answers.push_back(answer);
  }
  return answers;
}

// The counts of the summary line "INFO[... Ajoutées dans Corvala; %u, Déjà
// présented dans Corvala: %u, total: %u".
bool summaryCounts(const std::string& summary, uint64_t* created, uint64_t* present) {
  const size_t added = summary.find("Ajoutées dans Corvala; ");
  const size_t already = summary.find("Déjà présented dans Corvala: ");
  if (added == std::string::npos || already == std::string::npos) return false;
  *created = std::strtoull(summary.c_str() + added + std::strlen("Ajoutées dans Corvala; "),
                           nullptr, 10);
  *present = std::strtoull(
      summary.c_str() + already + std::strlen("Déjà présented dans Corvala: "), nullptr, 10);
  return true;
}

// ---------------------------------------------------------------------------
// The driver.

struct Options {
  std::vector<uint64_t> rows = {10000, 100000, 1000000};
  std::vector<uint64_t> orders = {1000};
  int repeat = 3;
  std::string schema = ORBILOGE_BENCH_SCHEMA;
  std::string workDir;
  uint64_t seed = 20241012;
  double budgetSeconds = 600;
  double sampleSeconds = 60;
  bool keep = false;
};

std::vector<uint64_t> parseList(const std::string& text) {
  std::vector<uint64_t> values;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    char* end = nullptr;
    const uint64_t value = std::strtoull(item.c_str(), &end, 10);
    if (item.empty() || *end != '\0' || value == 0) fail("not a list of counts: " + text);
    values.push_back(value);
  }
  return values;
}

void usage() {
  std::printf(
      "usage: orbiloge_bench [--rows R1,R2,...] [--orders K1,...] [--repeat N]\n"
      "                      [--schema schema/boxoffice.sql] [--work-dir DIR] [--seed N]\n"
      "                      [--reference-budget SECONDS] [--sample-seconds SECONDS] [--keep]\n"
      "defaults: --rows 10000,100000,1000000 --orders 1000 --repeat 3\n"
      "          --reference-budget 600 --sample-seconds 60\n");
}

Options parseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) fail(name + " needs a value");
      return argv[++i];
    };
    if (name == "--rows") options.rows = parseList(value());
    else if (name == "--orders") options.orders = parseList(value());
    else if (name == "--repeat") options.repeat = std::max(1, std::atoi(value().c_str()));
    else if (name == "--schema") options.schema = value();
    else if (name == "--work-dir") options.workDir = value();
    else if (name == "--seed") options.seed = std::strtoull(value().c_str(), nullptr, 10);
    else if (name == "--reference-budget") options.budgetSeconds = std::strtod(value().c_str(), nullptr);
    else if (name == "--sample-seconds") options.sampleSeconds = std::strtod(value().c_str(), nullptr);
    else if (name == "--keep") options.keep = true;
    else if (name == "--help" || name == "-h") {
      usage();
      std::exit(0);
    } else {
      usage();
      fail("unknown argument " + name);
    }
  }
  if (options.workDir.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    options.workDir = std::string(tmp && *tmp ? tmp : "/tmp") + "/orbiloge-bench";
  }
  return options;
}

struct PhaseRun {
  Results results;
  long maxrssKb = 0;  // wait4's view, for comparison with the process's own VmHWM
};

std::string selfPath() {
  std::error_code error;
  const fs::path path = fs::read_symlink("/proc/self/exe", error);
  if (error) fail("cannot find this program's path");
  return path.string();
}

PhaseRun runPhaseProcess(const std::vector<std::string>& args, const std::string& out) {
  fs::remove(out);
  std::fflush(stdout);
  std::fflush(stderr);
  static const std::string self = selfPath();
  const pid_t child = fork();
  if (child < 0) fail("fork failed");
  if (child == 0) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(self.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(self.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child) fail("wait4 failed");
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fail("phase " + args[1] + " failed with status " + std::to_string(status));
  }
  PhaseRun run;
  run.results = readResults(out);
  run.maxrssKb = usage.ru_maxrss;
  return run;
}

void flushToDisk(const std::string& path) {
  const int file = open(path.c_str(), O_RDONLY);
  if (file < 0 || fsync(file) != 0) fail("cannot flush " + path);
  close(file);
  const int folder = open(fs::path(path).parent_path().c_str(), O_RDONLY | O_DIRECTORY);
  if (folder >= 0) {
    fsync(folder);
    close(folder);
  }
}

// A copy of the generated database, written through to the disk before any
// phase starts: otherwise the phase's first commit would pay for flushing the
// whole fresh copy, which has nothing to do with the import.
void freshCopy(const std::string& from, const std::string& to) {
  fs::remove(to + "-journal");
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  flushToDisk(to);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

struct TableRow {
  uint64_t rows = 0, orders = 0;
  double a = 0, b = 0, c = 0, peakMb = 0, walk = 0, aCpu = 0, cCpu = 0;
  bool bEstimated = false;
};

int runBenchmark(const Options& options) {
  if (!fs::exists(options.schema)) fail("no schema at " + options.schema + " (use --schema)");
  fs::create_directories(options.workDir);
  std::printf("orbiloge_bench: import at box-office scale (work folder %s, %d run(s) of (a) and "
              "(c) per size, median kept)\n",
              options.workDir.c_str(), options.repeat);
  std::vector<TableRow> table;
  bool allAgree = true;

  for (const uint64_t orders : options.orders) {
    for (const uint64_t rows : options.rows) {
      std::mt19937_64 rng(options.seed + rows * 31 + orders);
      const fs::path dir = fs::path(options.workDir) / ("R" + std::to_string(rows) + "-K" +
                                                         std::to_string(orders));
      fs::create_directories(dir);
      const std::string base = (dir / "base.db").string();
      const std::string doc = (dir / "orders.json").string();
      const std::string out = (dir / "phase.out").string();

      const auto generateStart = Clock::now();
      const Plan plan = makePlan(static_cast<uint32_t>(orders), rng);
      writeFile(doc, makeDocument(plan));
      makeDatabase(options.schema, base, plan, rows, rng);
      flushToDisk(base);
      const int64_t baseLast = lastRowid(base);
      uint64_t planGroups = 0;
      for (const Order& order : plan.orders) planGroups += order.groupShows.size();
      std::printf("\nR=%" PRIu64 " K=%" PRIu64 ": generated in %.1f s: %s (%.0f MB), %" PRIu64
                  " groups, %zu of the orders' rows stored before the run, answer %s (%.1f MB)\n",
                  rows, orders, secondsSince(generateStart), base.c_str(),
                  static_cast<double>(fs::file_size(base)) / 1e6, planGroups,
                  plan.presentKeys.size(), doc.c_str(),
                  static_cast<double>(fs::file_size(doc)) / 1e6);

      TableRow row;
      row.rows = rows;
      row.orders = orders;

      // Parse and walk of the answer alone.
      const PhaseRun walk = runPhaseProcess(
          {"--phase", "walk", "--doc", doc, "--out", out, "--repeat", "5"}, out);
      row.walk = number(walk.results, "seconds");
      std::printf("  parse+walk: %.4f s (median of 5, min %.4f), %s groups\n", row.walk,
                  number(walk.results, "min_seconds"), text(walk.results, "groups").c_str());

      // (a) the import as the program does it, and (c) the floor, in turns so
      // that a change in the disk's load weighs on both alike.
      std::vector<double> aTimes, aCpu, cTimes, cCpu;
      std::vector<std::vector<ReadBackRow>> aRows;
      std::string aSummary;
      const std::string aKept = (dir / "a.db").string();
      for (int n = 0; n < options.repeat; ++n) {
        const std::string copy = (dir / "a-run.db").string();
        freshCopy(base, copy);
        const PhaseRun run = runPhaseProcess({"--phase", "import", "--db", copy, "--doc", doc,
                                              "--out", out}, out);
        const double seconds = number(run.results, "seconds");
        const double peakMb = number(run.results, "peak_kb") / 1024.0;
        aTimes.push_back(seconds);
        aCpu.push_back(number(run.results, "cpu_seconds"));
        row.peakMb = std::max(row.peakMb, peakMb);
        aSummary = text(run.results, "summary");
        std::printf("  (a) run %d: %.3f s (processor %.3f s), peak %.1f MB (VmHWM; wait4 "
                    "ru_maxrss %.1f MB), %s error lines%s%s\n",
                    n + 1, seconds, aCpu.back(), peakMb,
                    static_cast<double>(run.maxrssKb) / 1024.0,
                    text(run.results, "error_lines").c_str(),
                    text(run.results, "system_error").empty() ? "" : ", ",
                    text(run.results, "system_error").c_str());
        if (!text(run.results, "system_error").empty()) allAgree = false;
        aRows.push_back(rowsAfter(copy, baseLast));
        if (n == 0) fs::rename(copy, aKept);
        else fs::remove(copy);

        const std::string floorCopy = (dir / "c-run.db").string();
        freshCopy(base, floorCopy);
        const PhaseRun floor = runPhaseProcess(
            {"--phase", "floor", "--db", floorCopy, "--source", aKept, "--out", out,
             "--base-rows", std::to_string(rows)},
            out);
        cTimes.push_back(number(floor.results, "seconds"));
        cCpu.push_back(number(floor.results, "cpu_seconds"));
        std::printf("  (c) run %d: %.3f s (processor %.3f s): %s keys read in %.3f s, %s rows "
                    "inserted, peak %.1f MB\n",
                    n + 1, cTimes.back(), cCpu.back(), text(floor.results, "keys").c_str(),
                    number(floor.results, "key_seconds"), text(floor.results, "inserts").c_str(),
                    number(floor.results, "peak_kb") / 1024.0);
        fs::remove(floorCopy);
      }
      row.a = median(aTimes);
      row.aCpu = median(aCpu);
      row.c = median(cTimes);
      row.cCpu = median(cCpu);
      std::printf("  (a) summary: %s\n", aSummary.c_str());

      // (b) the reference.
      const std::string bCopy = (dir / "b.db").string();
      const std::string answersPath = (dir / "b-answers.txt").string();
      freshCopy(base, bCopy);
      const PhaseRun reference = runPhaseProcess(
          {"--phase", "reference", "--db", bCopy, "--doc", doc, "--out", out, "--answers",
           answersPath, "--budget", fixed(options.budgetSeconds, 1), "--sample",
           fixed(options.sampleSeconds, 1)},
          out);
      row.b = number(reference.results, "seconds");
      row.bEstimated = text(reference.results, "estimated") == "1";
      if (row.bEstimated) {
        std::printf("  (b) ESTIMATED: a full run would take about %.0f s (one full read of "
                    "reserve %.3f s x %s groups > budget %.0f s); %s groups read in full, spread "
                    "over the run (mean %.3f s each), the others answered from the same keys "
                    "held in memory; full reads and in-memory answers disagree on %s groups\n",
                    row.b, number(reference.results, "first_read_seconds"),
                    text(reference.results, "checked").c_str(), options.budgetSeconds,
                    text(reference.results, "full_reads").c_str(),
                    number(reference.results, "full_read_mean"),
                    text(reference.results, "disagreements").c_str());
      } else {
        std::printf("  (b) measured: %.3f s, %s groups each reading reserve in full (%.4f s "
                    "per group)\n",
                    row.b, text(reference.results, "checked").c_str(),
                    number(reference.results, "full_read_mean"));
      }
      std::printf("  (b) %s groups checked: %s created, %s already present; peak %.1f MB%s%s\n",
                  text(reference.results, "checked").c_str(),
                  text(reference.results, "created").c_str(),
                  text(reference.results, "present").c_str(),
                  number(reference.results, "peak_kb") / 1024.0,
                  text(reference.results, "system_error").empty() ? "" : ", failure: ",
                  text(reference.results, "system_error").c_str());

      // Do (a) and (b) agree?
      const std::vector<Answer> answers = readAnswers(answersPath);
      const std::vector<ReadBackRow> bRows = rowsAfter(bCopy, baseLast);
      std::vector<std::string> problems;
      if (!text(reference.results, "system_error").empty()) problems.push_back("(b) failed");
      if (text(reference.results, "disagreements") != "0") {
        problems.push_back("full reads and in-memory answers disagree in (b)");
      }
      if (answers.size() != planGroups) {
        problems.push_back("(b) checked " + std::to_string(answers.size()) + " groups of " +
                           std::to_string(planGroups));
      }
      std::vector<std::pair<uint32_t, uint32_t>> expected;
      uint64_t expectedPresent = 0;
      for (const Answer& answer : answers) {
        if (answer.present) ++expectedPresent;
        else expected.emplace_back(answer.order, answer.group);
      }
      for (size_t run = 0; run < aRows.size(); ++run) {
        std::vector<std::pair<uint32_t, uint32_t>> appended;
        for (const ReadBackRow& stored : aRows[run]) {
          const StoredKey key = readStoredKey(stored.key);
          appended.emplace_back(key.orderNumber, key.groupIndex);
        }
        if (appended != expected) {
          size_t at = 0;
          while (at < appended.size() && at < expected.size() && appended[at] == expected[at]) ++at;
          problems.push_back("run " + std::to_string(run + 1) + " of (a) created " +
                             std::to_string(appended.size()) + " rows where (b) created " +
                             std::to_string(expected.size()) + "; first difference at row " +
                             std::to_string(at));
        }
        bool same = aRows[run].size() == bRows.size();
        for (size_t r = 0; same && r < bRows.size(); ++r) same = aRows[run][r].values == bRows[r].values;
        if (!same) problems.push_back("rows of run " + std::to_string(run + 1) + " of (a) differ from (b)'s");
      }
      uint64_t aCreated = 0, aPresent = 0;
      if (!summaryCounts(aSummary, &aCreated, &aPresent)) {
        problems.push_back("no summary line from (a)");
      } else if (aCreated != expected.size() || aPresent != expectedPresent) {
        problems.push_back("(a) counted " + std::to_string(aCreated) + " created, " +
                           std::to_string(aPresent) + " present; (b) " +
                           std::to_string(expected.size()) + ", " + std::to_string(expectedPresent));
      }
      if (expected.empty() || expectedPresent == 0) {
        problems.push_back("the data set does not reach both answers");
      }
      for (const std::string& problem : problems) std::printf("  MISMATCH: %s\n", problem.c_str());
      if (!problems.empty()) allAgree = false;

      table.push_back(row);

      if (!options.keep) {
        for (const std::string& path : {aKept, bCopy, base, doc, answersPath, out}) fs::remove(path);
        fs::remove(dir);
      }
    }
  }

  std::printf("\n%9s %6s %9s %12s %9s %8s %9s %12s %13s %11s %11s\n", "R", "K", "(a) s",
              "(b) s", "(c) s", "(a)/(c)", "(b)/(a)", "(a) peak MB", "parse+walk s", "(a) proc s",
              "(c) proc s");
  bool estimated = false;
  for (const TableRow& row : table) {
    estimated = estimated || row.bEstimated;
    const std::string b = (row.bEstimated ? "~" : "") + fixed(row.b, 2);
    const std::string ratio = (row.bEstimated ? "~" : "") + fixed(row.b / row.a, 0);
    std::printf("%9" PRIu64 " %6" PRIu64 " %9.3f %12s %9.3f %8.2f %9s %12.1f %13.4f %11.3f %11.3f\n",
                row.rows, row.orders, row.a, b.c_str(), row.c, row.a / row.c, ratio.c_str(),
                row.peakMb, row.walk, row.aCpu, row.cCpu);
  }
  if (estimated) {
    std::printf("~ estimated from a sample of groups read in full: a full run of (b) would "
                "take more than %.0f s\n",
                options.budgetSeconds);
  }
  std::printf("presence answers agree: %s\n", allAgree ? "yes" : "no");
  return allAgree ? 0 : 1;
}

}  // namespace
}  // namespace orbiloge

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "--phase") return orbiloge::runPhase(argc, argv);
  return orbiloge::runBenchmark(orbiloge::parseOptions(argc, argv));
}
