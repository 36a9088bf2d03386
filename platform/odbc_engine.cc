// The ODBC engine: the box-office application's Access (Jet) file on Windows
// through the Access driver, and any other ODBC data source (the SQLite ODBC
// driver in tests). Only the wide API is used, with UTF-16 buffers, so that
// names outside the machine's code page survive; every value goes to the
// driver as a bound parameter.
#ifdef _WIN32
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <map>
#include <unordered_map>

#include "platform/access_driver.h"
#include "platform/db_engine.h"
#include "platform/text.h"

namespace orbiloge::db {

// wide() reinterprets char16_t buffers as SQLWCHAR. That only works when both are two-byte units,
// so a driver manager built with a wider SQLWCHAR stops the build here rather than passing garbled
// text.
static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "the ODBC wide API must use UTF-16 code units");

namespace {

// ---- UTF-8 <-> UTF-16 ------------------------------------------------------

std::u16string toUtf16(std::string_view utf8) {
  // Decodes UTF-8 one sequence at a time. A byte that does not start a valid, complete,
  // shortest-form sequence becomes one U+FFFD, and the bytes consumed are those read up to the
  // fault. The result is well-formed UTF-16 whatever the input.
  std::u16string out;
  // The byte count is enough room. Each UTF-8 sequence gives no more UTF-16 units than it has
  // bytes: 1→1, 2→1, 3→1 and 4→2.
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    const unsigned char lead = static_cast<unsigned char>(utf8[i]);
    // These are the defaults for a lead that cannot start a sequence (a stray continuation byte,
    // 0xC0, 0xC1 or 0xF5 and above): one U+FFFD for one byte.
    char32_t code = 0xFFFD;
    size_t length = 1;
    if (lead < 0x80) {
      code = lead;
    } else if (lead >= 0xC2 && lead < 0xF5) {
      // The sequence length comes from the lead: 0xC2–0xDF gives two bytes, 0xE0–0xEF three and
      // 0xF0–0xF4 four.
      const size_t need = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
      // These are the lead's payload bits: the low 5, 4 or 3 bits for two-, three- or four-byte
      // sequences.
      char32_t value = lead & (need == 2 ? 0x1F : need == 3 ? 0x0F : 0x07);
      size_t k = 1;
      // The loop also stops at the end of the input, so a sequence cut short at the end leaves k
      // below need.
      for (; k < need && i + k < utf8.size(); ++k) {
        const unsigned char next = static_cast<unsigned char>(utf8[i + k]);
        // A byte that is not a continuation ends the sequence without being consumed, and the next
        // round starts decoding from it.
        if ((next & 0xC0) != 0x80) break;
        value = (value << 6) | (next & 0x3F);
      }
      // Two-byte overlongs are already excluded by the lead range; three-byte ones below 0x800 and
      // four-byte ones below 0x10000 are caught here. For example, E0 80 80 decodes to 0 and is
      // replaced.
      const bool overlong = (need == 3 && value < 0x800) || (need == 4 && value < 0x10000);
      // An encoded surrogate such as ED A0 80, which decodes to 0xD800, is not a character and is
      // replaced rather than passed on as a lone surrogate unit.
      const bool surrogate = value >= 0xD800 && value <= 0xDFFF;
      // F4 90 80 80 decodes to 0x110000, beyond the last code point, so it also falls to the else
      // branch.
      if (k == need && !overlong && !surrogate && value <= 0x10FFFF) {
        code = value;
        length = need;
      } else {
        // A bad sequence gives one U+FFFD for the lead and the continuations read so far. Example:
        // E2 82 41 stops at 0x41 with k = 2, so two bytes become U+FFFD and 'A' is decoded next.
        length = k;
      }
    }
    // Code points above U+FFFF become a surrogate pair. For U+1F3AD: 0x1F3AD − 0x10000 = 0xF3AD;
    // the high unit is 0xD800 + 0x3C = 0xD83C and the low unit is 0xDC00 + 0x3AD = 0xDFAD.
    if (code >= 0x10000) {
      code -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (code >> 10));
      out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    } else {
      out += static_cast<char16_t>(code);
    }
    i += length;
  }
  return out;
}

// Writes one code point in the shortest UTF-8 form. Its only caller, toUtf8, passes at most
// 0x10FFFF and no surrogate, so four bytes are the most it writes.
void appendUtf8(std::string* out, char32_t code) {
  // Example: U+00E9 is below 0x800, so it becomes 0xC0|3 and 0x80|0x29, that is C3 A9.
  if (code < 0x80) {
    *out += static_cast<char>(code);
  } else if (code < 0x800) {
    *out += static_cast<char>(0xC0 | (code >> 6));
    *out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    *out += static_cast<char>(0xE0 | (code >> 12));
    *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | (code >> 18));
    *out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// Turns the UTF-16 that drivers return into UTF-8. Each high surrogate followed by a low one joins
// into one code point; every other surrogate unit becomes U+FFFD, so the output is always
// well-formed.
std::string toUtf8(std::u16string_view utf16) {
  std::string out;
  // One byte per unit is only a lower bound; longer characters grow the string as they are
  // appended.
  out.reserve(utf16.size());
  for (size_t i = 0; i < utf16.size(); ++i) {
    char32_t code = utf16[i];
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] <= 0xDFFF) {
      // Example: D83C DFAD gives 0x10000 + (0x3C << 10) + 0x3AD = 0x1F3AD, and i skips the low
      // unit just used.
      code = 0x10000 + ((code - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
      ++i;
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      // A low surrogate on its own, or a high one at the end or not followed by a low one, is
      // replaced. The following unit is still decoded by itself.
      code = 0xFFFD;
    }
    appendUtf8(&out, code);
  }
  return out;
}

// The driver gets a pointer into the string's own buffer. The string must stay alive and unresized
// until the driver is done with it; for a bound parameter, that is until the statement has run.
SQLWCHAR* wide(std::u16string& text) { return reinterpret_cast<SQLWCHAR*>(text.data()); }

// ---- Handles and diagnostics -----------------------------------------------

bool succeeded(SQLRETURN code) { return code == SQL_SUCCESS || code == SQL_SUCCESS_WITH_INFO; }

// The diagnostic records of a handle, "[state] text" joined by "; ".
std::string diagnostics(SQLSMALLINT type, SQLHANDLE handle) {
  // Reads records 1, 2, … until SQLGetDiagRecW stops succeeding; after the last record it returns
  // SQL_NO_DATA. An empty result means the handle held no diagnostics, and fail then uses its
  // fallback text.
  std::string message;
  for (SQLSMALLINT record = 1;; ++record) {
    // Room for the five-character SQLSTATE and its terminator.
    std::u16string state(6, u'\0');
    std::u16string text(1024, u'\0');
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    SQLRETURN code = SQLGetDiagRecW(type, handle, record, wide(state), &native, wide(text),
                                    static_cast<SQLSMALLINT>(text.size()), &length);
    // A truncated message shows as SQL_SUCCESS_WITH_INFO with a length at least the buffer's. The
    // same record is then read again into length + 1 characters, the extra one for the terminator.
    if (code == SQL_SUCCESS_WITH_INFO && length >= static_cast<SQLSMALLINT>(text.size())) {
      text.assign(static_cast<size_t>(length) + 1, u'\0');
      code = SQLGetDiagRecW(type, handle, record, wide(state), &native, wide(text),
                            static_cast<SQLSMALLINT>(text.size()), &length);
    }
    if (!succeeded(code)) break;
    // The length is capped at the buffer's size, so an oddly reported length cannot read past the
    // text.
    text.resize(std::min(static_cast<size_t>(length), text.size()));
    // Drops the terminator, leaving the five SQLSTATE characters.
    state.resize(5);
    if (!message.empty()) message += "; ";
    message += '[';
    message += toUtf8(state);
    message += "] ";
    message += toUtf8(text);
  }
  return message;
}

// Owns the environment and connection handles of one connection. OdbcDb and each recordset it
// opens hold shared pointers to it, so the connection lives until the last of them lets go.
struct Environment {
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  // This is set only after SQLDriverConnectW succeeded, so the destructor disconnects only a live
  // connection.
  bool connected = false;
  // True when the driver names its database system ACCESS. It chooses timestamp and exact-numeric
  // binds and leaves date literals in the query.
  bool jet = false;
  // Texts removed by scrubSecrets from every message that fail and badValue throw.
  std::vector<std::string> secrets;
  // The column sizes of each table asked for, read once per connection.
  std::map<std::string, ColumnLimits> limits;

  // The teardown order is fixed: disconnect, free the connection, then free the environment it
  // came from. After a partial setup, only the handles that were allocated are freed.
  ~Environment() {
    if (connected) SQLDisconnect(dbc);
    if (dbc != SQL_NULL_HDBC) SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    if (env != SQL_NULL_HENV) SQLFreeHandle(SQL_HANDLE_ENV, env);
  }

  // The driver's diagnostic records take priority, and `what` is used only when there are none. It
  // always throws.
  [[noreturn]] void fail(SQLSMALLINT type, SQLHANDLE handle, const char* what) const {
    std::string message = diagnostics(type, handle);
    if (message.empty()) message = what;
    throw DbError(scrubSecrets(message, secrets));
  }
};

// Frees its statement on destruction or reset. It cannot be copied, so each statement is freed
// once.
struct StatementHandle {
  SQLHSTMT handle = SQL_NULL_HSTMT;
  StatementHandle() = default;
  StatementHandle(const StatementHandle&) = delete;
  StatementHandle& operator=(const StatementHandle&) = delete;
  ~StatementHandle() { reset(); }
  // Setting the handle back to null makes a second reset, or the destructor after a close, do
  // nothing.
  void reset() {
    if (handle != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, handle);
    handle = SQL_NULL_HSTMT;
  }
};

// On failure the diagnostics are read from the connection, since no statement handle exists to
// hold them.
void allocateStatement(const Environment& environment, StatementHandle* statement) {
  if (!succeeded(SQLAllocHandle(SQL_HANDLE_STMT, environment.dbc, &statement->handle))) {
    environment.fail(SQL_HANDLE_DBC, environment.dbc, "cannot allocate an ODBC statement");
  }
}

// ---- Parameters ------------------------------------------------------------

// One bound parameter's buffers; they must stay put until the statement ran.
struct Parameter {
  // Each parameter uses just the buffer that matches its value's kind. The indicator holds that
  // buffer's byte length, or SQL_NULL_DATA for a null.
  std::u16string text;
  SQLINTEGER number = 0;
  SQL_TIMESTAMP_STRUCT stamp{};
  SQL_NUMERIC_STRUCT numeric{};
  SQLLEN indicator = 0;
};

// A currency value for the Access driver: an exact numeric of precision 19
// and scale 4 into the SQL_NUMERIC type the driver gives its CURRENCY
// columns. The driver has no DECIMAL parameters, a decimal text would be read
// by the machine's regional settings (a French PC writes decimal commas) and
// a double is not exact; the binary struct is neither. The precision and
// scale of an SQL_C_NUMERIC value are those of the parameter's application
// descriptor, whose default scale is 0, so they are set there, the data
// pointer last as it is what binds the record again.
SQLRETURN bindExactNumeric(SQLHSTMT statement, SQLUSMALLINT index, Parameter* parameter, int64_t tenThousandths) {
  // exactNumeric gives the sign, precision, scale and magnitude bytes, which are copied field by
  // field into the SQL_NUMERIC_STRUCT.
  const ExactNumeric value = exactNumeric(tenThousandths);
  parameter->numeric.precision = value.precision;
  parameter->numeric.scale = value.scale;
  parameter->numeric.sign = value.sign;
  // The magnitude is checked at compile time to be exactly as long as val, so the copy fills val
  // with nothing left over.
  static_assert(sizeof(parameter->numeric.val) == std::tuple_size_v<decltype(value.magnitude)>);
  std::copy(value.magnitude.begin(), value.magnitude.end(), parameter->numeric.val);
  parameter->indicator = static_cast<SQLLEN>(sizeof(parameter->numeric));
  // The indicator doubles as the buffer length: the struct's size in bytes.
  SQLRETURN code = SQLBindParameter(statement, index, SQL_PARAM_INPUT, SQL_C_NUMERIC, SQL_NUMERIC, value.precision,
                                    value.scale, &parameter->numeric, parameter->indicator, &parameter->indicator);
  if (!succeeded(code)) return code;
  SQLHDESC descriptor = SQL_NULL_HDESC;
  code = SQLGetStmtAttrW(statement, SQL_ATTR_APP_PARAM_DESC, &descriptor, SQL_IS_POINTER, nullptr);
  if (!succeeded(code)) return code;
  // Descriptor fields take integers through the pointer argument, hence the cast of each number to
  // a pointer.
  const auto number = [](SQLLEN n) { return reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(n)); };
  const SQLSMALLINT record = static_cast<SQLSMALLINT>(index);
  const struct {
    SQLSMALLINT field;
    SQLPOINTER value;
    SQLINTEGER kind;
  } fields[] = {{SQL_DESC_TYPE, number(SQL_C_NUMERIC), SQL_IS_SMALLINT},
                {SQL_DESC_PRECISION, number(value.precision), SQL_IS_SMALLINT},
                {SQL_DESC_SCALE, number(value.scale), SQL_IS_SMALLINT},
                {SQL_DESC_DATA_PTR, &parameter->numeric, SQL_IS_POINTER}};
  // Applied in the array's order, stopping at the first failure. That code goes back to bindValue,
  // which raises the error with the statement's diagnostics.
  for (const auto& field : fields) {
    code = SQLSetDescFieldW(descriptor, record, field.field, field.value, field.kind);
    if (!succeeded(code)) return code;
  }
  return code;
}

// Converts the text into the parameter's own UTF-16 buffer, which must not move before the
// statement runs. The indicator is the byte length, so no terminator is needed: "abc" gives 6.
void bindWideText(const Environment& environment, SQLHSTMT statement, SQLUSMALLINT index, Parameter* parameter,
                  const std::string& utf8, SQLSMALLINT sqlType, SQLULEN size, SQLSMALLINT digits) {
  parameter->text = toUtf16(utf8);
  parameter->indicator = static_cast<SQLLEN>(parameter->text.size() * sizeof(char16_t));
  // A size of 0 means the text's own unit count, never less than 1; an empty string binds with
  // size 1 and indicator 0.
  if (size == 0) size = std::max<SQLULEN>(parameter->text.size(), 1);
  const SQLRETURN code =
      SQLBindParameter(statement, index, SQL_PARAM_INPUT, SQL_C_WCHAR, sqlType, size, digits, wide(parameter->text),
                       parameter->indicator, &parameter->indicator);
  if (!succeeded(code)) environment.fail(SQL_HANDLE_STMT, statement, "cannot bind a parameter");
}

// Counts UTF-16 units, so a character above U+FFFF counts twice. Example: 256 units are bound as
// SQL_WLONGVARCHAR, 255 as SQL_WVARCHAR.
SQLSMALLINT textType(size_t characters) { return characters > 255 ? SQL_WLONGVARCHAR : SQL_WVARCHAR; }

// Chooses the C and SQL types from the value's kind, and for a null from the column's schema type.
// The buffers live in *parameter and must stay put until SQLExecute.
void bindValue(const Environment& environment, SQLHSTMT statement, SQLUSMALLINT index, Parameter* parameter,
               const FieldValue& value, schema::ColumnType type) {
  using schema::ColumnType;
  SQLRETURN code = SQL_SUCCESS;
  // A null carries no data: column size 1, no buffer, and a type from the column. Integer and
  // yes/no columns get SQL_INTEGER, dates on Jet get timestamps, and anything else gets wide text.
  if (isNull(value)) {
    parameter->indicator = SQL_NULL_DATA;
    SQLSMALLINT sqlType = SQL_WVARCHAR;
    SQLSMALLINT cType = SQL_C_WCHAR;
    if (type == ColumnType::kInt32 || type == ColumnType::kYesNo) {
      sqlType = SQL_INTEGER;
      cType = SQL_C_SLONG;
    } else if (type == ColumnType::kDate && environment.jet) {
      sqlType = SQL_TYPE_TIMESTAMP;
      cType = SQL_C_TYPE_TIMESTAMP;
    }
    code = SQLBindParameter(statement, index, SQL_PARAM_INPUT, cType, sqlType, 1, 0, nullptr, 0,
                            &parameter->indicator);
  } else if (std::holds_alternative<int32_t>(value) || std::holds_alternative<YesNo>(value)) {
    const auto* number = std::get_if<int32_t>(&value);
    const auto* flag = std::get_if<YesNo>(&value);
    // A YesNo binds as -1 for yes and 0 for no. An int32 bound into a yes/no column is normalised
    // the same way (5 becomes -1), but into an integer column it stays 5.
    parameter->number = number ? *number : (flag->value ? -1 : 0);
    if (type == ColumnType::kYesNo && parameter->number != 0) parameter->number = -1;
    parameter->indicator = 0;
    code = SQLBindParameter(statement, index, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &parameter->number, 0,
                            &parameter->indicator);
  } else if (const auto* text = std::get_if<std::string>(&value)) {
    // The text is converted once here to count units for textType, and again in bindWideText for
    // the buffer.
    bindWideText(environment, statement, index, parameter, *text, textType(toUtf16(*text).size()), 0, 0);
    return;
  } else if (const auto* date = std::get_if<OleDate>(&value)) {
    if (!environment.jet) {
      // Drivers without a date type of their own (SQLite) keep the text
      // that the table is defined to hold.
      std::string stamp;
      // A date that dateText cannot write stops the insert with a DbError before anything reaches
      // the driver.
      if (!dateText(*date, &stamp)) throw DbError("Data type conversion error: a date outside the calendar");
      bindWideText(environment, statement, index, parameter, stamp, SQL_WVARCHAR, 0, 0);
      return;
    }
    // Jet path: the OLE date is split into calendar fields, and a value outside the calendar is
    // refused the same way.
    CalendarFields fields;
    if (!valueToFields(date->value, &fields)) {
      throw DbError("Data type conversion error: a date outside the calendar");
    }
    parameter->stamp.year = static_cast<SQLSMALLINT>(fields.year);
    parameter->stamp.month = fields.month;
    parameter->stamp.day = fields.day;
    parameter->stamp.hour = fields.hour;
    parameter->stamp.minute = fields.minute;
    parameter->stamp.second = fields.second;
    // The fraction is always 0, so parts of a second are not sent.
    parameter->stamp.fraction = 0;
    parameter->indicator = static_cast<SQLLEN>(sizeof(parameter->stamp));
    // Column size 19 is the length of "YYYY-MM-DD hh:mm:ss", with 0 fractional digits.
    code = SQLBindParameter(statement, index, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 19, 0,
                            &parameter->stamp, parameter->indicator, &parameter->indicator);
  } else if (const auto* money = std::get_if<Currency>(&value)) {
    // On Jet the amount goes through bindExactNumeric; a failure there comes back as a code and is
    // reported after the branches.
    if (environment.jet) {
      code = bindExactNumeric(statement, index, parameter, money->tenThousandths);
    } else {
      // Other drivers (SQLite's has no SQL_C_NUMERIC) take the exact
      // decimal text, always written with a point.
      bindWideText(environment, statement, index, parameter, currencyText(money->tenThousandths), SQL_NUMERIC,
                   19, 4);
      return;
    }
  }
  // Reached after the null, integer, Jet date and Jet currency binds. The text paths return early
  // because bindWideText reports its own failure.
  if (!succeeded(code)) environment.fail(SQL_HANDLE_STMT, statement, "cannot bind a parameter");
}

// ---- Reading ---------------------------------------------------------------

// The whole text of a column, read in pieces.
bool readWide(const Environment& environment, SQLHSTMT statement, SQLUSMALLINT column, std::u16string* text) {
  // Reads with repeated SQLGetData calls into a 2048-unit buffer. It returns false for NULL and
  // true with the whole text otherwise. SQL_NO_DATA, meaning the column is already read to its
  // end, also ends the loop.
  text->clear();
  std::u16string buffer(2048, u'\0');
  // The buffer length is given in bytes. A piece that does not fit comes back as 2047 units plus a
  // terminator.
  const SQLLEN bufferBytes = static_cast<SQLLEN>(buffer.size() * sizeof(char16_t));
  for (;;) {
    SQLLEN indicator = 0;
    const SQLRETURN code = SQLGetData(statement, column, SQL_C_WCHAR, wide(buffer), bufferBytes, &indicator);
    if (code == SQL_NO_DATA) return true;
    if (!succeeded(code)) environment.fail(SQL_HANDLE_STMT, statement, "cannot read a column");
    if (indicator == SQL_NULL_DATA) return false;
    // The default covers a truncated piece: the buffer is full except for its terminator.
    size_t units = buffer.size() - 1;
    // When the indicator gives a total that fits, it is this piece's exact byte length; for
    // example, 10 bytes gives 5 units.
    if (indicator != SQL_NO_TOTAL && indicator < bufferBytes) {
      units = static_cast<size_t>(indicator) / sizeof(char16_t);
    } else if (code == SQL_SUCCESS) {
      // When the driver reports no total on a final piece, the terminator marks where it ends.
      units = std::u16string_view(buffer.data()).size();  // the last piece, of unknown length
    }
    text->append(buffer.data(), units);
    // SQL_SUCCESS means nothing of the column remains to be read.
    if (code == SQL_SUCCESS) return true;
    // With information but not truncated (01004): the piece was the last.
    if (indicator != SQL_NO_TOTAL && indicator < bufferBytes) return true;
  }
}

// Names the column and shows the text read, with the secrets scrubbed out like every other error.
// It always throws.
[[noreturn]] void badValue(const Environment& environment, std::string_view column, const char* what,
                           const std::string& text) {
  throw DbError(scrubSecrets(format("Data type conversion error: column '%.*s' holds %s '%s'",
                                    static_cast<int>(column.size()), column.data(), what, text.c_str()),
                             environment.secrets));
}

// Reads one column according to its schema type; NULL becomes monostate. The Access driver needs
// columns read in ascending order, which fetch follows.
FieldValue readColumn(const Environment& environment, SQLHSTMT statement, SQLUSMALLINT column,
                      schema::ColumnType type, std::string_view name) {
  using schema::ColumnType;
  switch (type) {
    case ColumnType::kText: {
      std::u16string text;
      if (!readWide(environment, statement, column, &text)) return std::monostate{};
      return toUtf8(text);
    }
    case ColumnType::kInt32:
    case ColumnType::kYesNo: {
      SQLINTEGER number = 0;
      SQLLEN indicator = 0;
      // For a fixed-size C type the buffer length is ignored, so 0 is passed.
      const SQLRETURN code = SQLGetData(statement, column, SQL_C_SLONG, &number, 0, &indicator);
      if (!succeeded(code)) environment.fail(SQL_HANDLE_STMT, statement, "cannot read a column");
      if (indicator == SQL_NULL_DATA) return std::monostate{};
      // Any non-zero value is yes, so -1 and 1 both read as true.
      if (type == ColumnType::kYesNo) return YesNo{number != 0};
      return static_cast<int32_t>(number);
    }
    case ColumnType::kCurrency: {
      // Read as decimal text and parsed digit by digit: exact.
      std::u16string text;
      if (!readWide(environment, statement, column, &text)) return std::monostate{};
      // parseCurrencyText turns the decimal text into an int64 of ten-thousandths. Text it cannot
      // parse becomes a DbError naming the column.
      int64_t tenThousandths;
      const std::string utf8 = toUtf8(text);
      if (!parseCurrencyText(utf8, &tenThousandths)) badValue(environment, name, "no currency value", utf8);
      return Currency{tenThousandths};
    }
    case ColumnType::kDate: {
      SQL_TIMESTAMP_STRUCT stamp{};
      SQLLEN indicator = 0;
      const SQLRETURN code =
          SQLGetData(statement, column, SQL_C_TYPE_TIMESTAMP, &stamp, sizeof(stamp), &indicator);
      if (!succeeded(code)) environment.fail(SQL_HANDLE_STMT, statement, "cannot read a column");
      if (indicator == SQL_NULL_DATA) return std::monostate{};
      CalendarFields fields;
      fields.year = static_cast<uint16_t>(stamp.year);
      fields.month = stamp.month;
      fields.day = stamp.day;
      fields.hour = stamp.hour;
      fields.minute = stamp.minute;
      fields.second = stamp.second;
      // fromCalendar checks that the fields form a sound date. One that does not raises an error
      // showing the fields exactly as the driver gave them.
      const CalendarConversion conversion = fromCalendar(fields);
      if (!conversion.sound) {
        badValue(environment, name, "no date",
                 format("%04d-%02u-%02u %02u:%02u:%02u", stamp.year, unsigned{stamp.month}, unsigned{stamp.day},
                        unsigned{stamp.hour}, unsigned{stamp.minute}, unsigned{stamp.second}));
      }
      return OleDate{conversion.value, true};
    }
  }
  // Reached only for a type that matches none of the switch's cases.
  return std::monostate{};
}

// ---- Result sets -----------------------------------------------------------

class OdbcRecordset : public Recordset {
 public:
  // The recordset keeps its own share of the connection and the table name that readType and
  // insertStatement use.
  OdbcRecordset(std::shared_ptr<Environment> environment, std::string table)
      : environment_(std::move(environment)), table_(std::move(table)) {}
  ~OdbcRecordset() override { release(); }

  // Runs the query with its date parameters and fetches the first row.
  void open(const std::string& query, const std::vector<std::string>& dates) {
    const Environment& environment = *environment_;
    allocateStatement(environment, &statement_);
    // The dates become parameters 1…n in the order rewriteDateLiterals collected them. Their
    // buffers live in `parameters` until SQLExecDirectW has run the query.
    std::vector<Parameter> parameters(dates.size());
    for (size_t i = 0; i < dates.size(); ++i) {
      bindWideText(environment, statement_.handle, static_cast<SQLUSMALLINT>(i + 1), &parameters[i], dates[i],
                   SQL_WVARCHAR, 0, 0);
    }
    std::u16string text = toUtf16(query);
    const SQLRETURN code = SQLExecDirectW(statement_.handle, wide(text), static_cast<SQLINTEGER>(text.size()));
    if (!succeeded(code)) environment.fail(SQL_HANDLE_STMT, statement_.handle, "cannot run the query");
    SQLSMALLINT count = 0;
    if (!succeeded(SQLNumResultCols(statement_.handle, &count))) {
      environment.fail(SQL_HANDLE_STMT, statement_.handle, "cannot describe the result set");
    }
    for (SQLSMALLINT i = 1; i <= count; ++i) {
      std::u16string name(256, u'\0');
      SQLSMALLINT length = 0, dataType = 0, digits = 0, nullable = 0;
      SQLULEN size = 0;
      if (!succeeded(SQLDescribeColW(statement_.handle, static_cast<SQLUSMALLINT>(i), wide(name),
                                     static_cast<SQLSMALLINT>(name.size()), &length, &dataType, &size, &digits,
                                     &nullable))) {
        environment.fail(SQL_HANDLE_STMT, statement_.handle, "cannot describe the result set");
      }
      // The length is capped below the buffer so a long name cannot take in the terminator.
      name.resize(std::min(static_cast<size_t>(length), name.size() - 1));
      // Names are keyed in lower ASCII so that getField finds "Nom" and "NOM" alike. With
      // duplicate names, emplace keeps the first index.
      const std::string key = lowerAscii(toUtf8(name));
      names_.push_back(key);
      columns_.emplace(key, static_cast<size_t>(i - 1));
      // readType gives each column's schema type from the table and column name, which decides how
      // readColumn reads it.
      types_.push_back(readType(table_, key));
    }
    // Leaves the first row in row_, or eof_ set when there is none.
    fetch();
  }

  bool isEOF() override {
    // isEOF only needs an open statement, while moveNext and getField also need a current row.
    requireOpen();
    return eof_;
  }

  void moveNext() override {
    requireRow();
    fetch();
  }

  FieldValue getField(std::string_view column) override {
    requireRow();
    // getField returns a copy from row_, which fetch read in full, so columns can be asked for in
    // any order and as often as needed.
    const auto it = columns_.find(lowerAscii(column));
    if (it == columns_.end()) {
      throw DbError(format("Item not found in this collection: no column '%.*s' in the result set",
                           static_cast<int>(column.size()), column.data()));
    }
    return row_[it->second];
  }

  void addNew() override {
    // addNew starts a fresh row for this recordset's table, and setField fills it until update
    // inserts it.
    requireOpen();
    beginRow(&newRow_, table_);
  }

  void setField(std::string_view column, const FieldValue& value) override {
    requireOpen();
    setRowField(&newRow_, column, value);
  }

  void update() override {
    requireOpen();
    if (!newRow_.begun) throw DbError("Update or CancelUpdate without AddNew: no new row is begun");
    // An open cursor may hold the driver's read lock on the table while the
    // row asks for the write lock; the read ends first.
    endRead();
    const Environment& environment = *environment_;
    // The insert runs on a statement of its own, freed when update returns or throws.
    StatementHandle insert;
    allocateStatement(environment, &insert);
    std::u16string text = toUtf16(insertStatement(newRow_));
    if (!succeeded(SQLPrepareW(insert.handle, wide(text), static_cast<SQLINTEGER>(text.size())))) {
      environment.fail(SQL_HANDLE_STMT, insert.handle, "cannot prepare the new row");
    }
    // The vector is sized once and never resized, so the buffers bound for each value stay where
    // they are until SQLExecute.
    std::vector<Parameter> parameters(newRow_.values.size());
    for (size_t i = 0; i < newRow_.values.size(); ++i) {
      bindValue(environment, insert.handle, static_cast<SQLUSMALLINT>(i + 1), &parameters[i],
                newRow_.values[i].second, newRow_.types[i]);
    }
    const SQLRETURN code = SQLExecute(insert.handle);
    if (!succeeded(code)) environment.fail(SQL_HANDLE_STMT, insert.handle, "cannot store the new row");
    // Cleared only after a successful insert; when fail throws, the begun row and its values
    // remain.
    newRow_ = NewRow{};
  }

  // Frees the statement and drops this share of the connection. After that, every method except
  // close throws through requireOpen.
  void close() override { release(); }

 private:
  // Reads the whole row, left to right, as the Access driver requires.
  void fetch() {
    // Each row is read in full right after SQLFetch, before the next row is fetched.
    const SQLRETURN code = SQLFetch(statement_.handle);
    // Past the last row, eof_ stays set, and moveNext then throws "No current record".
    if (code == SQL_NO_DATA) {
      // Ends the read at once, releasing the driver's hold on the table.
      endRead();
      return;
    }
    if (!succeeded(code)) environment_->fail(SQL_HANDLE_STMT, statement_.handle, "cannot fetch a row");
    row_.clear();
    // Columns are 1-based for the driver and 0-based in row_.
    for (size_t i = 0; i < types_.size(); ++i) {
      row_.push_back(readColumn(*environment_, statement_.handle, static_cast<SQLUSMALLINT>(i + 1), types_[i],
                                names_[i]));
    }
  }

  void endRead() {
    // Does nothing once the read has ended. update also sets eof_ through it, so after an insert
    // the recordset gives no further rows.
    if (eof_) return;
    eof_ = true;
    row_.clear();
    // SQL_CLOSE closes only the cursor. The statement handle remains, so requireOpen still passes
    // and addNew and update keep working.
    SQLFreeStmt(statement_.handle, SQL_CLOSE);
  }

  void requireOpen() const {
    if (statement_.handle == SQL_NULL_HSTMT) {
      throw DbError("Operation is not allowed when the result set is closed");
    }
  }
  void requireRow() const {
    requireOpen();
    if (eof_) throw DbError("No current record");
  }

  void release() {
    // The statement is freed before the connection share is dropped, the same order as the member
    // destruction.
    statement_.reset();
    environment_.reset();
    newRow_ = NewRow{};
  }

  // Declared first so that the statement is freed before the connection.
  std::shared_ptr<Environment> environment_;
  StatementHandle statement_;
  std::string table_;
  std::vector<std::string> names_;
  // Maps a lower-cased column name to its 0-based index in row_ and types_.
  std::unordered_map<std::string, size_t> columns_;
  std::vector<schema::ColumnType> types_;
  std::vector<FieldValue> row_;
  // Set when the rows run out, and also when update ends the read.
  bool eof_ = false;
  NewRow newRow_;
};

class OdbcDb : public BoxOfficeDb {
 public:
  // Holds a share of the connection; recordsets it opens take shares of their own.
  OdbcDb(std::shared_ptr<Environment> environment, std::string description)
      : environment_(std::move(environment)), description_(std::move(description)) {}

  std::unique_ptr<Recordset> openDynaset(const std::string& query) override {
    if (!environment_) throw DbError("Operation is not allowed when the database is closed");
    // Jet reads its own date literal; other drivers get the date as a bound
    // text. Either way the literal must be a well-formed date.
    std::vector<std::string> dates;
    // For Jet no list is passed, so the literals stay in the query text. For other drivers the
    // dates are collected into `dates` to be bound as text.
    const std::string sql = rewriteDateLiterals(query, environment_->jet ? nullptr : &dates);
    // queryTable names the table whose column types and inserts the recordset uses.
    auto recordset = std::make_unique<OdbcRecordset>(environment_, queryTable(sql));
    recordset->open(sql, dates);
    return recordset;
  }

  ColumnLimits columnLimits(const std::string& table) override {
    if (!environment_) throw DbError("Operation is not allowed when the database is closed");
    const std::string key = lowerAscii(table);
    // Cached per lower-cased table name for as long as the connection lives, so "Seances" and
    // "SEANCES" share one catalog read.
    auto it = environment_->limits.find(key);
    if (it == environment_->limits.end()) it = environment_->limits.emplace(key, readLimits(table)).first;
    return it->second;
  }

  // Drops only this object's share. Recordsets still open keep the connection until they close
  // too.
  void close() override { environment_.reset(); }

  std::string description() const override { return description_; }

 private:
  // The catalog's description of the table's columns (SQLColumns): the size
  // of a character column is the most characters it holds; a long text
  // (memo) column and every other type hold any text.
  ColumnLimits readLimits(const std::string& table) {
    const Environment& environment = *environment_;
    StatementHandle statement;
    allocateStatement(environment, &statement);
    std::u16string tableName = toUtf16(table);
    // Only the table name is given, so catalog and schema are not restricted.
    if (!succeeded(SQLColumnsW(statement.handle, nullptr, 0, nullptr, 0, wide(tableName),
                               static_cast<SQLSMALLINT>(tableName.size()), nullptr, 0))) {
      environment.fail(SQL_HANDLE_STMT, statement.handle, "cannot read the columns of the table");
    }
    ColumnLimits limits;
    // Set even when the catalog lists no columns for the table, giving empty limits.
    limits.declared = true;
    for (;;) {
      const SQLRETURN code = SQLFetch(statement.handle);
      if (code == SQL_NO_DATA) break;
      if (!succeeded(code)) environment.fail(SQL_HANDLE_STMT, statement.handle, "cannot read the columns of the table");
      // COLUMN_NAME, DATA_TYPE and COLUMN_SIZE, read left to right.
      std::u16string column;
      // In the SQLColumns result, column 4 is COLUMN_NAME, 5 is DATA_TYPE and 7 is COLUMN_SIZE;
      // SQLGetData reads them in that ascending order. A row with a NULL name is skipped.
      if (!readWide(environment, statement.handle, 4, &column)) continue;
      SQLSMALLINT type = 0;
      SQLINTEGER size = 0;
      SQLLEN typeIndicator = 0, sizeIndicator = 0;
      if (!succeeded(SQLGetData(statement.handle, 5, SQL_C_SSHORT, &type, 0, &typeIndicator)) ||
          !succeeded(SQLGetData(statement.handle, 7, SQL_C_SLONG, &size, 0, &sizeIndicator))) {
        environment.fail(SQL_HANDLE_STMT, statement.handle, "cannot read the columns of the table");
      }
      const std::string columnName = lowerAscii(toUtf8(column));
      limits.columns.insert(columnName);
      // Only fixed and variable character types have a limit. Long text and every other type stay
      // absent from textCharacters.
      const bool limited = type == SQL_CHAR || type == SQL_VARCHAR || type == SQL_WCHAR || type == SQL_WVARCHAR;
      // Example: a VARCHAR(50) column "Nom" gives textCharacters["nom"] = 50. A NULL or zero size
      // leaves the column without a limit.
      if (limited && typeIndicator != SQL_NULL_DATA && sizeIndicator != SQL_NULL_DATA && size > 0) {
        limits.textCharacters[columnName] = static_cast<size_t>(size);
      }
    }
    return limits;
  }

  std::shared_ptr<Environment> environment_;
  std::string description_;
};

}  // namespace

std::unique_ptr<BoxOfficeDb> openOdbc(const std::string& connection, bool readOnly, std::vector<std::string> secrets,
                                      std::string description) {
  // The steps run in a fixed order: environment, ODBC 3 behaviour, connection handle, access mode,
  // connect, then the driver's database name. A throw at any step frees what exists through the
  // Environment destructor.
  auto environment = std::make_shared<Environment>();
  environment->secrets = std::move(secrets);
  if (!succeeded(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment->env))) {
    throw DbError("cannot allocate the ODBC environment");
  }
  // The ODBC version must be set on the environment before a connection handle can be allocated
  // from it.
  if (!succeeded(SQLSetEnvAttr(environment->env, SQL_ATTR_ODBC_VERSION,
                               reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(SQL_OV_ODBC3)), 0))) {
    environment->fail(SQL_HANDLE_ENV, environment->env, "cannot set the ODBC version");
  }
  if (!succeeded(SQLAllocHandle(SQL_HANDLE_DBC, environment->env, &environment->dbc))) {
    environment->fail(SQL_HANDLE_ENV, environment->env, "cannot allocate an ODBC connection");
  }
  if (readOnly) {
    // Read-only is only a request: the result is not checked, so a driver that ignores it still
    // connects.
    SQLSetConnectAttrW(environment->dbc, SQL_ATTR_ACCESS_MODE,
                       reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(SQL_MODE_READ_ONLY)), 0);
  }
  std::u16string text = toUtf16(connection);
  const SQLRETURN code = SQLDriverConnectW(environment->dbc, nullptr, wide(text), static_cast<SQLSMALLINT>(text.size()),
                                           nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
  // The connection string holds the password: it is never kept longer than
  // needed nor put into a message.
  std::fill(text.begin(), text.end(), u'\0');
  // The copy was zeroed before this check, so a failed connect has already wiped it.
  if (!succeeded(code)) environment->fail(SQL_HANDLE_DBC, environment->dbc, "cannot connect to the ODBC data source");
  environment->connected = true;

  std::u16string dbms(128, u'\0');
  SQLSMALLINT length = 0;
  // SQLGetInfoW takes and returns byte lengths here, unlike the character counts of SQLGetDiagRecW
  // and SQLDescribeColW.
  if (!succeeded(SQLGetInfoW(environment->dbc, SQL_DBMS_NAME, wide(dbms),
                             static_cast<SQLSMALLINT>(dbms.size() * sizeof(char16_t)), &length))) {
    environment->fail(SQL_HANDLE_DBC, environment->dbc, "cannot ask the driver its database system");
  }
  // Example: "ACCESS" is reported as 12 bytes, which is 6 units. The cap of 127 units keeps the
  // terminator out.
  dbms.resize(std::min(static_cast<size_t>(length) / sizeof(char16_t), dbms.size() - 1));
  // The whole name must match, ignoring ASCII case.
  environment->jet = equalIgnoringAsciiCase(toUtf8(dbms), "ACCESS");
  return std::make_unique<OdbcDb>(std::move(environment), std::move(description));
}

}  // namespace orbiloge::db

namespace orbiloge {

std::vector<std::string> installedOdbcDrivers() {
  // Lists the driver names the driver manager knows. A failed environment setup gives an empty
  // list rather than an exception.
  std::vector<std::string> drivers;
  // Used only so its destructor frees the environment handle; no connection is made, so dbc stays
  // null.
  db::Environment environment;
  if (!db::succeeded(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment.env)) ||
      !db::succeeded(SQLSetEnvAttr(environment.env, SQL_ATTR_ODBC_VERSION,
                                   reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(SQL_OV_ODBC3)), 0))) {
    return drivers;
  }
  std::u16string name(256, u'\0');
  std::u16string attributes(1024, u'\0');
  // Starts at the first driver and continues with SQL_FETCH_NEXT once an entry has been read.
  SQLUSMALLINT direction = SQL_FETCH_FIRST;
  for (;;) {
    SQLSMALLINT nameLength = 0, attributesLength = 0;
    SQLRETURN code = SQLDriversW(environment.env, direction, db::wide(name), static_cast<SQLSMALLINT>(name.size()),
                                 &nameLength, db::wide(attributes), static_cast<SQLSMALLINT>(attributes.size()),
                                 &attributesLength);
    // A driver attribute list longer than its buffer is not retried: only a truncated name
    // restarts the list.
    if (code == SQL_SUCCESS_WITH_INFO && nameLength >= static_cast<SQLSMALLINT>(name.size())) {
      // A name longer than the buffer: the list is read again from its
      // start with room for it, as an entry cannot be fetched twice.
      name.assign(static_cast<size_t>(nameLength) + 1, u'\0');
      drivers.clear();
      direction = SQL_FETCH_FIRST;
      continue;
    }
    // SQL_NO_DATA after the last driver ends the loop, and so does any error, keeping the names
    // read so far.
    if (!db::succeeded(code)) break;
    // nameLength counts characters and is capped below the buffer's size, so the terminator is
    // never included.
    drivers.push_back(db::toUtf8(std::u16string_view(name.data(), std::min<size_t>(nameLength, name.size() - 1))));
    direction = SQL_FETCH_NEXT;
  }
  return drivers;
}

}  // namespace orbiloge
