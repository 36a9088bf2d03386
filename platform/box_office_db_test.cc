// One contract for every engine: each case runs against an SQLite file opened
// directly, against the same kind of file through unixODBC and the SQLite ODBC
// driver, and against the in-memory fake the layers above test with, so that
// the fake answers as the engines do. A case that needs a file skips the fake
// and says why.
#include "platform/box_office_db.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "platform/fake_box_office_db.h"
#include "platform/schema.h"
#include "platform/test_fakes.h"
#include "platform/value_text.h"

namespace orbiloge {
namespace {

namespace fs = std::filesystem;

// Finds schema/boxoffice.sql under ORBILOGE_SOURCE_DIR when it is set, else two directories above
// this source file, and returns its whole text; every file-backed case builds its tables from it.
std::string schemaText() {
  fs::path source;
  if (const char* dir = std::getenv("ORBILOGE_SOURCE_DIR")) {
    source = fs::path(dir);
  } else {
    source = fs::path(__FILE__).parent_path().parent_path();
  }
  std::ifstream in(source / "schema" / "boxoffice.sql");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs SQL on the file through a connection of its own, creating the file.
void runSql(const fs::path& file, const std::string& sql) {
  sqlite3* handle = nullptr;
  // SQLITE_OPEN_CREATE makes the file on the first call; a failed ASSERT here returns from this
  // helper only, and the calling test carries on with the failure recorded.
  ASSERT_EQ(sqlite3_open_v2(reinterpret_cast<const char*>(file.u8string().c_str()), &handle,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
            SQLITE_OK);
  char* error = nullptr;
  // sqlite3_exec runs every statement of the text in turn and stops at the first that fails.
  const int code = sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, &error);
  // The message is copied before sqlite3_free releases it, so the assertion below can still print
  // it.
  const std::string message = error ? error : "";
  sqlite3_free(error);
  sqlite3_close(handle);
  ASSERT_EQ(code, SQLITE_OK) << message;
}

// The first column of the first row of a query, as text ("NULL" for null).
std::string sqlValue(const fs::path& file, const std::string& sql) {
  // Read-only and unchecked: a failed open or prepare, or a query with no row, gives "no row"
  // rather than failing the test.
  sqlite3* handle = nullptr;
  sqlite3_open_v2(reinterpret_cast<const char*>(file.u8string().c_str()), &handle,
                  SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* statement = nullptr;
  std::string value = "no row";
  if (sqlite3_prepare_v2(handle, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
      sqlite3_step(statement) == SQLITE_ROW) {
    // sqlite3_column_text renders numbers as text, so a stored 25.5001 compares as the string
    // "25.5001".
    const unsigned char* text = sqlite3_column_text(statement, 0);
    value = text ? reinterpret_cast<const char*>(text) : "NULL";
  }
  sqlite3_finalize(statement);
  sqlite3_close(handle);
  return value;
}

std::string sqliteOdbcDriver() {
#ifdef _WIN32
  // Windows has no such driver file: the ODBC engine meets the Access driver
  // there.
  return {};
#endif
  // The first of the usual unixODBC install places that holds the driver; an empty answer makes
  // the ODBC engine's cases skip.
  for (const char* candidate :
       {"/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so",
        "/usr/lib/aarch64-linux-gnu/odbc/libsqlite3odbc.so", "/usr/lib/odbc/libsqlite3odbc.so",
        "/usr/lib64/libsqlite3odbc.so"}) {
    if (fs::exists(candidate)) return candidate;
  }
  return {};
}

// The OLE date number of a calendar moment, through calendarFields and fromCalendar.
double dateValue(int y, int mo, int d, int h, int mi, int s) {
  return fromCalendar(calendarFields(y, mo, d, h, mi, s)).value;
}

// Whether `value` holds exactly `expected`, with its type.
template <typename T>
::testing::AssertionResult holds(const FieldValue& value, const T& expected) {
  // The type is checked first, so a wrong alternative reports its index instead of std::get
  // throwing.
  if (!std::holds_alternative<T>(value)) {
    return ::testing::AssertionFailure() << "holds alternative " << value.index();
  }
  if (!(std::get<T>(value) == expected))
    return ::testing::AssertionFailure() << "holds another value";
  return ::testing::AssertionSuccess();
}

// Whether currency cell `value` holds `expected`: null, an amount or a text.
::testing::AssertionResult sameCell(const FieldValue& value, const FieldValue& expected) {
  // An expected null needs a null, an expected text needs that exact text, and anything else is
  // compared as a Currency.
  if (isNull(expected)) {
    return isNull(value) ? ::testing::AssertionSuccess()
                         : ::testing::AssertionFailure() << "holds alternative " << value.index();
  }
  if (const auto* text = std::get_if<std::string>(&expected)) return holds(value, *text);
  return holds(value, std::get<Currency>(expected));
}

// A date column's value at a moment of the calendar.
OleDate moment(int y, int mo, int d, int h, int mi, int s) {
  return OleDate{dateValue(y, mo, d, h, mi, s)};
}

// Binds `value` as the box-office application stores it in an SQLite file
// (schema/boxoffice.sql): yes/no as -1 or 0, dates and currency as texts,
// which the columns' affinities keep as texts and numbers.
void bindSeed(sqlite3_stmt* statement, int index, const FieldValue& value) {
  std::string text;
  if (isNull(value)) {
    sqlite3_bind_null(statement, index);
    return;
  }
  if (const auto* number = std::get_if<int32_t>(&value)) {
    sqlite3_bind_int(statement, index, *number);
    return;
  }
  if (const auto* flag = std::get_if<YesNo>(&value)) {
    sqlite3_bind_int(statement, index, flag->value ? -1 : 0);
    return;
  }
  if (const auto* date = std::get_if<OleDate>(&value)) {
    // A date that dateText cannot express fails the assertion and leaves the parameter unbound.
    ASSERT_TRUE(db::dateText(*date, &text));
  } else if (const auto* money = std::get_if<Currency>(&value)) {
    text = db::currencyText(money->tenThousandths);
  } else {
    text = std::get<std::string>(value);
  }
  // SQLITE_TRANSIENT makes SQLite copy the text, since the local string is gone once this function
  // returns.
  sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// Appends `rows` to `table` of the file through a connection of its own.
void insertRows(const fs::path& file, const std::string& table, const std::vector<FakeRow>& rows) {
  sqlite3* handle = nullptr;
  ASSERT_EQ(sqlite3_open_v2(reinterpret_cast<const char*>(file.u8string().c_str()), &handle,
                            SQLITE_OPEN_READWRITE, nullptr),
            SQLITE_OK);
  // Each row gets an INSERT naming only the columns it lists, so the rest take the table's
  // defaults; values are bound by their position in the row.
  for (const FakeRow& row : rows) {
    std::string columns, marks;
    for (const auto& [column, value] : row) {
      columns += (columns.empty() ? "" : ",") + column;
      marks += marks.empty() ? "?" : ",?";
    }
    const std::string sql = "INSERT INTO " + table + " (" + columns + ") VALUES (" + marks + ")";
    sqlite3_stmt* statement = nullptr;
    // The statement text is printed on a failed prepare, showing which column list the table
    // refused.
    ASSERT_EQ(sqlite3_prepare_v2(handle, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sql;
    for (size_t i = 0; i < row.size(); ++i)
      bindSeed(statement, static_cast<int>(i + 1), row[i].second);
    EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE) << sqlite3_errmsg(handle);
    sqlite3_finalize(statement);
  }
  sqlite3_close(handle);
}

enum class EngineKind { kSqlite, kOdbcSqlite, kFake };

// The engine under test: the fixture opens it, and seeds its tables, by
// its kind.
struct Engine {
  const char* name;
  EngineKind kind;
  // The engine's own text for a file that cannot be opened.
  const char* cannotOpenText;
  // Whether columnLimits declares the sizes of text columns (the fake's
  // are those the case gives it).
  bool declaresSizes;
};

// Names the engine in test output instead of dumping the struct's bytes.
void PrintTo(const Engine& engine, std::ostream* out) { *out << engine.name; }

// Each case runs once per Engine parameter. SetUp gives every run a fresh temporary folder, and
// memory_ is a new fake table set for each test.
class BoxOfficeDbContract : public ::testing::TestWithParam<Engine> {
 protected:
  void SetUp() override {
    // The ODBC run needs the SQLite ODBC driver file; without it the case is skipped before any
    // folder is made.
    if (GetParam().kind == EngineKind::kOdbcSqlite) {
      driver_ = sqliteOdbcDriver();
      if (driver_.empty())
        GTEST_SKIP() << "the SQLite ODBC driver (libsqliteodbc) is not installed";
    }
    std::random_device random;
    // Two random numbers in the name keep runs apart; the database file is only named here and is
    // made later by createDatabase or runSql.
    dir_ = fs::temp_directory_path() /
           ("orbiloge-db-" + std::to_string(random()) + std::to_string(random()));
    ASSERT_TRUE(fs::create_directory(dir_));
    file_ = dir_ / "boxoffice.db";
  }
  void TearDown() override {
    // dir_ stays empty when SetUp skipped early, so nothing is removed then.
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  bool onFile() const { return GetParam().kind != EngineKind::kFake; }

  // The empty tables; on a file, made with `extraSql` run after them.
  void createDatabase(const std::string& extraSql = "") {
    // The fake comes with its own tables, so it gets no SQL and extraSql never reaches it; cases
    // whose extraSql must act on the fake set the fake up separately.
    if (onFile()) runSql(file_, schemaText() + extraSql);
  }

  // Puts `rows` into `table` ("show", "reserve") as the box-office
  // application stored them, outside the connections under test.
  void seed(const std::string& table, const std::vector<FakeRow>& rows) {
    // The fake takes the rows straight into its table as FieldValues; a file gets them through
    // insertRows, as texts and numbers.
    if (!onFile()) {
      std::vector<FakeRow>& stored = memory_.table(table);
      stored.insert(stored.end(), rows.begin(), rows.end());
      return;
    }
    insertRows(file_, table, rows);
  }

  // How many rows reserve holds, read outside the connections under test.
  // The fake's connections share one table, whose rows stored in an open
  // transaction count too.
  std::string storedRows() const {
    // Both branches give text, so a case compares against "0" or "1" whatever the engine.
    if (!onFile()) return std::to_string(memory_.reserve.size());
    return sqlValue(file_, "SELECT count(*) FROM reserve");
  }

  // What the program is given as its database argument for `file`.
  DatabaseArgument target(const fs::path& file) const {
    // The ODBC run names the SQLite ODBC driver and the file in a connection string carrying the
    // driver's own options; the other runs pass the plain path.
    const std::string argument =
        GetParam().kind == EngineKind::kOdbcSqlite
            ? "odbc:Driver=" + driver_ + ";Database=" + file.string() + ";NoCreat=1;Timeout=200;"
            : file.string();
    return *parseDatabaseArgument(argument, nullptr);
  }

  std::unique_ptr<BoxOfficeDb> open(const std::string& password = "") {
    // Every fake handle works on the one memory_, so two opens share rows the way two connections
    // to one file do.
    if (!onFile()) return std::make_unique<FakeDbHandle>(memory_);
    DbOpenOptions options;
    options.password = password;
    // A 200 ms busy time-out still waits for a lock but keeps the locked-database case short.
    options.busyTimeoutMs = 200;
    return openBoxOfficeDb(target(file_), options);
  }

  // The message of the DbError that `action` throws; fails the test when it
  // throws nothing.
  template <typename Action>
  std::string failure(Action action) {
    // Only DbError is caught; any other exception escapes to gtest and fails the case there.
    try {
      action();
    } catch (const DbError& error) {
      return error.what();
    }
    ADD_FAILURE() << "no DbError";
    return {};
  }

  ScopedFakeEnv fake_;
  FakeBoxOfficeDb memory_;
  std::string driver_;
  fs::path dir_;
  fs::path file_;
};

// Ends a case that needs the file itself when the engine is the fake.
#define SKIP_WITHOUT_FILE(reason)                              \
  if (!onFile()) {                                             \
    GTEST_SKIP() << "the in-memory fake has no file: " reason; \
  }

// The connection may fail when opened or at its first query, so both sit inside the lambda.
TEST_P(BoxOfficeDbContract, MissingFileFailsAndIsNotCreated) {
  SKIP_WITHOUT_FILE("no file to miss");
  const fs::path missing = dir_ / "missing.db";
  const std::string message = failure([&] {
    auto db = openBoxOfficeDb(target(missing), DbOpenOptions{"8675309", false});
    db->openDynaset(schema::kReserveQuery);
  });
  EXPECT_NE(message.find(GetParam().cannotOpenText), std::string::npos) << message;
  // 8675309 is the password passed in the options, and the message must not hold it.
  EXPECT_EQ(message.find("8675309"), std::string::npos) << message;
  // Opening never creates a missing file, whichever engine fails.
  EXPECT_FALSE(fs::exists(missing));
}

TEST_P(BoxOfficeDbContract, FileThatIsNotADatabaseFails) {
  SKIP_WITHOUT_FILE("no file to hold another content");
  // 4096 bytes of "x" and a line of text, which the engine must report as "not a database" by the
  // first query.
  std::ofstream(file_) << std::string(4096, 'x') << "\nthis is plain text, not a database\n";
  const std::string message = failure([&] { open()->openDynaset(schema::kReserveQuery); });
  EXPECT_NE(message.find("not a database"), std::string::npos) << message;
}

TEST_P(BoxOfficeDbContract, ShowQuerySelectsOnlyTheExactMinuteWithZeroSeconds) {
  createDatabase();
  // Rows 1 to 4 each miss 20:30:00 on 12 October 2025 by one field: 15 seconds, one minute, one
  // day, one year.
  seed("show", {{{"showid", int32_t{1}}, {"date", moment(2025, 10, 12, 20, 30, 15)}},
                {{"showid", int32_t{2}}, {"date", moment(2025, 10, 12, 20, 31, 0)}},
                {{"showid", int32_t{3}}, {"date", moment(2025, 10, 13, 20, 30, 0)}},
                {{"showid", int32_t{4}}, {"date", moment(2024, 10, 12, 20, 30, 0)}}});
  auto db = open();
  // The literal reads month first: #10/12/2025 20:30:00# is 12 October 2025 at 20:30:00, which
  // none of the four rows matches.
  EXPECT_TRUE(db->openDynaset(schema::showQuery("#10/12/2025 20:30:00#"))->isEOF());

  // Seeded after the connection opened, yet a new dynaset on the same connection sees it.
  seed("show", {{{"showid", int32_t{5}}, {"date", moment(2025, 10, 12, 20, 30, 0)}}});
  auto shows = db->openDynaset(schema::showQuery("#10/12/2025 20:30:00#"));
  ASSERT_FALSE(shows->isEOF());
  EXPECT_EQ(std::get<int32_t>(shows->getField("showid")), 5);
  const OleDate date = std::get<OleDate>(shows->getField("date"));
  // The date comes back as the same OLE number, seconds included.
  EXPECT_EQ(date.value, dateValue(2025, 10, 12, 20, 30, 0));
  shows->moveNext();
  EXPECT_TRUE(shows->isEOF());
}

TEST_P(BoxOfficeDbContract, ShowFieldsReadWithTheirTypes) {
  createDatabase();
  const OleDate evening = moment(2025, 10, 12, 20, 30, 0);
  // Yes/no cells as integers: any non-zero one is true.
  seed("show", {{{"showid", int32_t{7}},
                 {"date", evening},
                 {"deleted", int32_t{-1}},
                 {"pname1", FieldValue{}},
                 {"price1", Currency{255000}},
                 {"pname2", std::string("Tarif Réduit étudiant")},
                 {"price2", Currency{110000}},
                 {"pname3", std::string("x")},
                 {"price3", Currency{1}},
                 {"price4", FieldValue{}},
                 {"price5", Currency{199900}}},
                {{"showid", int32_t{8}}, {"date", evening}, {"deleted", FieldValue{}}},
                {{"showid", int32_t{9}}, {"date", evening}, {"deleted", int32_t{1}}},
                {{"showid", int32_t{10}}, {"date", evening}, {"deleted", int32_t{0}}}});
  // On a file, 255000 and 199900 ten-thousandths are stored as the reals 25.5 and 19.99, while
  // 110000 becomes the integer 11 under the numeric affinity.
  if (onFile()) {
    // Stored as the numbers they are, the last one inexact in binary.
    ASSERT_EQ(sqlValue(file_,
                       "SELECT typeof(price1) || typeof(price2) || typeof(price5) FROM show"
                       " WHERE showid = 7"),
              "realintegerreal");
  }
  auto shows = open()->openDynaset(schema::showQuery("#10/12/2025 20:30:00#"));
  std::map<int32_t, FieldValue> deleted;
  while (!shows->isEOF()) {
    const int32_t id = std::get<int32_t>(shows->getField("showid"));
    // Kept per id, so the check does not depend on the order the rows arrive in.
    deleted[id] = shows->getField("deleted");
    if (id == 7) {
      EXPECT_TRUE(isNull(shows->getField("pname1")));
      EXPECT_TRUE(holds(shows->getField("price1"), Currency{255000}));
      EXPECT_TRUE(holds(shows->getField("pname2"), std::string("Tarif Réduit étudiant")));
      EXPECT_TRUE(holds(shows->getField("price2"), Currency{110000}));
      EXPECT_TRUE(holds(shows->getField("price3"), Currency{1}));
      EXPECT_TRUE(isNull(shows->getField("price4")));
      // Through a double this would lose its last ten-thousandth.
      EXPECT_TRUE(holds(shows->getField("price5"), Currency{199900}));
      // Names as the engines compare them.
      EXPECT_TRUE(holds(shows->getField("PRICE1"), Currency{255000}));
    }
    shows->moveNext();
  }
  ASSERT_EQ(deleted.size(), 4u);
  // -1 and 1 both read as true and 0 as false; a missing value stays null rather than false.
  EXPECT_TRUE(holds(deleted[7], YesNo{true}));
  EXPECT_TRUE(isNull(deleted[8]));
  EXPECT_TRUE(holds(deleted[9], YesNo{true}));
  EXPECT_TRUE(holds(deleted[10], YesNo{false}));
}

TEST_P(BoxOfficeDbContract, PricesAreReadInTheRegionalNumberFormatTheCellsHold) {
  SKIP_WITHOUT_FILE("its cells hold the values themselves, never a driver's texts");
  // Cells declared as text keep the texts as a driver following a French
  // machine's number format gives them back.
  std::string sql = schemaText();
  // Only price1 to price3 become TEXT columns; the trailing comma makes the match hit the
  // declaration itself.
  for (const char* column : {"price1", "price2", "price3"}) {
    const std::string declared = std::string(column) + " NUMERIC";
    const size_t at = sql.find(declared + ",");
    ASSERT_NE(at, std::string::npos) << column;
    sql.replace(at, declared.size(), std::string(column) + " TEXT");
  }
  // '25,0000' and '25.0000' both give 250000 ten-thousandths, whatever the decimal mark; '1
  // 234,0000', grouped with a no-break space, gives 12340000.
  runSql(file_, sql +
                    "INSERT INTO show (showid, date, price1, price2, price3) VALUES"
                    " (7, '2025-10-12 20:30:00', '25,0000', '1\u00A0234,0000', '25.0000');");
  // Confirms the cells really hold texts, so the reads below must convert them.
  ASSERT_EQ(sqlValue(file_, "SELECT typeof(price1) || typeof(price2) || typeof(price3) FROM show"),
            "texttexttext");
  auto shows = open()->openDynaset(schema::showQuery("#10/12/2025 20:30:00#"));
  ASSERT_FALSE(shows->isEOF());
  EXPECT_TRUE(holds(shows->getField("price1"), Currency{250000}));
  EXPECT_TRUE(holds(shows->getField("price2"), Currency{12340000}));
  EXPECT_TRUE(holds(shows->getField("price3"), Currency{250000}));
}

TEST_P(BoxOfficeDbContract, APriceThatReadsAsNoAmountIsGivenAsItsTextByReadCurrency) {
  createDatabase();
  // Texts typed into price cells: the column's numeric affinity keeps those
  // that are no numbers as texts.
  seed("show", {{{"showid", int32_t{7}},
                 {"date", moment(2025, 10, 12, 20, 30, 0)},
                 {"pname1", std::string("Tarif Normal")},
                 {"price1", std::string("2x5")},
                 {"price2", std::string("1 234,50")},
                 {"price3", Currency{255000}},
                 {"price4", FieldValue{}},
                 {"price5", std::string("3.0,00")},
                 {"price6", std::string("3'0")}}});
  auto shows = open()->openDynaset(schema::showQuery("#10/12/2025 20:30:00#"));
  ASSERT_FALSE(shows->isEOF());
  struct Case {
    const char* column;
    FieldValue read;
  };
  // "1 234,50" reads as 1234.50, that is 12345000 ten-thousandths; "2x5", "3.0,00" and "3'0" read
  // as no amount and come back as their texts. PRICE5 checks that readCurrency ignores case.
  const Case cases[] = {
      {"price1", std::string("2x5")},    {"price2", Currency{12345000}},
      {"price3", Currency{255000}},      {"price4", FieldValue{}},
      {"PRICE5", std::string("3.0,00")}, {"price6", std::string("3'0")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    EXPECT_TRUE(sameCell(shows->readCurrency(c.column), c.read));
    if (std::holds_alternative<std::string>(c.read)) {
      // getField refuses the cell as it always has.
      EXPECT_EQ(failure([&] { shows->getField(lowerAscii(c.column)); }),
                "Data type conversion error: column '" + lowerAscii(c.column) +
                    "' holds no currency value '" + std::get<std::string>(c.read) + "'");
    } else {
      EXPECT_TRUE(sameCell(shows->getField(c.column), c.read));
    }
  }
  // The row's other cells are read all the same.
  EXPECT_TRUE(holds(shows->getField("showid"), int32_t{7}));
  EXPECT_TRUE(holds(shows->getField("pname1"), std::string("Tarif Normal")));
  // readCurrency still refuses a text column, an unknown column and a read past the last row, each
  // with the engine's own wording.
  EXPECT_NE(failure([&] { shows->readCurrency("pname1"); }).find("conversion"), std::string::npos);
  EXPECT_NE(failure([&] { shows->readCurrency("nosuchcolumn"); }).find("not found"),
            std::string::npos);
  shows->moveNext();
  ASSERT_TRUE(shows->isEOF());
  // Past the end there is no current row, so the message speaks of the record.
  EXPECT_NE(failure([&] { shows->readCurrency("price1"); }).find("record"), std::string::npos);
}

TEST_P(BoxOfficeDbContract, IntegerAndYesNoTextsKeepGroupsOfAnyLength) {
  SKIP_WITHOUT_FILE("its integer cells hold integers, never texts");
  if (GetParam().kind != EngineKind::kSqlite)
    GTEST_SKIP() << "the ODBC driver converts integer cells itself";
  createDatabase();
  // Digits split by a space or an apostrophe read as one number: "0 1" as 1, hence true, "1 2" as
  // 12 and "3'0" as 30. The same "3'0" in a price cell is given back as text by readCurrency.
  seed("show", {{{"showid", int32_t{7}},
                 {"date", moment(2025, 10, 12, 20, 30, 0)},
                 {"deleted", std::string("0 1")}}});
  seed("reserve", {{{"extranalcreated", std::string("1 [x]")},
                    {"showid", std::string("1 2")},
                    {"nprinted", std::string("3'0")}}});
  auto db = open();
  auto shows = db->openDynaset(schema::showQuery("#10/12/2025 20:30:00#"));
  ASSERT_FALSE(shows->isEOF());
  EXPECT_TRUE(holds(shows->getField("deleted"), YesNo{true}));
  auto reserve = db->openDynaset(schema::kReserveQuery);
  ASSERT_FALSE(reserve->isEOF());
  EXPECT_TRUE(holds(reserve->getField("showid"), int32_t{12}));
  EXPECT_TRUE(holds(reserve->getField("nprinted"), int32_t{30}));
}

TEST_P(BoxOfficeDbContract, StoredRowIsReadBackWithEveryType) {
  createDatabase();
  // Non-ASCII letters check that UTF-8 text survives both the write and the read.
  const std::string lastName = "Łukasz Ősz-Müller";
  const double when = dateValue(2025, 11, 3, 14, 5, 9);
  {
    auto db = open();
    auto reserve = db->openDynaset(schema::kReserveQuery);
    // The new table is empty, so the dynaset starts at its end, and addNew works there too.
    ASSERT_TRUE(reserve->isEOF());
    reserve->addNew();
    reserve->setField("showid", int32_t{5});
    reserve->setField("lastname", lastName);
    reserve->setField("firstname", std::string("WIX(1042) +33 6 12"));
    reserve->setField("date", OleDate{when, true});
    reserve->setField("extranalcreated", std::string("1042 [anaïs@example.fr]"));
    // Every seat-count column is set, 2 for tariff 3 and 0 for the rest; numberprice3 and
    // numberprice14 are read back below.
    for (int k = 1; k <= schema::kTariffCount; ++k)
      reserve->setField(schema::seatCountColumn(k), int32_t{k == 3 ? 2 : 0});
    reserve->setField("numberdisable", int32_t{0});
    reserve->setField("payed", Currency{600000});
    reserve->setField("nprinted", int32_t{2});
    reserve->setField("printed", int32_t{-1});
    reserve->setField("dontmove", int32_t{0});
    reserve->setField("howdoyouknow", int32_t{0});
    reserve->setField("printedlist", std::string("1;1"));
    reserve->setField("paydlist", std::string("1;1"));
    reserve->setField("prepaydlist", std::string(""));
    // close ends the dynaset before its connection goes out of scope with the block.
    reserve->update();
    reserve->close();
  }
  // A fresh connection does the reading, so what is checked is what was stored, not what the first
  // connection held.
  auto reserve = open()->openDynaset(schema::kReserveQuery);
  ASSERT_FALSE(reserve->isEOF());
  EXPECT_TRUE(holds(reserve->getField("showid"), int32_t{5}));
  EXPECT_TRUE(holds(reserve->getField("lastname"), lastName));
  EXPECT_TRUE(holds(reserve->getField("firstname"), std::string("WIX(1042) +33 6 12")));
  EXPECT_EQ(std::get<OleDate>(reserve->getField("date")).value, when);
  EXPECT_TRUE(holds(reserve->getField("extranalcreated"), std::string("1042 [anaïs@example.fr]")));
  EXPECT_TRUE(holds(reserve->getField("numberprice3"), int32_t{2}));
  EXPECT_TRUE(holds(reserve->getField("numberprice14"), int32_t{0}));
  EXPECT_TRUE(holds(reserve->getField("payed"), Currency{600000}));
  EXPECT_TRUE(holds(reserve->getField("nprinted"), int32_t{2}));
  EXPECT_TRUE(holds(reserve->getField("printed"), int32_t{-1}));
  EXPECT_TRUE(holds(reserve->getField("printedlist"), std::string("1;1")));
  // An empty text stays an empty text, not a null.
  EXPECT_TRUE(holds(reserve->getField("prepaydlist"), std::string("")));
  // location was never set and takes the table's default, null; id is filled in by the table.
  EXPECT_TRUE(isNull(reserve->getField("location")));
  EXPECT_FALSE(isNull(reserve->getField("id")));
  reserve->moveNext();
  EXPECT_TRUE(reserve->isEOF());

  // What the box-office application finds in the file.
  if (!onFile()) return;
  // On the file the date is a text to the second, and 600000 ten-thousandths is stored as a number
  // equal to 60.
  EXPECT_EQ(sqlValue(file_, "SELECT date FROM reserve"), "2025-11-03 14:05:09");
  EXPECT_EQ(sqlValue(file_, "SELECT payed = 60 FROM reserve"), "1");
  EXPECT_EQ(sqlValue(file_, "SELECT lastname FROM reserve"), lastName);
}

TEST_P(BoxOfficeDbContract, RowsStoredInOneRunAreSeenByLaterDynasets) {
  createDatabase();
  // A key is written whole, however long: this one takes several reads.
  std::string longEmail;
  // 3000 two-byte characters make a key of 6000 bytes.
  for (int i = 0; i < 3000; ++i) longEmail += "ő";
  const std::vector<std::string> keys = {"1 [x]", "2 [" + longEmail + "]"};
  auto db = open();
  // Each key is stored through its own dynaset, read to its end first, so the second store follows
  // a finished read.
  for (const std::string& key : keys) {
    auto reserve = db->openDynaset(schema::kReserveQuery);
    while (!reserve->isEOF()) reserve->moveNext();
    reserve->addNew();
    reserve->setField("extranalcreated", key);
    reserve->setField("payed", Currency{255001});
    reserve->update();
  }
  auto stored = db->openDynaset(schema::kReserveKeyQuery);
  std::vector<std::string> seen;
  for (; !stored->isEOF(); stored->moveNext())
    seen.push_back(std::get<std::string>(stored->getField("extranalcreated")));
  // The key query gives the keys back in the order they were stored.
  EXPECT_EQ(seen, keys);
  if (onFile()) {
    // 255001 ten-thousandths is stored as 25.5001, all four decimals kept.
    EXPECT_EQ(sqlValue(file_, "SELECT payed FROM reserve"), "25.5001");
  }
}

TEST_P(BoxOfficeDbContract, TextIsReadIntoTheCallersBufferAsGetFieldReadsIt) {
  std::string longKey = "7#2 [";
  // 300 two-byte characters make a key of over 600 bytes.
  for (int i = 0; i < 300; ++i) longKey += "é";
  longKey += "]";
  createDatabase();
  seed("reserve", {{{"extranalcreated", longKey}, {"showid", int32_t{3}}},
                   {{"extranalcreated", FieldValue{}}, {"showid", int32_t{4}}},
                   {{"extranalcreated", std::string()}, {"showid", int32_t{5}}},
                   {{"extranalcreated", std::string("12")}, {"showid", int32_t{6}}}});
  auto rows = open()->openDynaset(schema::kReserveKeyQuery);
  // One buffer for every row, as a read of the whole table keeps it.
  std::string text = "left from before";
  std::vector<std::pair<bool, std::string>> read;
  for (; !rows->isEOF(); rows->moveNext()) {
    // The upper-case name checks that readText finds the column ignoring case.
    const bool hasText = rows->readText("EXTRANALCREATED", &text);
    read.emplace_back(hasText, text);
    const FieldValue value = rows->getField("extranalcreated");
    // readText and getField must agree on every row: text present exactly when the value is not
    // null, and the same text.
    EXPECT_EQ(hasText, !isNull(value));
    if (hasText) {
      EXPECT_EQ(text, std::get<std::string>(value));
    }
    // readText fails for an integer column and for an unknown column, with the same buffer as
    // before.
    EXPECT_NE(failure([&] { rows->readText("showid", &text); }).find("conversion"),
              std::string::npos);
    EXPECT_NE(failure([&] { rows->readText("nosuchcolumn", &text); }).find("not found"),
              std::string::npos);
  }
  // The null row gives false and empties the stale buffer; the empty text gives true with an empty
  // buffer, so null and empty stay apart; "12" stays a text.
  const std::vector<std::pair<bool, std::string>> expected = {
      {true, longKey}, {false, ""}, {true, ""}, {true, "12"}};
  EXPECT_EQ(read, expected);
  EXPECT_NE(failure([&] { rows->readText("extranalcreated", &text); }).find("record"),
            std::string::npos);
}

TEST_P(BoxOfficeDbContract, AnIntegerCellIsReadAsGetFieldReadsItOrUnreadable) {
  createDatabase();
  // Each row's key names it, so the expectations below are looked up by key, whatever order the
  // rows come in.
  seed("reserve", {{{"extranalcreated", std::string("7")}, {"showid", int32_t{7}}},
                   {{"extranalcreated", std::string("null")}, {"showid", FieldValue{}}},
                   {{"extranalcreated", std::string("min")}, {"showid", INT32_MIN}},
                   {{"extranalcreated", std::string("max")}, {"showid", INT32_MAX}},
                   // A text, which an SQLite file lets into an integer column.
                   {{"extranalcreated", std::string("abc")}, {"showid", std::string("abc")}}});
  if (onFile()) {
    // Only a file can hold these: 4294967297 is 2^32+1, past 32 bits; 2.5 has a fraction; '12abc'
    // starts with digits.
    runSql(file_,
           "INSERT INTO reserve (extranalcreated, showid) VALUES ('2^32+1', 4294967297),"
           " ('2.5', 2.5), ('12abc', '12abc');");
  }
  struct Expected {
    CellRead read;
    int32_t value;
  };
  const Expected unreadable{CellRead::kUnreadable, 0};
  // The SQLite ODBC driver converts a cell itself: a text without a leading
  // number is null, a number keeps its low 32 bits or loses its fraction.
  const bool driverConverts = GetParam().kind == EngineKind::kOdbcSqlite;
  // The ODBC driver converts on its own: 2^32+1 keeps its low 32 bits, giving 1; 2.5 loses its
  // fraction, giving 2; '12abc' keeps its leading 12; 'abc' has no number and is null.
  const std::map<std::string, Expected> expected = {
      {"7", {CellRead::kValue, 7}},
      {"null", {CellRead::kNull, 0}},
      {"min", {CellRead::kValue, INT32_MIN}},
      {"max", {CellRead::kValue, INT32_MAX}},
      {"abc", driverConverts ? Expected{CellRead::kNull, 0} : unreadable},
      {"2^32+1", driverConverts ? Expected{CellRead::kValue, 1} : unreadable},
      {"2.5", driverConverts ? Expected{CellRead::kValue, 2} : unreadable},
      {"12abc", driverConverts ? Expected{CellRead::kValue, 12} : unreadable},
  };
  auto rows = open()->openDynaset(schema::kReserveKeyQuery);
  std::string key;
  size_t seen = 0;
  for (; !rows->isEOF(); rows->moveNext(), ++seen) {
    ASSERT_TRUE(rows->readText("extranalcreated", &key));
    SCOPED_TRACE(key);
    ASSERT_EQ(expected.count(key), 1u);
    // 99 is there to be written over; each expectation checks what is left, 0 whenever the read is
    // not kValue.
    int32_t value = 99;
    EXPECT_EQ(rows->readInt32("SHOWID", &value), expected.at(key).read);
    EXPECT_EQ(value, expected.at(key).value);
    // What getField gives, or refuses.
    if (expected.at(key).read == CellRead::kUnreadable) {
      EXPECT_NE(failure([&] { rows->getField("showid"); }).find("conversion"), std::string::npos);
    } else if (expected.at(key).read == CellRead::kNull) {
      EXPECT_TRUE(isNull(rows->getField("showid")));
    } else {
      EXPECT_TRUE(holds(rows->getField("showid"), value));
    }
    EXPECT_NE(failure([&] { rows->readInt32("extranalcreated", &value); }).find("conversion"),
              std::string::npos);
    EXPECT_NE(failure([&] { rows->readInt32("nosuchcolumn", &value); }).find("not found"),
              std::string::npos);
  }
  // The fake holds only the five seeded rows; a file also holds the three added by SQL.
  EXPECT_EQ(seen, onFile() ? expected.size() : 5u);
  int32_t value = 0;
  EXPECT_NE(failure([&] { rows->readInt32("showid", &value); }).find("record"), std::string::npos);
}

TEST_P(BoxOfficeDbContract, RowBegunAndNotStoredIsDropped) {
  createDatabase();
  auto db = open();
  {
    auto reserve = db->openDynaset(schema::kReserveQuery);
    // The first row is dropped by close, the second by the dynaset's destruction at the end of its
    // block.
    reserve->addNew();
    reserve->setField("extranalcreated", std::string("1 [closed]"));
    reserve->close();
  }
  {
    auto reserve = db->openDynaset(schema::kReserveQuery);
    reserve->addNew();
    reserve->setField("extranalcreated", std::string("2 [destroyed]"));
  }
  // Neither this connection nor an outside read finds a row.
  EXPECT_TRUE(db->openDynaset(schema::kReserveQuery)->isEOF());
  EXPECT_EQ(storedRows(), "0");
}

// Stores a reserve row with only its key, through a dynaset of its own.
void storeKey(BoxOfficeDb& db, const std::string& key) {
  // The dynaset is closed before returning, so a rollback afterwards finds no result set still
  // open.
  auto reserve = db.openDynaset(schema::kReserveQuery);
  reserve->addNew();
  reserve->setField("extranalcreated", key);
  reserve->setField("payed", Currency{515000});
  reserve->update();
  reserve->close();
}

// The keys the connection sees in reserve, in their order.
std::vector<std::string> keysSeen(BoxOfficeDb& db) {
  std::vector<std::string> keys;
  auto stored = db.openDynaset(schema::kReserveKeyQuery);
  for (; !stored->isEOF(); stored->moveNext())
    keys.push_back(std::get<std::string>(stored->getField("extranalcreated")));
  // Closed before returning for the same reason as in storeKey.
  stored->close();
  return keys;
}

TEST_P(BoxOfficeDbContract, StoringARowEndsTheReadInProgress) {
  createDatabase();
  seed("reserve",
       {{{"extranalcreated", std::string("1 [a]")}}, {{"extranalcreated", std::string("2 [b]")}}});
  auto db = open();
  auto reserve = db->openDynaset(schema::kReserveQuery);
  // The read is in progress, on the first row, when the new row begins.
  ASSERT_FALSE(reserve->isEOF());
  reserve->addNew();
  reserve->setField("extranalcreated", std::string("3 [c]"));
  // A column set again keeps the last value.
  reserve->setField("EXTRANALCREATED", std::string("3 [d]"));
  // update ends that read: the set is at its end with no current row, so getField throws.
  reserve->update();
  EXPECT_TRUE(reserve->isEOF());
  EXPECT_THROW(reserve->getField("extranalcreated"), DbError);
  // The new key comes last, holding the value that was set second.
  EXPECT_EQ(keysSeen(*db), (std::vector<std::string>{"1 [a]", "2 [b]", "3 [d]"}));
}

TEST_P(BoxOfficeDbContract, RowsStoredInATransactionAreDroppedByItsRollback) {
  createDatabase();
  seed("reserve", {{{"extranalcreated", std::string("1 [before]")}}});
  auto db = open();
  // The row below is stored while the transaction is open.
  db->beginTransaction();
  storeKey(*db, "0 [essai]");
  // Seen by its own connection, by no other until then (the fake's
  // connections share one table).
  EXPECT_EQ(keysSeen(*db), (std::vector<std::string>{"1 [before]", "0 [essai]"}));
  // Another connection to the file does not see the row; the fake, whose connections share one
  // table, is left out of this check.
  if (onFile()) {
    EXPECT_EQ(storedRows(), "1");
  }
  // A second begin is refused while one is open.
  EXPECT_THROW(db->beginTransaction(), DbError);
  db->rollback();
  EXPECT_EQ(keysSeen(*db), (std::vector<std::string>{"1 [before]"}));
  // After the rollback only the seeded row is left, for this connection and for any other.
  EXPECT_EQ(storedRows(), "1");
  // With no transaction open, rollback is refused.
  EXPECT_THROW(db->rollback(), DbError);
  // Rows are stored at once again after the rollback.
  storeKey(*db, "2 [after]");
  // A fresh connection sees the later row at once, so it was stored outside any transaction.
  EXPECT_EQ(keysSeen(*open()), (std::vector<std::string>{"1 [before]", "2 [after]"}));
  if (onFile()) {
    EXPECT_EQ(sqlValue(file_, "SELECT group_concat(extranalcreated, ',') FROM reserve"),
              "1 [before],2 [after]");
  }
}

TEST_P(BoxOfficeDbContract, ATransactionLeftOpenIsDroppedWhenTheConnectionGoes) {
  createDatabase();
  {
    auto db = open();
    db->beginTransaction();
    storeKey(*db, "0 [closed]");
    // storedRows uses a connection of its own and already finds no row when close returns.
    db->close();
    // Dropped by the close itself, before the connection is destroyed.
    EXPECT_EQ(storedRows(), "0");
  }
  {
    auto db = open();
    db->beginTransaction();
    // Here the handle is only destroyed at the end of the block, with no close.
    storeKey(*db, "0 [destroyed]");
  }
  EXPECT_EQ(storedRows(), "0");
  // Nothing holds the file: another connection writes at once.
  auto db = open();
  storeKey(*db, "1 [x]");
  EXPECT_EQ(storedRows(), "1");
}

TEST_P(BoxOfficeDbContract, ARowTheTableRefusesLeavesTheTransactionToRollBack) {
  // On a file, the trigger refuses every insert into reserve; the fake is set through failAt to
  // fail its update with the same text.
  createDatabase(
      "CREATE TRIGGER refuse BEFORE INSERT ON reserve BEGIN"
      " SELECT RAISE(ABORT, 'reserve is closed to inserts'); END;");
  if (!onFile()) memory_.failAt("update", 1, "reserve is closed to inserts");
  auto db = open();
  db->beginTransaction();
  // The refused store throws, yet the transaction stays open: rollback succeeds and nothing is
  // kept.
  EXPECT_THROW(storeKey(*db, "0 [essai]"), DbError);
  db->rollback();
  EXPECT_EQ(storedRows(), "0");
}

TEST_P(BoxOfficeDbContract, TableWithoutANamedColumnFailsTheQuery) {
  struct Case {
    const char* sql;
    std::string query;
    // The column the table lacks, as the fake is told it.
    const char* missing;
    const char* column;
  };
  // Each case is a table lacking one column its query names: reserve without paydlist, and show
  // without title.
  const Case cases[] = {
      {"CREATE TABLE reserve (id INTEGER PRIMARY KEY, extranalcreated TEXT, showid INTEGER, "
       "firstname TEXT,"
       " lastname TEXT, date TEXT, howdoyouknow INTEGER, location TEXT, payed NUMERIC, "
       "numberprice1 INTEGER,"
       " numberprice2 INTEGER, numberprice3 INTEGER, numberprice4 INTEGER, numberprice5 INTEGER,"
       " numberprice6 INTEGER, numberprice7 INTEGER, numberprice8 INTEGER, numberprice9 INTEGER,"
       " numberprice10 INTEGER, numberprice11 INTEGER, numberprice12 INTEGER, numberprice13 "
       "INTEGER,"
       " numberprice14 INTEGER, numberdisable INTEGER, printed INTEGER, nprinted INTEGER, dontmove "
       "INTEGER,"
       " printedlist TEXT, prepaydlist TEXT);",
       schema::kReserveQuery, "reserve.paydlist", "paydlist"},
      {"CREATE TABLE show (showid INTEGER PRIMARY KEY, date TEXT, deleted INTEGER);",
       schema::showQuery("#10/12/2025 20:30:00#"), "show.title", "title"},
  };
  for (const Case& c : cases) {
    // The file is removed first, so runSql makes it afresh holding this case's table alone.
    if (onFile()) {
      fs::remove(file_);
      runSql(file_, c.sql);
    }
    // The fake is told the missing column by table and name.
    memory_.missingColumns = {c.missing};
    const std::string message = failure([&] { open()->openDynaset(c.query); });
    // The message names the column the table lacks.
    EXPECT_NE(message.find(c.column), std::string::npos) << message;
  }
}

TEST_P(BoxOfficeDbContract, LockedDatabaseFailsAfterTheBusyTimeOut) {
  SKIP_WITHOUT_FILE("no lock another program could hold");
  createDatabase();
  sqlite3* other = nullptr;
  // A connection of its own takes an exclusive lock, as another program writing the file would.
  ASSERT_EQ(sqlite3_open_v2(reinterpret_cast<const char*>(file_.u8string().c_str()), &other,
                            SQLITE_OPEN_READWRITE, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  // The write waits out the 200 ms busy time-out set in open, then fails with a message about a
  // lock.
  const std::string message = failure([&] {
    auto reserve = open()->openDynaset(schema::kReserveQuery);
    reserve->addNew();
    reserve->setField("extranalcreated", std::string("1 [x]"));
    reserve->update();
  });
  EXPECT_NE(message.find("locked"), std::string::npos) << message;
  // The lock is released only after the failure, and the count then shows the refused row was not
  // stored.
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  EXPECT_EQ(sqlValue(file_, "SELECT count(*) FROM reserve"), "0");
}

TEST_P(BoxOfficeDbContract, ReadsAndWritesOnlyByTheSchemaColumns) {
  createDatabase();
  seed("reserve", {{{"extranalcreated", std::string("1 [x]")}}});
  auto reserve = open()->openDynaset(schema::kReserveQuery);
  EXPECT_THROW(reserve->getField("nosuchcolumn"), DbError);
  // A name that is not the schema's never reaches the engine's SQL.
  EXPECT_THROW(reserve->setField("showid", int32_t{1}), DbError);  // no row begun
  reserve->addNew();
  EXPECT_THROW(reserve->setField("showid) VALUES (1); DROP TABLE reserve; --", int32_t{1}),
               DbError);
  // A text for an integer column is refused too.
  EXPECT_THROW(reserve->setField("showid", std::string("5")), DbError);
  reserve->close();
  // After close, the set refuses even isEOF.
  EXPECT_THROW(reserve->isEOF(), DbError);
  // None of the refused calls stored a row; only the seeded one is there.
  EXPECT_EQ(storedRows(), "1");
}

TEST_P(BoxOfficeDbContract, ColumnSizesAreThoseTheEngineDeclares) {
  std::string sql = schemaText();
  for (const auto& [from, to] : {std::pair{"extranalcreated TEXT", "extranalcreated VARCHAR(40)"},
                                 std::pair{"lastname TEXT", "lastname CHAR(30)"},
                                 std::pair{"printedlist TEXT", "printedlist VARCHAR(9)"}}) {
    // The search starts at the reserve table, so only that table's declarations change.
    const size_t at = sql.find(from, sql.find("CREATE TABLE reserve"));
    ASSERT_NE(at, std::string::npos) << from;
    sql.replace(at, std::string(from).size(), to);
  }
  if (onFile()) runSql(file_, sql);
  // The fake is given the limits the file now declares, along with every column of the reserve
  // query.
  memory_.reserveLimits.declared = true;
  memory_.reserveLimits.textCharacters = {
      {"extranalcreated", 40}, {"lastname", 30}, {"printedlist", 9}};
  for (const std::string& column : schema::queryColumns(schema::kReserveQuery))
    memory_.reserveLimits.columns.insert(column);
  auto db = open();
  const ColumnLimits limits = db->columnLimits("reserve");
  // Among the three engines, only the SQLite engine read directly declares no sizes.
  if (!GetParam().declaresSizes) {
    // SQLite keeps any text whatever the declaration, and declares nothing.
    EXPECT_FALSE(limits.declared);
    EXPECT_TRUE(limits.textCharacters.empty());
    return;
  }
  EXPECT_TRUE(limits.declared);
  // TEXT is a long text; integers and numbers are no texts.
  EXPECT_EQ(limits.textCharacters,
            (std::map<std::string, size_t>{
                {"extranalcreated", 40}, {"lastname", 30}, {"printedlist", 9}}));
  // The column set covers every reserve column, numberprice14 among them, not only the limited
  // ones.
  EXPECT_EQ(limits.columns.size(), 30u);
  EXPECT_EQ(limits.columns.count("numberprice14"), 1u);
  // Read once per connection: a later change of the table is not seen.
  if (onFile()) runSql(file_, "ALTER TABLE reserve ADD COLUMN extra VARCHAR(3);");
  // On a file the table has just gained a fourth limited column, yet the answer is still the one
  // read first; RESERVE checks that the table name ignores case.
  EXPECT_EQ(db->columnLimits("RESERVE").textCharacters.size(), 3u);
}

TEST_P(BoxOfficeDbContract, MalformedDateLiteralNeverReachesTheEngine) {
  createDatabase();
  seed("show", {{{"showid", int32_t{1}}, {"date", moment(2025, 10, 12, 20, 30, 0)}}});
  auto db = open();
  // Each key breaks the literal another way: a trailing condition, a quoted ISO text, month 13, no
  // closing #, and a letter O in place of a zero.
  for (const std::string key :
       {"#10/12/2025 20:30:00# OR 1=1", "'2025-10-12 20:30:00'", "#13/12/2025 20:30:00#",
        "#10/12/2025 20:30:00", "#1O/12/2025 20:30:00#"}) {
    EXPECT_THROW(db->openDynaset(schema::showQuery(key)), DbError) << key;
  }
  // Put into the query text directly, bypassing showQuery, a literal followed by a condition is
  // still refused by openDynaset.
  EXPECT_THROW(db->openDynaset(std::string(schema::kShowQuery)
                                   .replace(std::string(schema::kShowQuery).find("%s"), 2,
                                            "#10/12/2025 20:30:00# OR date=#1/1/20x5#")),
               DbError);
}

// Each engine carries its own text for a file that cannot be opened and whether it declares column
// sizes; the parameter's name becomes the test name's suffix.
INSTANTIATE_TEST_SUITE_P(
    Engines, BoxOfficeDbContract,
    ::testing::Values(Engine{"SQLite", EngineKind::kSqlite, "unable to open database file", false},
                      Engine{"OdbcSQLite", EngineKind::kOdbcSqlite, "connect failed", true},
                      Engine{"Fake", EngineKind::kFake, "", true}),
    [](const ::testing::TestParamInfo<Engine>& info) { return std::string(info.param.name); });

TEST(BoxOfficeDbOdbc, PasswordNeverInAMessage) {
  const std::string message = [] {
    // No driver library exists at that path, so the connection fails; UID holds the same digits as
    // the password, so the check also catches a message that echoes the connection string.
    try {
      openBoxOfficeDb(
          *parseDatabaseArgument(
              "odbc:Driver=/nonexistent/libnodriver.so;Database=/tmp/x.db;UID=8675309", nullptr),
          DbOpenOptions{"8675309", false});
    } catch (const DbError& error) {
      return std::string(error.what());
    }
    return std::string("no DbError");
  }();
  EXPECT_NE(message, "no DbError");
  EXPECT_FALSE(message.empty());
  EXPECT_EQ(message.find("8675309"), std::string::npos) << message;
}

#ifndef _WIN32
// SQLite reads a name that begins with "file:" as a URI, whose options could
// open another file, or an empty database in memory, past the program's lock
// on the file it names. Such a name is a plain (relative) file name here.
// (Windows file names hold no ":".)
TEST(BoxOfficeDbSqlite, AFileUriIsAPlainFileName) {
  ScopedFakeEnv fake;
  std::random_device random;
  const fs::path dir = fs::temp_directory_path() /
                       ("orbiloge-uri-" + std::to_string(random()) + std::to_string(random()));
  ASSERT_TRUE(fs::create_directory(dir));
  const fs::path before = fs::current_path();
  // The current directory moves to the folder so that the relative names below resolve inside it;
  // it is restored before the folder is removed.
  fs::current_path(dir);
  runSql(dir / "boxoffice.db", schemaText());
  // A second file whose name really is "file:boxoffice.db", the only one holding show 7.
  runSql(dir / "file:boxoffice.db", schemaText() + "INSERT INTO show (showid) VALUES (7);");
  const auto open = [](const char* argument) {
    return openBoxOfficeDb(*parseDatabaseArgument(argument, nullptr), DbOpenOptions{});
  };
  {
    // Reading show 7 proves the argument opened that literal file, not boxoffice.db through a URI.
    auto db = open("file:boxoffice.db");
    auto shows = db->openDynaset("SELECT showid FROM show");
    ASSERT_FALSE(shows->isEOF());
    EXPECT_TRUE(holds(shows->getField("showid"), int32_t{7}));
    shows->close();
    db->close();
  }
  // No plain file has these names and opening never creates one, so each must fail; read as URIs,
  // they could have opened boxoffice.db or an empty database in memory instead.
  for (const char* argument : {"file:boxoffice.db?mode=memory", "file:boxoffice.db?mode=ro",
                               "file:./boxoffice.db", "FILE:boxoffice.db"}) {
    EXPECT_THROW(open(argument), DbError) << argument;
  }
  // Nor is a file made under the name that carried the mode option.
  EXPECT_FALSE(fs::exists(dir / "file:boxoffice.db?mode=memory"));
  fs::current_path(before);
  fs::remove_all(dir);
}
#endif

}  // namespace
}  // namespace orbiloge
