#include "platform/json_document.h"

#include <new>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/text.h"

namespace orbiloge {

// One value of the tree. Children are held by value, so a document costs one
// allocation per container rather than one per member; a scalar keeps only
// its text. Nesting is bounded by kMaxDepth, which bounds the recursion of
// the destructor too.
struct JsonDocument::Node {
  enum Kind : unsigned char { kScalar, kObject, kArray };
  Kind kind = kScalar;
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
class TreeBuilder : public nlohmann::json_sax<Json> {
 public:
  explicit TreeBuilder(Node* root) : root_(root) {}

  bool null() override { return addScalar("null"); }
  bool boolean(bool value) override { return addScalar(value ? "true" : "false"); }
  bool number_integer(number_integer_t value) override {
    return addScalar(std::to_string(value));
  }
  bool number_unsigned(number_unsigned_t value) override {
    return addScalar(std::to_string(value));
  }
  bool number_float(number_float_t, const string_t& written) override {
    return addScalar(written);
  }
  bool string(string_t& value) override { return addScalar(std::move(value)); }
  bool binary(binary_t&) override { return false; }

  bool start_object(std::size_t) override { return open(Node::kObject); }
  bool key(string_t& name) override {
    pendingKey_ = std::move(name);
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

  bool addScalar(std::string text) {
    // A document is an object; a scalar at the top level is refused here.
    if (open_.empty()) return false;
    Node* node = place();
    node->kind = Node::kScalar;
    node->text = std::move(text);
    return true;
  }

  bool open(Node::Kind kind) {
    if (open_.empty() && kind != Node::kObject) return false;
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
    open_.pop_back();
    return true;
  }

  Node* root_;
  bool rootTaken_ = false;
  std::vector<Node*> open_;
  std::string pendingKey_;
};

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
  auto root = std::make_unique<Node>();
  TreeBuilder builder(root.get());
  bool parsed = false;
  try {
    parsed = Json::sax_parse(body.begin(), body.end(), &builder);
  } catch (const Json::exception&) {
    parsed = false;
  } catch (const std::bad_alloc&) {
    // The tree of a body within the size cap can still take some fifty times
    // the body's size (an array of one-digit numbers): a body too large to
    // hold is no document, rather than the end of the program.
    parsed = false;
  }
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
      if (inside.size() == 1 && (inside[0] == 'i' || inside[0] == 'I')) {
        index = i_;
      } else if (inside.size() == 1 && (inside[0] == 'j' || inside[0] == 'J')) {
        index = j_;
      } else if (inside.size() == 1 && (inside[0] == 'k' || inside[0] == 'K')) {
        index = k_;
      } else {
        for (char c : inside) {
          if (c < '0' || c > '9') return nullptr;
          index = index * 10 + (c - '0');
          if (index > INT32_MAX) return nullptr;
        }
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
  if (node == nullptr || node->kind != Node::kScalar) return std::nullopt;
  return node->text;
}

std::string JsonDocument::textOf(std::string_view path) const {
  const Node* node = find(path);
  if (node == nullptr || node->kind != Node::kScalar) return {};
  return node->text;
}

int32_t JsonDocument::intOf(std::string_view path) const {
  const Node* node = find(path);
  if (node == nullptr || node->kind != Node::kScalar) return 0;
  return leadingInt(node->text);
}

bool JsonDocument::boolOf(std::string_view path) const {
  const Node* node = find(path);
  if (node == nullptr || node->kind != Node::kScalar || node->text.size() != 4) return false;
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

}  // namespace orbiloge
