#include "platform/box_office_db.h"

#include <limits>

#include "platform/access_driver.h"
#include "platform/db_engine.h"
#include "platform/env.h"
#include "platform/text.h"

namespace orbiloge {

bool isNull(const FieldValue& value) { return std::holds_alternative<std::monostate>(value); }

namespace {

// Values of PWD= / Password= attributes a caller wrote into an ODBC
// connection string themselves: they are secrets as much as the setting.
void collectPasswordAttributes(std::string_view connection, std::vector<std::string>* secrets) {
  for (const auto& [key, value] : connectionAttributes(connection)) {
    if ((equalIgnoringAsciiCase(key, "pwd") || equalIgnoringAsciiCase(key, "password")) && !value.empty()) {
      secrets->push_back(value);
    }
  }
}

}  // namespace

std::vector<std::pair<std::string, std::string>> connectionAttributes(std::string_view connection) {
  std::vector<std::pair<std::string, std::string>> attributes;
  size_t pos = 0;
  while (pos < connection.size()) {
    const size_t equals = connection.find('=', pos);
    if (equals == std::string_view::npos) break;
    std::string_view key = connection.substr(pos, equals - pos);
    while (!key.empty() && key.front() == ' ') key.remove_prefix(1);
    while (!key.empty() && key.back() == ' ') key.remove_suffix(1);
    size_t end;
    std::string value;
    if (equals + 1 < connection.size() && connection[equals + 1] == '{') {
      end = equals + 2;
      while (end < connection.size()) {
        if (connection[end] == '}') {
          if (end + 1 < connection.size() && connection[end + 1] == '}') {
            value += '}';
            end += 2;
            continue;
          }
          break;
        }
        value += connection[end++];
      }
      end = connection.find(';', end);
    } else {
      end = connection.find(';', equals + 1);
      value = std::string(connection.substr(equals + 1, end == std::string_view::npos ? std::string_view::npos
                                                                                  : end - equals - 1));
    }
    attributes.emplace_back(std::string(key), std::move(value));
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
  return attributes;
}

std::unique_ptr<BoxOfficeDb> openBoxOfficeDb(const std::string& path, const DbOpenOptions& options) {
  std::vector<std::string> secrets;
  if (!options.password.empty()) secrets.push_back(options.password);
  if (isAccessPath(path)) {
    return db::openOdbc(db::accessConnectionString(accessDriverInUse(), path, options.password, options.readOnly),
                        options.readOnly, std::move(secrets), "ODBC Access " + path);
  }
  constexpr std::string_view kOdbcPrefix = "odbc:";
  if (path.size() >= kOdbcPrefix.size() && equalIgnoringAsciiCase(std::string_view(path).substr(0, kOdbcPrefix.size()), kOdbcPrefix)) {
    std::string connection = path.substr(kOdbcPrefix.size());
    collectPasswordAttributes(connection, &secrets);
    if (!options.password.empty()) {
      if (!connection.empty() && connection.back() != ';') connection += ';';
      connection += "PWD=" + db::connectionValue(options.password);
    }
    return db::openOdbc(connection, options.readOnly, std::move(secrets), "ODBC connection");
  }
  return db::openSqlite(path, options);
}

namespace db {

std::string accessConnectionString(const std::string& driver, const std::string& path,
                                   const std::string& password, bool readOnly) {
  // Always braced: a driver name holds blanks, parentheses and commas.
  return "Driver=" + bracedValue(driver) + ";DBQ=" + connectionValue(path) +
         ";Exclusive=0;ReadOnly=" + (readOnly ? "1" : "0") + ";PWD=" + connectionValue(password) + ";";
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

std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool parseCurrencyText(std::string_view text, int64_t* tenThousandths) {
  size_t pos = 0;
  while (pos < text.size() && text[pos] == ' ') ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
  // The significant digits, and the power of ten the last of them stands for.
  std::string digits;
  int64_t exponent = 0;
  bool anyDigit = false;
  while (pos < text.size() && isDigit(text[pos])) {
    anyDigit = true;
    if (!digits.empty() || text[pos] != '0') digits += text[pos];
    ++pos;
  }
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    while (pos < text.size() && isDigit(text[pos])) {
      anyDigit = true;
      if (!digits.empty() || text[pos] != '0') digits += text[pos];
      --exponent;
      ++pos;
    }
  }
  if (!anyDigit) return false;
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    ++pos;
    bool negativeExponent = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negativeExponent = text[pos++] == '-';
    if (pos >= text.size() || !isDigit(text[pos])) return false;
    int64_t value = 0;
    while (pos < text.size() && isDigit(text[pos])) {
      if (value < 100000) value = value * 10 + (text[pos] - '0');
      ++pos;
    }
    exponent += negativeExponent ? -value : value;
  }
  while (pos < text.size() && text[pos] == ' ') ++pos;
  if (pos != text.size()) return false;

  // Ten-thousandths: the digits shifted by exponent + 4 places.
  const int64_t shift = exponent + 4;
  const int64_t kept = static_cast<int64_t>(digits.size()) + (shift < 0 ? shift : 0);
  constexpr uint64_t kLimit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1;
  uint64_t magnitude = 0;
  for (int64_t i = 0; i < kept; ++i) {
    const uint64_t digit = static_cast<uint64_t>(digits[static_cast<size_t>(i)] - '0');
    if (magnitude > (kLimit - digit) / 10) return false;
    magnitude = magnitude * 10 + digit;
  }
  if (shift > 0 && !digits.empty()) {
    for (int64_t i = 0; i < shift; ++i) {
      if (magnitude > kLimit / 10) return false;
      magnitude *= 10;
    }
  }
  if (kept >= 0 && kept < static_cast<int64_t>(digits.size()) && digits[static_cast<size_t>(kept)] >= '5') {
    if (magnitude == kLimit) return false;
    ++magnitude;
  }
  if (!negative && magnitude == kLimit) return false;
  if (magnitude > kLimit) return false;
  *tenThousandths = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

ExactNumeric exactNumeric(int64_t tenThousandths) {
  ExactNumeric numeric;
  numeric.sign = tenThousandths < 0 ? 0 : 1;
  uint64_t magnitude =
      tenThousandths < 0 ? 0 - static_cast<uint64_t>(tenThousandths) : static_cast<uint64_t>(tenThousandths);
  for (size_t i = 0; i < 8; ++i) {
    numeric.magnitude[i] = static_cast<uint8_t>(magnitude & 0xFF);
    magnitude >>= 8;
  }
  return numeric;
}

std::string currencyText(int64_t tenThousandths) {
  const bool negative = tenThousandths < 0;
  const uint64_t magnitude =
      negative ? 0 - static_cast<uint64_t>(tenThousandths) : static_cast<uint64_t>(tenThousandths);
  return format("%s%llu.%04llu", negative ? "-" : "", static_cast<unsigned long long>(magnitude / 10000),
                static_cast<unsigned long long>(magnitude % 10000));
}

namespace {

// Reads exactly `width` digits (or 1..width when `atLeast` is smaller).
bool readNumber(std::string_view text, size_t* pos, size_t atLeast, size_t width, unsigned* value) {
  size_t count = 0;
  unsigned result = 0;
  while (*pos < text.size() && count < width && isDigit(text[*pos])) {
    result = result * 10 + static_cast<unsigned>(text[*pos] - '0');
    ++*pos;
    ++count;
  }
  if (count < atLeast) return false;
  *value = result;
  return true;
}

bool expect(std::string_view text, size_t* pos, char c) {
  if (*pos >= text.size() || text[*pos] != c) return false;
  ++*pos;
  return true;
}

bool soundDate(unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute,
               unsigned second, double* value) {
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59) return false;
  CalendarFields fields;
  fields.year = static_cast<uint16_t>(year);
  fields.month = static_cast<uint16_t>(month);
  fields.day = static_cast<uint16_t>(day);
  fields.hour = static_cast<uint16_t>(hour);
  fields.minute = static_cast<uint16_t>(minute);
  fields.second = static_cast<uint16_t>(second);
  const CalendarConversion conversion = fromCalendar(fields);
  if (!conversion.sound) return false;
  *value = conversion.value;
  return true;
}

}  // namespace

bool parseDateText(std::string_view text, OleDate* date) {
  size_t pos = 0;
  unsigned year, month, day, hour = 0, minute = 0, second = 0;
  if (!readNumber(text, &pos, 4, 4, &year) || !expect(text, &pos, '-') ||
      !readNumber(text, &pos, 2, 2, &month) || !expect(text, &pos, '-') ||
      !readNumber(text, &pos, 2, 2, &day)) {
    return false;
  }
  if (pos < text.size()) {
    if (text[pos] != ' ' && text[pos] != 'T') return false;
    ++pos;
    if (!readNumber(text, &pos, 2, 2, &hour) || !expect(text, &pos, ':') ||
        !readNumber(text, &pos, 2, 2, &minute)) {
      return false;
    }
    if (pos < text.size()) {
      if (!expect(text, &pos, ':') || !readNumber(text, &pos, 2, 2, &second)) return false;
      if (pos < text.size()) {
        if (!expect(text, &pos, '.')) return false;
        unsigned ignored;
        if (!readNumber(text, &pos, 1, 9, &ignored) || pos != text.size()) return false;
      }
    }
  }
  double value;
  if (!soundDate(year, month, day, hour, minute, second, &value)) return false;
  date->value = value;
  date->valid = true;
  return true;
}

bool dateText(OleDate date, std::string* text) {
  CalendarFields fields;
  if (!valueToFields(date.value, &fields)) return false;
  *text = format("%04u-%02u-%02u %02u:%02u:%02u", unsigned{fields.year}, unsigned{fields.month},
                 unsigned{fields.day}, unsigned{fields.hour}, unsigned{fields.minute}, unsigned{fields.second});
  return true;
}

std::string rewriteDateLiterals(const std::string& query, std::vector<std::string>* parameters) {
  std::string out;
  size_t pos = 0;
  while (pos < query.size()) {
    const char c = query[pos];
    if (c == '\'' || c == '"') {
      // A quoted text or name, with doubled quotes inside, copied as it is.
      size_t end = pos + 1;
      while (end < query.size()) {
        if (query[end] == c) {
          if (end + 1 < query.size() && query[end + 1] == c) {
            end += 2;
            continue;
          }
          break;
        }
        ++end;
      }
      end = end < query.size() ? end + 1 : end;
      out.append(query, pos, end - pos);
      pos = end;
      continue;
    }
    if (c != '#') {
      out += c;
      ++pos;
      continue;
    }
    const std::string_view text(query);
    size_t at = pos + 1;
    unsigned month, day, year, hour = 0, minute = 0, second = 0;
    bool wellFormed = readNumber(text, &at, 1, 2, &month) && expect(text, &at, '/') &&
                      readNumber(text, &at, 1, 2, &day) && expect(text, &at, '/') &&
                      readNumber(text, &at, 4, 4, &year);
    if (wellFormed && at < text.size() && text[at] == ' ') {
      ++at;
      wellFormed = readNumber(text, &at, 1, 2, &hour) && expect(text, &at, ':') &&
                   readNumber(text, &at, 2, 2, &minute);
      if (wellFormed && at < text.size() && text[at] == ':') {
        ++at;
        wellFormed = readNumber(text, &at, 2, 2, &second);
      }
    }
    double ignored;
    wellFormed = wellFormed && expect(text, &at, '#') && soundDate(year, month, day, hour, minute, second, &ignored);
    if (!wellFormed) {
      throw DbError("Syntax error in date in query expression: a '#' that does not begin a date literal");
    }
    if (parameters) {
      parameters->push_back(format("%04u-%02u-%02u %02u:%02u:%02u", year, month, day, hour, minute, second));
      out += '?';
    } else {
      out.append(query, pos, at - pos);
    }
    pos = at;
  }
  return out;
}

std::string queryTable(std::string_view query) {
  for (size_t pos = 0; pos + 4 <= query.size(); ++pos) {
    if (!equalIgnoringAsciiCase(query.substr(pos, 4), "from")) continue;
    const bool before = pos == 0 || query[pos - 1] == ' ' || query[pos - 1] == '\n' || query[pos - 1] == '\t';
    const bool after = pos + 4 < query.size() && (query[pos + 4] == ' ' || query[pos + 4] == '\n' || query[pos + 4] == '\t');
    if (!before || !after) continue;
    size_t start = pos + 4;
    while (start < query.size() && (query[start] == ' ' || query[start] == '\n' || query[start] == '\t')) ++start;
    size_t end = start;
    while (end < query.size() && (isDigit(query[end]) || query[end] == '_' ||
                                  (query[end] >= 'a' && query[end] <= 'z') || (query[end] >= 'A' && query[end] <= 'Z'))) {
      ++end;
    }
    return std::string(query.substr(start, end - start));
  }
  return {};
}

schema::ColumnType readType(std::string_view table, std::string_view column) {
  schema::ColumnType type;
  return schema::columnType(table, column, &type) ? type : schema::ColumnType::kText;
}

void beginRow(NewRow* row, const std::string& table) {
  schema::ColumnType ignored;
  if (!schema::columnType(table, "date", &ignored)) {
    throw DbError("The result set cannot take new rows: it does not read one of the box-office tables");
  }
  row->begun = true;
  row->table = lowerAscii(table);
  row->values.clear();
  row->types.clear();
}

namespace {

bool fits(const FieldValue& value, schema::ColumnType type) {
  using schema::ColumnType;
  if (isNull(value)) return true;
  if (std::holds_alternative<int32_t>(value) || std::holds_alternative<YesNo>(value)) {
    return type == ColumnType::kInt32 || type == ColumnType::kYesNo;
  }
  if (std::holds_alternative<std::string>(value)) return type == ColumnType::kText;
  if (std::holds_alternative<OleDate>(value)) return type == ColumnType::kDate;
  return type == ColumnType::kCurrency;
}

}  // namespace

void setRowField(NewRow* row, std::string_view column, const FieldValue& value) {
  if (!row->begun) throw DbError("Update or CancelUpdate without AddNew: no new row is begun");
  schema::ColumnType type;
  if (!schema::columnType(row->table, column, &type)) {
    throw DbError(format("Item not found in this collection: table %s has no column '%.*s'",
                         row->table.c_str(), static_cast<int>(column.size()), column.data()));
  }
  if (!fits(value, type)) {
    throw DbError(format("Data type conversion error: column '%.*s' does not take this value",
                         static_cast<int>(column.size()), column.data()));
  }
  const std::string name = lowerAscii(column);
  for (size_t i = 0; i < row->values.size(); ++i) {
    if (row->values[i].first == name) {
      row->values[i].second = value;
      return;
    }
  }
  row->values.emplace_back(name, value);
  row->types.push_back(type);
}

std::string insertStatement(const NewRow& row) {
  if (row.values.empty()) return "INSERT INTO [" + row.table + "] DEFAULT VALUES";
  std::string columns, marks;
  for (const auto& [name, value] : row.values) {
    if (!columns.empty()) {
      columns += ',';
      marks += ',';
    }
    columns += "[" + name + "]";
    marks += '?';
  }
  return "INSERT INTO [" + row.table + "] (" + columns + ") VALUES (" + marks + ")";
}

std::string scrubSecrets(std::string message, const std::vector<std::string>& secrets) {
  for (const std::string& secret : secrets) {
    if (secret.empty()) continue;
    size_t at = 0;
    while ((at = message.find(secret, at)) != std::string::npos) {
      message.replace(at, secret.size(), "***");
      at += 3;
    }
  }
  return message;
}

}  // namespace db

}  // namespace orbiloge
