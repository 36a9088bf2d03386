#include "bench/bench_data.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <iterator>

#include "import/label_parser.h"
#include "import/presence.h"

namespace orbiloge::bench {
namespace {

const char* const kMonths[] = {"Janvier",   "Février", "Mars",     "Avril",
                               "Mai",       "Juin",    "Juillet",  "Août",
                               "Septembre", "Octobre", "Novembre", "Décembre"};

// A draw below `n`.
int pick(std::mt19937_64& rng, uint64_t n) { return static_cast<int>(rng() % n); }

std::string stampOf(const std::tm& when, const char* format) {
  char buffer[64];
  std::strftime(buffer, sizeof buffer, format, &when);
  return buffer;
}

// Today plus `daysFromToday`, at the given local time.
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
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, "Le %d %s à %dH%02d", when.tm_mday, kMonths[when.tm_mon],
                when.tm_hour, when.tm_min);
  show.label = buffer;
  show.key =
      performanceKey(when.tm_year + 1900, when.tm_mon + 1, when.tm_mday, when.tm_hour, when.tm_min);
  show.stored = stampOf(when, "%Y-%m-%d %H:%M:%S");
  return show;
}

// Six shows to come, forty past ones, and the orders' creation stamp.
void addShows(Plan& plan) {
  const int futureDays[] = {9, 16, 23, 30, 37, 44};
  for (int s = 0; s < 6; ++s) {
    plan.shows.push_back(
        makeShow(101 + s, localDay(futureDays[s], s == 3 ? 15 : 20, s == 3 ? 0 : 30)));
  }
  for (int s = 0; s < 40; ++s) {
    plan.pastShows.push_back(makeShow(1 + s, localDay(-30 - 45 * s, 20, 30)));
  }
  plan.createdStamp = stampOf(localDay(-1, 10, 15), "%Y-%m-%dT%H:%M:%S.000Z");
}

// The i-th order: one performance mostly, two performances for a quarter,
// two packages for one performance for a tenth.
Order makeOrder(uint32_t i, const Plan& plan, std::mt19937_64& rng) {
  Order order;
  order.number = 200001 + 3 * i;
  order.firstName = kFirstNames[pick(rng, std::size(kFirstNames))];
  order.lastName = kLastNames[pick(rng, std::size(kLastNames))];
  char phone[32];
  std::snprintf(phone, sizeof phone, "06%08d", pick(rng, 100000000));
  order.phone = phone;
  order.email = emailOf(order.firstName, order.lastName, order.number);
  const int shape = pick(rng, 100);
  const int first = pick(rng, plan.shows.size());
  order.items.push_back({first, pick(rng, std::size(kPackages)), 1 + pick(rng, 4)});
  if (shape < 25) {  // two performances
    const int second = (first + 1 + pick(rng, plan.shows.size() - 1)) % plan.shows.size();
    order.items.push_back({second, pick(rng, std::size(kPackages)), 1 + pick(rng, 4)});
  } else if (shape < 35) {  // two packages for one performance
    order.items.push_back({first, pick(rng, std::size(kPackages)), 1 + pick(rng, 3)});
  }
  for (const Item& item : order.items) {
    if (std::find(order.groupShows.begin(), order.groupShows.end(), item.show) ==
        order.groupShows.end()) {
      order.groupShows.push_back(item.show);
    }
  }
  std::sort(order.groupShows.begin(), order.groupShows.end(),
            [&](int a, int b) { return plan.shows[a].key < plan.shows[b].key; });
  return order;
}

// The rows an earlier window stored for the order, in the shapes found in
// real tables: a blank or sign before the number, another e-mail, a row
// stored twice, one group of two stored.
void addPresentKeys(const Order& order, Plan& plan, std::mt19937_64& rng) {
  const uint32_t groups = static_cast<uint32_t>(order.groupShows.size());
  if (groups == 1) {
    const int variant = pick(rng, 100);
    std::string key = keyOf(order.number, 0, order.email);
    if (variant < 5) {
      key = " " + key;  // leading blank
    } else if (variant < 10) {
      key = "+" + key;  // sign
    } else if (variant < 15) {
      key = keyOf(order.number, 0, "resa#1@example.fr");
    }
    plan.presentKeys.push_back(key);
    if (variant >= 95) plan.presentKeys.push_back(key);  // stored twice
    return;
  }
  const int which = pick(rng, 4);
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

}  // namespace

std::string keyOf(uint32_t order, uint32_t group, const std::string& email) {
  return externalCreationKey(order, group, email);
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
  addShows(plan);
  for (uint32_t i = 0; i < orderCount; ++i) {
    Order order = makeOrder(i, plan, rng);
    // About a third of the orders came in an earlier window already.
    if (pick(rng, 100) < 30) addPresentKeys(order, plan, rng);
    plan.orders.push_back(std::move(order));
  }
  return plan;
}

}  // namespace orbiloge::bench
