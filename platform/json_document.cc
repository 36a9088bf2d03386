// STUB: replaced by the real implementation.
#include "platform/json_document.h"

namespace orbiloge {

struct JsonDocument::Node {};
JsonDocument::JsonDocument() = default;
JsonDocument::~JsonDocument() = default;
JsonDocument::JsonDocument(JsonDocument&&) noexcept = default;
JsonDocument& JsonDocument::operator=(JsonDocument&&) noexcept = default;
bool JsonDocument::load(std::string_view) { return false; }
std::optional<std::string> JsonDocument::stringOf(std::string_view) const { return std::nullopt; }
std::string JsonDocument::textOf(std::string_view) const { return {}; }
int32_t JsonDocument::intOf(std::string_view) const { return 0; }
bool JsonDocument::boolOf(std::string_view) const { return false; }
int32_t JsonDocument::sizeOfArray(std::string_view) const { return -1; }
const JsonDocument::Node* JsonDocument::find(std::string_view) const { return nullptr; }

}  // namespace orbiloge
