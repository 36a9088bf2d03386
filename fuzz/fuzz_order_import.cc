// The import run's walk over one window's answer, without a database: the
// body is read as the orders client reads it (readWindowOrders, which decodes
// every order, line item and option), and walkOrders collects the line entries (labels parsed on
// the way) and groups those of each order to import, whose groups are then
// priced on a fixed show.
//
// Checks, besides the sanitizers: a body that is not a JSON object gives no
// order; an order number read as whole is the one the messages name; only a
// paid order with a whole number and a creation date is imported; the groups
// of an order have distinct keys in ascending order and hold every entry
// once, under its key; an entry's quantity is whole or reported; a priced
// group's seats add up to its total, which never wraps round, and its amount
// is a number.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "feed/order_document.h"
#include "import/grouping.h"
#include "import/reservation_writer.h"
#include "import/show_pricing.h"
#include "platform/test_fakes.h"

namespace {

using namespace orbiloge;

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "property failed: %s\n", what);
    std::abort();
  }
}

ShowTariffs fixedShow() {
  ShowTariffs show;
  const std::pair<const char*, double> tariffs[] = {
      {"Wix Spectacle", 25.0},
      {"Wix RS", 11.0},
      {"Tarif Normal", 30.0},
      {"Tarif Réduit", 20.0},
      {"Tarif Réduit étudiant", 18.0},
      {"Wix Enfant", 12.0},
      {"Tarif Enfant", 10.0},
      {"Wix RS ZVK", 11.0},
      {"Wix RS QZW", 11.0},
      {"Wix Adulte", 30.0},
      {"", 0.0},
      {"Wix RS", 12.0},
      {"Tarif Normal", NAN},
      {"Invitation", 0.0},
  };
  for (size_t k = 0; k < 14; ++k) {
    show.names[k] = tariffs[k].first;
    show.prices[k] = tariffs[k].second;
  }
  return show;
}

void checkGroups(const WalkedOrder& walked) {
  const std::vector<PerformanceGroup>& groups = walked.groups;
  size_t entries = 0;
  for (size_t g = 0; g < groups.size(); ++g) {
    if (g > 0) check(groups[g - 1].key < groups[g].key, "group keys are distinct and ascending");
    bool past = false;
    for (const LineEntry& entry : groups[g].entries) {
      check(entry.key == groups[g].key, "a group holds the entries of its key only");
      past = past || entry.past;
    }
    check(past == groups[g].past, "a group is past when one of its entries is");
    bool unreadable = false;
    for (const LineEntry& entry : groups[g].entries) {
      unreadable = unreadable || entry.unreadableQuantity.has_value();
    }
    check(unreadable == groups[g].unreadableQuantity.has_value(),
          "a group's quantity is unreadable when one of its entries' is");
    check(!groups[g].entries.empty(), "a group holds an entry");
    entries += groups[g].entries.size();
  }
  check(entries == walked.entries.size(), "every entry is in exactly one group");
}

void checkPricing(const GroupPricing& pricing) {
  int64_t sum = 0;
  for (int32_t seats : pricing.seats) {
    check(seats >= 0, "a tariff's seats are never negative");
    sum += seats;
  }
  check(std::min<int64_t>(sum, INT32_MAX) == pricing.totalSeats,
        "seats per tariff add up to the total, which stops at INT32_MAX");
  check(!std::isnan(pricing.amount), "the amount is a number");
  (void)currencyOf(pricing.amount);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const ShowTariffs show = fixedShow();
  ScopedFakeEnv scoped;
  scoped.fake.now = FakeEnv::civil(2024, 11, 12, 18, 0, 30);

  const WindowOrders answer =
      readWindowOrders(std::string_view(reinterpret_cast<const char*>(data), size));
  const int32_t count = answer.count;
  if (!answer.json) check(count == -1, "a body that is no JSON has no order");
  check(answer.orders.size() == static_cast<size_t>(count < 0 ? 0 : count),
        "every order of the list is decoded");

  const int32_t walked =
      walkOrders(answer, localNow(), ImportReport{/*verbose=*/true}, [](const WalkedOrder& w) {
        const OrderRecord& order = w.order;
        if (order.wholeNumber) {
          check(
              *order.wholeNumber == order.number && order.number >= 1 && order.number <= INT32_MAX,
              "a whole order number is the number the messages name, from 1 to 2147483647");
        }
        check(w.toImport == (order.paymentStatus == "PAID" && order.wholeNumber.has_value() &&
                             order.readableDateCreated),
              "a paid order with a whole number and a creation date is imported, no other");
        for (const LineEntry& entry : w.entries) {
          check(entry.unreadableQuantity
                    ? entry.quantity == 0
                    : entry.quantity >= 1 && entry.quantity <= kMaxLineItemQuantity,
                "an entry's quantity is whole, or 0 and reported as written");
        }
        if (!w.toImport) {
          check(w.groups.empty(), "an order not imported has no groups");
          return;
        }
        checkGroups(w);
        for (const PerformanceGroup& group : w.groups)
          checkPricing(priceGroup(group, show, order.number, ImportReport{true}));
      });
  check(walked == count, "the walk reads every order");
  return 0;
}
