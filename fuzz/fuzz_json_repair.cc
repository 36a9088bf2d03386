// The repair that makes a shop answer readable (repairJson), checked against
// the JSON parser it prepares bodies for.
//
// Checks, besides the sanitizers: a body the parser reads as it is is never
// changed; a repaired body needs no second repair; the numbers the repair
// lists are, in the repaired body, the parser's numbers at those positions,
// each now 0; and the document built from the body agrees on whether it is
// JSON.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/json_document.h"
#include "platform/json_repair.h"

namespace {

using namespace orbiloge;
using Json = nlohmann::json;

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "property failed: %s\n", what);
    std::abort();
  }
}

// Every number of a body, in order, as the parser reports it: whether it is
// the integer 0.
class NumberList : public nlohmann::json_sax<Json> {
 public:
  std::vector<bool> zero;

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t value) override { return add(value == 0); }
  bool number_unsigned(number_unsigned_t value) override { return add(value == 0); }
  bool number_float(number_float_t, const string_t&) override { return add(false); }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  bool add(bool isZero) {
    zero.push_back(isZero);
    return true;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const RepairedJson repaired = repairJson(body);
  const std::string_view text = repaired.changed ? std::string_view(repaired.text) : body;
  if (!repaired.changed) {
    check(repaired.text.empty() && repaired.oversizedNumbers.empty(),
          "an unchanged body comes back empty");
  }
  if (Json::accept(body)) check(!repaired.changed, "a body the parser reads is left alone");
  check(!repairJson(text).changed, "a repaired body needs no second repair");

  for (size_t n = 0; n < repaired.oversizedNumbers.size(); ++n) {
    const OversizedNumber& number = repaired.oversizedNumbers[n];
    check(!number.written.empty(), "a listed number has its text");
    if (n > 0) {
      check(repaired.oversizedNumbers[n - 1].ordinal < number.ordinal,
            "listed numbers are in body order");
    }
  }
  NumberList numbers;
  if (Json::sax_parse(text.begin(), text.end(), &numbers)) {
    for (const OversizedNumber& number : repaired.oversizedNumbers) {
      check(number.ordinal < numbers.zero.size() && numbers.zero[number.ordinal],
            "a listed number is the parser's number at its position, now 0");
    }
  }

  JsonDocument document;
  const bool loaded = document.load(body);
  const bool parsed = Json::accept(text);
  check(!loaded || document.isJson(), "a loaded document is JSON");
  // The document refuses what is nested too deep, which the parser reads.
  if (!parsed) check(!document.isJson(), "what the parser refuses is no JSON");
  return 0;
}
