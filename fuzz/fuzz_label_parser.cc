// parsePerformanceLabel on any label and any creation stamp. The input is
// the order's "_dateCreated", a line feed, then the label; without a line
// feed it is all label and the order was created on 20 November 2024.
//
// Checks, besides the sanitizers: an accepted label gives a key that the show
// query takes (anything else would end the window's import run on every
// pass), and its message is printed exactly for a refused one.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "import/label_parser.h"
#include "platform/box_office_db.h"
#include "platform/schema.h"
#include "platform/test_fakes.h"

namespace {

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "property failed: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orbiloge;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string_view created = "2024-11-20T10:00:00.000Z";
  std::string_view label = input;
  if (const size_t newline = input.find('\n'); newline != std::string_view::npos) {
    created = input.substr(0, newline);
    label = input.substr(newline + 1);
  }

  ScopedFakeEnv scoped;
  scoped.fake.now = FakeEnv::civil(2024, 11, 12, 18, 0, 30);
  const LabelOutcome outcome = parsePerformanceLabel(label, created, localNow());
  check(scoped.fake.out.empty(), "the parser prints nothing");
  const std::string line = labelVerdictLine(outcome.status, label, 1042);
  switch (outcome.status) {
    case LabelStatus::Accepted:
      check(line.empty(), "an accepted label has no message");
      try {
        (void)schema::showQuery(outcome.key);
      } catch (const DbError&) {
        check(false, "an accepted key is a date literal the show query takes");
      }
      break;
    case LabelStatus::Past:
      // Never looked up, but it holds the performance's place among the
      // order's groups.
      check(outcome.key.size() >= 21 && outcome.key.front() == '#' && outcome.key.back() == '#',
            "a past label keeps its key");
      check(line.rfind("WARNING:Date/heure [", 0) == 0, "a past label has its warning");
      break;
    case LabelStatus::Unreadable:
      check(outcome.key.empty(), "an unreadable label has no key");
      check(line.rfind("ERROR:Date/heure [", 0) == 0, "an unreadable label has its error");
      break;
  }
  return 0;
}
