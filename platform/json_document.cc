#include "platform/json_document.h"

#include <new>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/json_repair.h"
#include "platform/text.h"

namespace orbiloge {

// One value of the tree. Children are held by value, so a document costs one
// allocation per container rather than one per member; a scalar keeps only
// its text. Nesting is bounded by kMaxDepth, which bounds the recursion of
// the destructor too.
struct JsonDocument::Node {
  // kOversized: a number too large for a double, kept for valueOf alone.
  enum Kind : unsigned char { kString, kNumber, kLiteral, kOversized, kObject, kArray };
  Kind kind = kLiteral;
  std::string key;   // member name under an object; empty under an array
  std::string text;  // a scalar's text as written
  std::vector<Node> children;
};

namespace {

using Node = JsonDocument::Node;
using Json = nlohmann::json;

// Builds the tree from parser events. A number with a fraction or an exponent
// (or too large for 64 bits) arrives with the text the parser read; an integer
// arrives as its value and is printed back, which gives the text as written
// since JSON allows one spelling per integer (only "-0" comes back as "0").
// The numbers that the repair replaced arrive as 0 and take back their text.
//
// A top-level value other than an object is parsed to its end, so that the
// body is known to be JSON, but builds nothing.
class TreeBuilder : public nlohmann::json_sax<Json> {
 public:
  TreeBuilder(Node* root, const std::vector<OversizedNumber>& oversized)
      : root_(root), oversized_(oversized) {}

  bool null() override { return addScalar(Node::kLiteral, "null"); }
  bool boolean(bool value) override { return addScalar(Node::kLiteral, value ? "true" : "false"); }
  bool number_integer(number_integer_t value) override { return addNumber(std::to_string(value)); }
  bool number_unsigned(number_unsigned_t value) override {
    return addNumber(std::to_string(value));
  }
  bool number_float(number_float_t, const string_t& written) override { return addNumber(written); }
  bool string(string_t& value) override { return addScalar(Node::kString, std::move(value)); }
  bool binary(binary_t&) override { return false; }

  bool start_object(std::size_t) override { return open(Node::kObject); }
  bool key(string_t& name) override {
    if (skipped_ == 0) pendingKey_ = std::move(name);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Node::kArray); }
  bool end_array() override { return close(); }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  // The node the next value becomes: the root first, then a new child of the
  // innermost open container.
  Node* place() {
    if (open_.empty()) {
      if (rootTaken_) return nullptr;
      rootTaken_ = true;
      return root_;
    }
    Node* parent = open_.back();
    parent->children.emplace_back();
    Node* child = &parent->children.back();
    if (parent->kind == Node::kObject) child->key = std::move(pendingKey_);
    pendingKey_.clear();
    return child;
  }

  bool addNumber(std::string text) {
    const size_t ordinal = numbers_++;
    if (nextOversized_ < oversized_.size() && oversized_[nextOversized_].ordinal == ordinal) {
      return addScalar(Node::kOversized, oversized_[nextOversized_++].written);
    }
    return addScalar(Node::kNumber, std::move(text));
  }

  bool addScalar(Node::Kind kind, std::string text) {
    // A document is an object; a scalar at the top level builds nothing.
    if (skipped_ > 0 || open_.empty()) return true;
    Node* node = place();
    node->kind = kind;
    node->text = std::move(text);
    return true;
  }

  bool open(Node::Kind kind) {
    if (skipped_ > 0 || (open_.empty() && kind != Node::kObject)) {
      ++skipped_;
      return true;
    }
    if (open_.size() >= static_cast<size_t>(JsonDocument::kMaxDepth)) return false;
    Node* node = place();
    if (node == nullptr) return false;
    node->kind = kind;
    // Only the innermost container grows while it is open, so the pointers
    // kept for its ancestors stay valid.
    open_.push_back(node);
    return true;
  }

  bool close() {
    if (skipped_ > 0) {
      --skipped_;
    } else {
      open_.pop_back();
    }
    return true;
  }

  Node* root_;
  const std::vector<OversizedNumber>& oversized_;
  size_t nextOversized_ = 0;
  size_t numbers_ = 0;
  bool rootTaken_ = false;
  std::vector<Node*> open_;
  // Containers open inside a top-level value that is not an object.
  size_t skipped_ = 0;
  std::string pendingKey_;
};

bool isReadable(const Node* node) {
  return node != nullptr && (node->kind == Node::kString || node->kind == Node::kNumber ||
                             node->kind == Node::kLiteral);
}

const Node* member(const Node* node, std::string_view name) {
  if (node->kind != Node::kObject) return nullptr;
  // The first of duplicated members wins.
  for (const Node& child : node->children) {
    if (child.key == name) return &child;
  }
  return nullptr;
}

const Node* element(const Node* node, int64_t index) {
  if (node->kind != Node::kArray || index < 0) return nullptr;
  if (static_cast<uint64_t>(index) >= node->children.size()) return nullptr;
  return &node->children[static_cast<size_t>(index)];
}

}  // namespace

JsonDocument::JsonDocument() = default;
JsonDocument::~JsonDocument() = default;
JsonDocument::JsonDocument(JsonDocument&&) noexcept = default;
JsonDocument& JsonDocument::operator=(JsonDocument&&) noexcept = default;

bool JsonDocument::load(std::string_view body) {
  root_.reset();
  isJson_ = false;
  auto root = std::make_unique<Node>();
  bool parsed = false;
  try {
    const RepairedJson repaired = repairJson(body);
    const std::string_view text = repaired.changed ? std::string_view(repaired.text) : body;
    TreeBuilder builder(root.get(), repaired.oversizedNumbers);
    parsed = Json::sax_parse(text.begin(), text.end(), &builder);
  } catch (const Json::exception&) {
    parsed = false;
  } catch (const std::bad_alloc&) {
    // The tree of a body within the size cap can still take some fifty times
    // the body's size (an array of one-digit numbers): a body too large to
    // hold is no document, rather than the end of the program.
    parsed = false;
  }
  isJson_ = parsed;
  if (!parsed || root->kind != Node::kObject) return false;
  root_ = std::move(root);
  return true;
}

const JsonDocument::Node* JsonDocument::find(std::string_view path) const {
  const Node* node = root_.get();
  size_t pos = 0;
  while (node != nullptr) {
    // A segment: a member name (possibly empty), then any number of "[n]".
    size_t end = pos;
    while (end < path.size() && path[end] != '.' && path[end] != '[') ++end;
    if (end > pos) node = member(node, path.substr(pos, end - pos));
    pos = end;
    while (node != nullptr && pos < path.size() && path[pos] == '[') {
      const size_t close = path.find(']', pos + 1);
      if (close == std::string_view::npos || close == pos + 1) return nullptr;
      const std::string_view inside = path.substr(pos + 1, close - pos - 1);
      int64_t index = 0;
      for (char c : inside) {
        if (c < '0' || c > '9') return nullptr;
        index = index * 10 + (c - '0');
        if (index > INT32_MAX) return nullptr;
      }
      node = element(node, index);
      pos = close + 1;
    }
    if (pos == path.size()) return node;
    if (path[pos] != '.') return nullptr;
    ++pos;
  }
  return nullptr;
}

std::optional<std::string> JsonDocument::stringOf(std::string_view path) const {
  const Node* node = find(path);
  if (!isReadable(node)) return std::nullopt;
  return node->text;
}

std::string JsonDocument::textOf(std::string_view path) const {
  const Node* node = find(path);
  if (!isReadable(node)) return {};
  return node->text;
}

int32_t JsonDocument::intOf(std::string_view path) const {
  const Node* node = find(path);
  if (!isReadable(node)) return 0;
  return leadingInt(node->text);
}

bool JsonDocument::boolOf(std::string_view path) const {
  const Node* node = find(path);
  if (!isReadable(node) || node->text.size() != 4) return false;
  const std::string& t = node->text;
  return (t[0] | 0x20) == 't' && (t[1] | 0x20) == 'r' && (t[2] | 0x20) == 'u' &&
         (t[3] | 0x20) == 'e';
}

int32_t JsonDocument::sizeOfArray(std::string_view path) const {
  const Node* node = find(path);
  if (node == nullptr || node->kind != Node::kArray) return -1;
  if (node->children.size() > static_cast<size_t>(INT32_MAX)) return INT32_MAX;
  return static_cast<int32_t>(node->children.size());
}

JsonValue JsonDocument::valueOf(std::string_view path) const {
  const Node* node = find(path);
  JsonValue value;
  if (node == nullptr) return value;
  switch (node->kind) {
    case Node::kString:
      value.kind = JsonValue::kString;
      break;
    case Node::kNumber:
    case Node::kOversized:
      value.kind = JsonValue::kNumber;
      break;
    case Node::kLiteral:
      value.kind = JsonValue::kLiteral;
      break;
    case Node::kObject:
      value.kind = JsonValue::kObject;
      return value;
    case Node::kArray:
      value.kind = JsonValue::kArray;
      return value;
  }
  value.text = node->text;
  return value;
}

}  // namespace orbiloge
