// A parsed JSON document read by paths, as the shop's answer is read: members
// separated by ".", array elements by "[n]".
//
// Every scalar keeps its text as written in the body, so a price of 25.50
// reads "25.50", never "25.5".
//
// A single bad value does not spoil the document (see repairJson): an
// ill-formed text reads with U+FFFD in place of its faults, and a number too
// large for a double reads as a missing member.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orbiloge {

// A value as the body writes it, for a reader that must tell a number from a
// string.
struct JsonValue {
  enum Kind : unsigned char { kMissing, kString, kNumber, kLiteral, kObject, kArray };
  Kind kind = kMissing;
  // A string's characters; a number, true, false or null as written; empty
  // for the other kinds.
  std::string text;
};

class JsonDocument {
 public:
  JsonDocument();
  ~JsonDocument();
  JsonDocument(JsonDocument&&) noexcept;
  JsonDocument& operator=(JsonDocument&&) noexcept;

  // Parses `body`. A body that is not a JSON object, is nested deeper than
  // kMaxDepth, or whose tree does not fit in memory, leaves the document empty
  // and gives false.
  bool load(std::string_view body);
  static constexpr int kMaxDepth = 256;
  // Whether the last load read JSON text, an object or any other value: false
  // for a body that is no JSON, is nested too deep or does not fit in memory.
  bool isJson() const { return isJson_; }

  // The value's text: a string's characters; a number, true, false or null as
  // written. Nothing when the path is missing or names an object or array.
  std::optional<std::string> stringOf(std::string_view path) const;
  // stringOf, or the empty text when missing.
  std::string textOf(std::string_view path) const;
  // The value's text read as atoi reads it; 0 when missing.
  int32_t intOf(std::string_view path) const;
  // True when the value's text is "true" in any letter case.
  bool boolOf(std::string_view path) const;
  // Number of elements; -1 when missing or not an array.
  int32_t sizeOfArray(std::string_view path) const;
  // The value's kind and text. A number too large for a double, which the
  // reads above take as missing, is a kNumber here with its text as written.
  JsonValue valueOf(std::string_view path) const;

  struct Node;

 private:
  const Node* find(std::string_view path) const;

  std::unique_ptr<Node> root_;
  bool isJson_ = false;
};

}  // namespace orbiloge
