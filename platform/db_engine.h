// What the two database engines behind BoxOfficeDb share: the engines' entry
// points, the text forms of dates and currency values, the Jet date literal of
// the show query, and the new row a recordset collects before storing it.
// Internal to the adapter.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/box_office_db.h"
#include "platform/schema.h"

namespace orbiloge::db {

// An SQLite file, opened read-write (read-only on request) and never created.
std::unique_ptr<BoxOfficeDb> openSqlite(const std::string& path, const DbOpenOptions& options);

// An ODBC connection string, complete with its password, if any. `secrets`
// are texts that must never appear in a message (the password). `description`
// names what was opened, without the connection string.
std::unique_ptr<BoxOfficeDb> openOdbc(const std::string& connection, bool readOnly,
                                      std::vector<std::string> secrets, std::string description);

// The ODBC connection string the adapter uses for an Access file through
// `driver`.
std::string accessConnectionString(const std::string& driver, const std::string& path,
                                   const std::string& password, bool readOnly);

// A value of a connection string attribute, braced when it holds characters
// that would otherwise end or change the attribute.
std::string connectionValue(const std::string& value);
// `value` between braces, each "}" in it doubled: read back as it stands,
// whatever it holds.
std::string bracedValue(const std::string& value);

// Parses the text form of a decimal number ("25.5", "-3", "1.5e+3") into
// ten-thousandths exactly, without passing through a binary double; digits
// beyond the fourth decimal are rounded half away from zero. False for
// anything that is not a number or does not fit 64 bits.
bool parseCurrencyText(std::string_view text, int64_t* tenThousandths);
// "60.0000", "-0.0005": the exact decimal text of a currency value.
std::string currencyText(int64_t tenThousandths);

// A currency value as ODBC's exact numeric (SQL_NUMERIC_STRUCT) carries it:
// precision 19, scale 4 (the value counts ten-thousandths), a sign of 1 for
// zero and above and 0 below, and the magnitude as 16 little-endian bytes.
// Binary, so that no regional setting of the machine can change its reading.
struct ExactNumeric {
  uint8_t precision = 19;
  int8_t scale = 4;
  uint8_t sign = 1;
  std::array<uint8_t, 16> magnitude{};
};
ExactNumeric exactNumeric(int64_t tenThousandths);

// Parses "YYYY-MM-DD HH:MM:SS" (a 'T' may stand for the blank, the seconds
// may carry a fraction, which is dropped; the time may be missing) into an
// OleDate. False for anything else, including a day that does not exist.
bool parseDateText(std::string_view text, OleDate* date);
// The "YYYY-MM-DD HH:MM:SS" text of a date; false when the value lies
// outside the calendar.
bool dateText(OleDate date, std::string* text);

// The Jet date literals ("#MM/DD/YYYY hh:mm:ss#") of a query. When
// `parameters` is given, each literal becomes a "?" and its date text
// ("YYYY-MM-DD hh:mm:ss") is appended to *parameters, for engines that have
// no such literal; otherwise the query is only checked. Texts between quotes
// are left alone. Throws DbError for a '#' that does not begin a well-formed
// literal of digits, so that nothing but a date reaches the engine that way.
std::string rewriteDateLiterals(const std::string& query, std::vector<std::string>* parameters);

// The table after the first FROM of a query, as written; empty when none.
std::string queryTable(std::string_view query);

// The type a read gives for a column of the query's table: the schema's type,
// or text for a column the schema does not know.
schema::ColumnType readType(std::string_view table, std::string_view column);

// `text` with its ASCII capitals made small, as the engines fold names.
std::string lowerAscii(std::string_view text);

// A row begun with addNew and not stored yet.
struct NewRow {
  bool begun = false;
  std::string table;
  // Columns as the schema names them, in the order first set; a column set
  // again keeps its place and takes the new value.
  std::vector<std::pair<std::string, FieldValue>> values;
  std::vector<schema::ColumnType> types;
};

// Begins a row on `table`; throws DbError when the table is not one of the
// schema's, since nothing else is ever appended to.
void beginRow(NewRow* row, const std::string& table);
// Takes a value for the row. Throws DbError when no row is begun, the column
// is not one of the table's, or the value's type does not fit the column's
// (a 32-bit integer and a yes/no stand for each other).
void setRowField(NewRow* row, std::string_view column, const FieldValue& value);
// "INSERT INTO [t] ([c1],[c2]) VALUES (?,?)"; the names come from the schema
// only, every value is a parameter.
std::string insertStatement(const NewRow& row);

// `message` with every secret replaced by "***".
std::string scrubSecrets(std::string message, const std::vector<std::string>& secrets);

}  // namespace orbiloge::db
