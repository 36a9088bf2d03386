// The presence check's reading of reserve.extranalcreated.
//
// The input is read twice: as a stored key of any content (readStoredKey must
// take whatever the box-office table holds, and a key it reads as an order's
// must be that order's key as the writer formats it), and as an order number
// (4 bytes), a group index (4 bytes) and an e-mail (the rest), whose key as
// the writer formats it must read back as the same order and group, whatever
// the e-mail holds: a key that did not would import the group again on every
// pass. A group number beyond 2147483647 is out of range: its key must read
// as no order's key, never as another group's.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "import/reservation_writer.h"

namespace {

[[noreturn]] void fail(const char* what, const std::string& key, const orbiloge::StoredKey& read) {
  std::fprintf(stderr, "%s: key \"%s\" reads as order %u group %u fault %d\n", what, key.c_str(),
               read.orderNumber, read.groupIndex, static_cast<int>(read.fault));
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orbiloge;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const StoredKey any = readStoredKey(input);
  if (any.fault != RowFault::kNone) {
    if (any.fault == RowFault::kUnreadableShow || any.orderNumber != 0 || any.groupIndex != 0) {
      fail("a fault with numbers", std::string(input), any);
    }
  } else {
    const std::string written = externalCreationKey(any.orderNumber, any.groupIndex, "x");
    const StoredKey again = readStoredKey(written);
    if (again.fault != RowFault::kNone || again.orderNumber != any.orderNumber ||
        again.groupIndex != any.groupIndex) {
      fail("an order's key written again reads otherwise", written, again);
    }
  }

  if (size < 8) return 0;
  uint32_t order;
  uint32_t group;
  std::memcpy(&order, data, 4);
  std::memcpy(&group, data + 4, 4);
  // The e-mail as the document reader delivers it: a JSON string may hold a
  // NUL, which the key's "%s" ends at.
  std::string_view email = input.substr(8);
  const std::string key = externalCreationKey(order, group, email);
  const StoredKey back = readStoredKey(key);
  if (group > INT32_MAX) {
    if (back.fault != RowFault::kGroupOutOfRange) fail("a group out of range", key, back);
  } else if (back.fault != RowFault::kNone || back.orderNumber != order ||
             back.groupIndex != group) {
    std::fprintf(stderr, "order %u group %u: ", order, group);
    fail("a written key reads back otherwise", key, back);
  }
  if (group == 0 && key.find('#') < key.find(" [")) {
    std::fprintf(stderr, "group 0 key \"%s\" has a group number\n", key.c_str());
    std::abort();
  }
  return 0;
}
