// The ODBC engine's values: each field value bound as a parameter in the form
// the driver takes (the Access driver's own date and exact numeric types, or
// texts for drivers without them), and column data read back as field values.
#include <algorithm>

#include "platform/db/odbc_support.h"
#include "platform/text.h"
#include "platform/value_text.h"

namespace orbiloge::db {

namespace {

// A currency value for the Access driver: an exact numeric of precision 19
// and scale 4 into the SQL_NUMERIC type the driver gives its CURRENCY
// columns. The driver has no DECIMAL parameters, a decimal text would be read
// by the machine's regional settings (a French PC writes decimal commas) and
// a double is not exact; the binary struct is neither. The precision and
// scale of an SQL_C_NUMERIC value are those of the parameter's application
// descriptor, whose default scale is 0, so they are set there, the data
// pointer last as it is what binds the record again.
SQLRETURN bindExactNumeric(SQLHSTMT statement, SQLUSMALLINT index, Parameter* parameter,
                           int64_t tenThousandths) {
  const ExactNumeric value = exactNumeric(tenThousandths);
  parameter->numeric.precision = value.precision;
  parameter->numeric.scale = value.scale;
  parameter->numeric.sign = value.sign;
  static_assert(sizeof(parameter->numeric.val) == std::tuple_size_v<decltype(value.magnitude)>);
  std::copy(value.magnitude.begin(), value.magnitude.end(), parameter->numeric.val);
  parameter->indicator = static_cast<SQLLEN>(sizeof(parameter->numeric));
  SQLRETURN code = SQLBindParameter(statement, index, SQL_PARAM_INPUT, SQL_C_NUMERIC, SQL_NUMERIC,
                                    value.precision, value.scale, &parameter->numeric,
                                    parameter->indicator, &parameter->indicator);
  if (!succeeded(code)) return code;
  SQLHDESC descriptor = SQL_NULL_HDESC;
  code = SQLGetStmtAttrW(statement, SQL_ATTR_APP_PARAM_DESC, &descriptor, SQL_IS_POINTER, nullptr);
  if (!succeeded(code)) return code;
  const auto number = [](SQLLEN n) {
    return reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(n));
  };
  const SQLSMALLINT record = static_cast<SQLSMALLINT>(index);
  const struct {
    SQLSMALLINT field;
    SQLPOINTER value;
    SQLINTEGER kind;
  } fields[] = {{SQL_DESC_TYPE, number(SQL_C_NUMERIC), SQL_IS_SMALLINT},
                {SQL_DESC_PRECISION, number(value.precision), SQL_IS_SMALLINT},
                {SQL_DESC_SCALE, number(value.scale), SQL_IS_SMALLINT},
                {SQL_DESC_DATA_PTR, &parameter->numeric, SQL_IS_POINTER}};
  for (const auto& field : fields) {
    code = SQLSetDescFieldW(descriptor, record, field.field, field.value, field.kind);
    if (!succeeded(code)) return code;
  }
  return code;
}

SQLSMALLINT textType(size_t characters) {
  return characters > 255 ? SQL_WLONGVARCHAR : SQL_WVARCHAR;
}

constexpr char kOutsideCalendar[] = "Data type conversion error: a date outside the calendar";

// A null of the column's type: the Access driver wants the type a column
// holds even for a null.
SQLRETURN bindNull(const Environment& environment, SQLHSTMT statement, SQLUSMALLINT index,
                   Parameter* parameter, schema::ColumnType type) {
  using schema::ColumnType;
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
  return SQLBindParameter(statement, index, SQL_PARAM_INPUT, cType, sqlType, 1, 0, nullptr, 0,
                          &parameter->indicator);
}

// A 32-bit integer or a yes/no; a yes is stored as -1, as Access stores it.
SQLRETURN bindNumber(SQLHSTMT statement, SQLUSMALLINT index, Parameter* parameter,
                     const FieldValue& value, schema::ColumnType type) {
  const auto* number = std::get_if<int32_t>(&value);
  const auto* flag = std::get_if<YesNo>(&value);
  parameter->number = number ? *number : (flag->value ? -1 : 0);
  if (type == schema::ColumnType::kYesNo && parameter->number != 0) parameter->number = -1;
  parameter->indicator = 0;
  return SQLBindParameter(statement, index, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0,
                          &parameter->number, 0, &parameter->indicator);
}

// A date as the Access driver's timestamp.
SQLRETURN bindTimestamp(SQLHSTMT statement, SQLUSMALLINT index, Parameter* parameter,
                        OleDate date) {
  CalendarFields fields;
  if (!valueToFields(date.value, &fields)) throw DbError(kOutsideCalendar);
  parameter->stamp.year = static_cast<SQLSMALLINT>(fields.year);
  parameter->stamp.month = fields.month;
  parameter->stamp.day = fields.day;
  parameter->stamp.hour = fields.hour;
  parameter->stamp.minute = fields.minute;
  parameter->stamp.second = fields.second;
  parameter->stamp.fraction = 0;
  parameter->indicator = static_cast<SQLLEN>(sizeof(parameter->stamp));
  return SQLBindParameter(statement, index, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP,
                          SQL_TYPE_TIMESTAMP, 19, 0, &parameter->stamp, parameter->indicator,
                          &parameter->indicator);
}

}  // namespace

void bindWideText(const Environment& environment, SQLHSTMT statement, SQLUSMALLINT index,
                  Parameter* parameter, const std::string& utf8, SQLSMALLINT sqlType, SQLULEN size,
                  SQLSMALLINT digits) {
  parameter->text = utf16FromUtf8(utf8);
  parameter->indicator = static_cast<SQLLEN>(parameter->text.size() * sizeof(char16_t));
  if (size == 0) size = std::max<SQLULEN>(parameter->text.size(), 1);
  const SQLRETURN code =
      SQLBindParameter(statement, index, SQL_PARAM_INPUT, SQL_C_WCHAR, sqlType, size, digits,
                       wide(parameter->text), parameter->indicator, &parameter->indicator);
  if (!succeeded(code)) environment.fail(SQL_HANDLE_STMT, statement, "cannot bind a parameter");
}

void bindValue(const Environment& environment, SQLHSTMT statement, SQLUSMALLINT index,
               Parameter* parameter, const FieldValue& value, schema::ColumnType type) {
  SQLRETURN code = SQL_SUCCESS;
  if (isNull(value)) {
    code = bindNull(environment, statement, index, parameter, type);
  } else if (std::holds_alternative<int32_t>(value) || std::holds_alternative<YesNo>(value)) {
    code = bindNumber(statement, index, parameter, value, type);
  } else if (const auto* text = std::get_if<std::string>(&value)) {
    bindWideText(environment, statement, index, parameter, *text,
                 textType(utf16FromUtf8(*text).size()), 0, 0);
    return;
  } else if (const auto* date = std::get_if<OleDate>(&value)) {
    if (environment.jet) {
      code = bindTimestamp(statement, index, parameter, *date);
    } else {
      // Drivers without a date type of their own (SQLite) keep the text
      // that the table is defined to hold.
      std::string stamp;
      if (!dateText(*date, &stamp)) throw DbError(kOutsideCalendar);
      bindWideText(environment, statement, index, parameter, stamp, SQL_WVARCHAR, 0, 0);
      return;
    }
  } else if (const auto* money = std::get_if<Currency>(&value)) {
    if (environment.jet) {
      code = bindExactNumeric(statement, index, parameter, money->tenThousandths);
    } else {
      // Other drivers (SQLite's has no SQL_C_NUMERIC) take the exact
      // decimal text, always written with a point.
      bindWideText(environment, statement, index, parameter, currencyText(money->tenThousandths),
                   SQL_NUMERIC, 19, 4);
      return;
    }
  }
  if (!succeeded(code)) environment.fail(SQL_HANDLE_STMT, statement, "cannot bind a parameter");
}

// The whole text of a column, read in pieces.
bool readWide(const Environment& environment, SQLHSTMT statement, SQLUSMALLINT column,
              std::u16string* text) {
  text->clear();
  std::u16string buffer(2048, u'\0');
  const SQLLEN bufferBytes = static_cast<SQLLEN>(buffer.size() * sizeof(char16_t));
  for (;;) {
    SQLLEN indicator = 0;
    const SQLRETURN code =
        SQLGetData(statement, column, SQL_C_WCHAR, wide(buffer), bufferBytes, &indicator);
    if (code == SQL_NO_DATA) return true;
    if (!succeeded(code)) environment.fail(SQL_HANDLE_STMT, statement, "cannot read a column");
    if (indicator == SQL_NULL_DATA) return false;
    size_t units = buffer.size() - 1;
    if (indicator != SQL_NO_TOTAL && indicator < bufferBytes) {
      units = static_cast<size_t>(indicator) / sizeof(char16_t);
    } else if (code == SQL_SUCCESS) {
      units = std::u16string_view(buffer.data()).size();  // the last piece, of unknown length
    }
    text->append(buffer.data(), units);
    if (code == SQL_SUCCESS) return true;
    // With information but not truncated (01004): the piece was the last.
    if (indicator != SQL_NO_TOTAL && indicator < bufferBytes) return true;
  }
}

namespace {

[[noreturn]] void badValue(const Environment& environment, std::string_view column,
                           const char* what, const std::string& text) {
  throw DbError(environment.withoutSecrets(
      format("Data type conversion error: column '%.*s' holds %s '%s'",
             static_cast<int>(column.size()), column.data(), what, text.c_str())));
}

// A 32-bit integer, or a yes/no when `yesNo` (any non-zero value is yes).
FieldValue readNumber(const Environment& environment, SQLHSTMT statement, SQLUSMALLINT column,
                      bool yesNo) {
  SQLINTEGER number = 0;
  SQLLEN indicator = 0;
  const SQLRETURN code = SQLGetData(statement, column, SQL_C_SLONG, &number, 0, &indicator);
  if (!succeeded(code)) environment.fail(SQL_HANDLE_STMT, statement, "cannot read a column");
  if (indicator == SQL_NULL_DATA) return std::monostate{};
  if (yesNo) return YesNo{number != 0};
  return static_cast<int32_t>(number);
}

FieldValue readDate(const Environment& environment, SQLHSTMT statement, SQLUSMALLINT column,
                    std::string_view name) {
  SQL_TIMESTAMP_STRUCT stamp{};
  SQLLEN indicator = 0;
  const SQLRETURN code =
      SQLGetData(statement, column, SQL_C_TYPE_TIMESTAMP, &stamp, sizeof(stamp), &indicator);
  if (!succeeded(code)) environment.fail(SQL_HANDLE_STMT, statement, "cannot read a column");
  if (indicator == SQL_NULL_DATA) return std::monostate{};
  double value;
  if (!calendarValue(static_cast<uint16_t>(stamp.year), stamp.month, stamp.day, stamp.hour,
                     stamp.minute, stamp.second, &value)) {
    badValue(environment, name, "no date",
             format("%04d-%02u-%02u %02u:%02u:%02u", stamp.year, unsigned{stamp.month},
                    unsigned{stamp.day}, unsigned{stamp.hour}, unsigned{stamp.minute},
                    unsigned{stamp.second}));
  }
  return OleDate{value, true};
}

}  // namespace

FieldValue readableCurrency(const Environment& environment, FieldValue value,
                            std::string_view name) {
  if (const auto* text = std::get_if<std::string>(&value))
    badValue(environment, name, "no currency value", *text);
  return value;
}

FieldValue readColumn(const Environment& environment, SQLHSTMT statement, SQLUSMALLINT column,
                      schema::ColumnType type, std::string_view name) {
  using schema::ColumnType;
  switch (type) {
    case ColumnType::kText: {
      std::u16string text;
      if (!readWide(environment, statement, column, &text)) return std::monostate{};
      return utf8FromUtf16(text);
    }
    case ColumnType::kInt32:
    case ColumnType::kYesNo:
      return readNumber(environment, statement, column, type == ColumnType::kYesNo);
    case ColumnType::kCurrency: {
      // Read as decimal text and parsed digit by digit: exact. The Access
      // driver may write the text in the machine's number format (a decimal
      // comma, groups), which the parser takes.
      std::u16string text;
      if (!readWide(environment, statement, column, &text)) return std::monostate{};
      int64_t tenThousandths;
      std::string utf8 = utf8FromUtf16(text);
      if (!parseCurrencyText(utf8, &tenThousandths)) return utf8;
      return Currency{tenThousandths};
    }
    case ColumnType::kDate:
      return readDate(environment, statement, column, name);
  }
  return std::monostate{};
}

}  // namespace orbiloge::db
