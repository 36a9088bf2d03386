#include "platform/connection_string.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/text.h"

namespace orbiloge {

namespace {

// The value that begins with "{" at `open`, read up to its closing brace
// ("}}" inside is one "}"); *end is put on that brace, or on the end.
std::string bracedValueAt(std::string_view connection, size_t open, size_t* end) {
  std::string value;
  size_t pos = open + 1;
  while (pos < connection.size()) {
    if (connection[pos] == '}') {
      if (pos + 1 < connection.size() && connection[pos + 1] == '}') {
        value += '}';
        pos += 2;
        continue;
      }
      break;
    }
    value += connection[pos++];
  }
  *end = pos;
  return value;
}

// One attribute of a connection string, with where its value is written: from
// after the "=" to the attribute's end, braces and anything after the closing
// brace included.
struct WrittenAttribute {
  std::string key;
  std::string value;
  size_t valueBegin = 0;
  size_t valueEnd = 0;
};

std::vector<WrittenAttribute> writtenAttributes(std::string_view connection) {
  std::vector<WrittenAttribute> attributes;
  size_t pos = 0;
  while (pos < connection.size()) {
    const size_t equals = connection.find('=', pos);
    if (equals == std::string_view::npos) break;
    WrittenAttribute attribute;
    attribute.key = std::string(withoutSpaces(connection.substr(pos, equals - pos)));
    attribute.valueBegin = equals + 1;
    size_t end;
    if (equals + 1 < connection.size() && connection[equals + 1] == '{') {
      attribute.value = bracedValueAt(connection, equals + 1, &end);
      end = connection.find(';', end);
    } else {
      end = connection.find(';', equals + 1);
      attribute.value = std::string(connection.substr(
          equals + 1, end == std::string_view::npos ? std::string_view::npos : end - equals - 1));
    }
    attribute.valueEnd = std::min(end, connection.size());
    attributes.push_back(std::move(attribute));
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
  return attributes;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> connectionAttributes(std::string_view connection) {
  std::vector<std::pair<std::string, std::string>> attributes;
  for (WrittenAttribute& attribute : writtenAttributes(connection))
    attributes.emplace_back(std::move(attribute.key), std::move(attribute.value));
  return attributes;
}

bool isPasswordAttribute(std::string_view key) {
  return equalIgnoringAsciiCase(key, "pwd") || equalIgnoringAsciiCase(key, "password");
}

std::string connectionWithoutPasswords(std::string_view connection, std::string_view mask) {
  std::string shown(connection);
  const std::vector<WrittenAttribute> attributes = writtenAttributes(connection);
  // From the last, so that the places of the earlier values still hold.
  for (auto it = attributes.rbegin(); it != attributes.rend(); ++it) {
    if (!isPasswordAttribute(it->key) || it->valueBegin == it->valueEnd) continue;
    shown.replace(it->valueBegin, it->valueEnd - it->valueBegin, mask);
  }
  return shown;
}

namespace db {

std::string accessConnectionString(const std::string& driver, const std::string& path,
                                   const std::string& password, bool readOnly) {
  // Always braced: a driver name holds blanks, parentheses and commas.
  return "Driver=" + bracedValue(driver) + ";DBQ=" + connectionValue(path) +
         ";Exclusive=0;ReadOnly=" + (readOnly ? "1" : "0") + ";PWD=" + connectionValue(password) +
         ";";
}

std::string bracedValue(const std::string& value) {
  std::string braced = "{";
  for (char c : value) {
    braced += c;
    if (c == '}') braced += '}';
  }
  return braced + "}";
}

std::string connectionValue(const std::string& value) {
  bool plain = value.empty() || (value.front() != ' ' && value.back() != ' ');
  for (char c : value) {
    if (c == ';' || c == '{' || c == '}' || c == '=') plain = false;
  }
  return plain ? value : bracedValue(value);
}

}  // namespace db

}  // namespace orbiloge
