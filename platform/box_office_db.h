// The box-office database adapter: the few operations the import needs of the
// database engine (open, a dynaset on one of the fixed queries, field reads
// and writes by column name, appending rows), over two engines:
//   - ODBC: the Access (Jet) file on Windows, or any ODBC connection string;
//   - SQLite: the embedded default, used by the demo and most tests.
// Every failure of an engine throws DbError; nothing else here throws.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/database_argument.h"
#include "platform/ole_date.h"

namespace orbiloge {

// A failure of the database engine, carrying the engine's own message text.
// The password never appears in it.
class DbError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A signed count of ten-thousandths of a currency unit.
struct Currency {
  int64_t tenThousandths = 0;
  bool operator==(const Currency&) const = default;
};

// A yes/no value; any non-zero stored value reads as true.
struct YesNo {
  bool value = false;
  bool operator==(const YesNo&) const = default;
};

// A field value as it passes between the program and the engine. A read
// gives the column's type as the schema states it, or null (monostate).
using FieldValue = std::variant<std::monostate, int32_t, std::string, OleDate, Currency, YesNo>;

bool isNull(const FieldValue& value);

// What a read of one cell found in it.
enum class CellRead {
  kValue,       // a value of the column's type
  kNull,        // no value
  kUnreadable,  // a value the engine cannot give as the column's type
};

// An updatable result set on one query, positioned on its first row.
class Recordset {
 public:
  virtual ~Recordset() = default;
  // True once past the last row; at once when there is none.
  virtual bool isEOF() = 0;
  virtual void moveNext() = 0;
  // The value of `column` in the current row.
  virtual FieldValue getField(std::string_view column) = 0;
  // The text of `column` in the current row, written over *text: a read of
  // many rows that keeps one buffer allocates nothing per row where the
  // engine allows it. False, with *text empty, when the value is null.
  // Throws DbError as getField does, and when the value is not text.
  virtual bool readText(std::string_view column, std::string* text);
  // The value of currency column `column` in the current row as getField
  // reads it, except that a cell holding a text that reads as no amount
  // gives that text as stored (a std::string) where getField throws: a
  // mistyped price is the box office's to correct, and must not make the
  // rest of its row unreadable. Throws DbError as getField does otherwise,
  // and for a column that is not a currency column.
  virtual FieldValue readCurrency(std::string_view column) = 0;
  // The 32-bit integer of `column` in the current row, written over *value
  // (0 unless kValue). A cell that getField refuses as no 32-bit integer (a
  // text such as "abc", which an SQLite file lets into an integer column, a
  // fraction, a number beyond 32 bits) is kUnreadable instead, so that one
  // such cell need not end a read of many rows. A driver that converts the
  // cell itself gives what getField gives (the SQLite ODBC driver reads a
  // text without digits as null). Throws DbError as getField does for
  // everything else, and when the column is not an integer column.
  virtual CellRead readInt32(std::string_view column, int32_t* value) = 0;
  // Begins a new row, also when the set is at its end.
  virtual void addNew() = 0;
  virtual void setField(std::string_view column, const FieldValue& value) = 0;
  // Stores the new row; unset columns take the table's defaults. Every
  // recordset opened later sees it. A read still in progress on this set
  // ends first (the set is then at its end): its lock would otherwise stand
  // in the way of the write, and a busy database would fail the store at
  // once instead of being waited for.
  virtual void update() = 0;
  // Releases the set; a row begun and not stored is dropped. Destruction
  // closes too.
  virtual void close() = 0;
};

// How long the texts of a table's columns may be, as the engine declares it.
struct ColumnLimits {
  // False when the engine declares no sizes at all (SQLite): no text is
  // limited.
  bool declared = false;
  // The most characters each limited text column holds, by lower-case
  // column name. A column not named here takes a text of any length (a memo,
  // or a column that is not text).
  std::map<std::string, size_t> textCharacters;
  // Every column the engine described, lower-case, when it declares sizes.
  std::set<std::string> columns;
};

class BoxOfficeDb {
 public:
  virtual ~BoxOfficeDb() = default;
  // Opens a dynaset on one of the query texts of schema.h (the show query
  // with its date literal, the reserve query, the key query).
  virtual std::unique_ptr<Recordset> openDynaset(const std::string& query) = 0;
  // The declared sizes of the columns of `table` ("reserve"), read from the
  // engine once per connection. Engines that declare no sizes keep this
  // answer: nothing limited.
  virtual ColumnLimits columnLimits(const std::string& table) {
    (void)table;
    return ColumnLimits{};
  }
  // Begins a transaction on the connection: the rows stored from here on
  // are seen by this connection only, until rollback drops them. Closing the
  // connection, or the end of the program, with the transaction still open
  // drops them too. The import stores every row on its own and never begins
  // one; the setup check's write test does, so that its test row never
  // stays. Throws DbError when the engine refuses transactions, or one is
  // already open.
  virtual void beginTransaction() = 0;
  // Drops every row stored since beginTransaction and ends the transaction:
  // rows stored later are stored at once again. Result sets must be closed
  // first. Throws DbError when no transaction is open or the engine fails.
  virtual void rollback() = 0;
  virtual void close() = 0;
  // Which engine serves and what it opened, for messages ("SQLite /x/y.db").
  // Never holds the password.
  virtual std::string description() const = 0;
};

struct DbOpenOptions {
  std::string password;
  // Open without the right to write, where the engine allows it.
  bool readOnly = false;
  // How long an SQLite statement waits for another connection's lock before
  // failing: the box-office application may be writing to the same file.
  // 0 does not wait. The program's is ORBILOGE_DB_BUSY_TIMEOUT_MS's
  // (dbOpenOptions). ODBC drivers take their own setting from the connection
  // string.
  int32_t busyTimeoutMs = 0;
};

// Opens the database that `database` names, by its kind:
//   - an Access file: ODBC with `database.accessDriver` (the Access Database
//     Engine's driver while none is chosen);
//   - an ODBC string: its connection string, to which PWD= the password is
//     appended when the password is not empty;
//   - an SQLite file: `database.file` as a plain file name, even one that
//     begins with "file:", opened read-write and never created.
std::unique_ptr<BoxOfficeDb> openBoxOfficeDb(const DatabaseArgument& database,
                                             const DbOpenOptions& options);

// How a caller opens its connection (openBoxOfficeDb unless a test stands in
// for it). The opener may throw DbError like any other engine operation.
using DbOpener = std::function<std::unique_ptr<BoxOfficeDb>(const DatabaseArgument& database,
                                                            const DbOpenOptions& options)>;

}  // namespace orbiloge
