// The presence check's reading of reserve.extranalcreated.
//
// The input is read twice: as a stored key of any content (readStoredKey must
// take whatever the box-office table holds), and as an order number (4 bytes),
// a group index (4 bytes) and an e-mail (the rest), whose key as the writer
// formats it must read back as the same order and group, whatever the e-mail
// holds: a key that did not would import the group again on every pass.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "import/reservation_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orbiloge;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  (void)readStoredKey(input);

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
  if (back.orderNumber != order || back.groupIndex != group) {
    std::fprintf(stderr, "key \"%s\" of order %u group %u reads back as order %u group %u\n",
                 key.c_str(), order, group, back.orderNumber, back.groupIndex);
    std::abort();
  }
  if (group == 0 && key.find('#') < key.find(" [")) {
    std::fprintf(stderr, "group 0 key \"%s\" has a group number\n", key.c_str());
    std::abort();
  }
  return 0;
}
