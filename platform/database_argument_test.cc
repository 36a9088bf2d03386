#include "platform/database_argument.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/test_fakes.h"

namespace orbiloge {
namespace {

TEST(DatabaseArgumentTest, KindFileLockFileAndPrintableName) {
  ScopedFakeEnv scoped;
  scoped.fake.regularFiles = {"/data/x.db", "rel/x.db", "C:\\Corvala\\box.db"};
  const struct {
    const char* argument;
    DatabaseKind kind;
    const char* file;  // "": the argument names no file
    const char* lockFile;
    const char* shown;
  } cases[] = {
      {"boxoffice.db", DatabaseKind::kSqliteFile, "boxoffice.db",
       "/work/boxoffice.db.orbiloge-lock", "boxoffice.db"},
      {"/data/corvala.MDB", DatabaseKind::kAccessFile, "/data/corvala.MDB",
       "/data/corvala.MDB.orbiloge-lock", "/data/corvala.MDB"},
      {"C:\\Billetterie\\Théâtre.accdb", DatabaseKind::kAccessFile,
       "C:\\Billetterie\\Théâtre.accdb", "/work/C:\\Billetterie\\Théâtre.accdb.orbiloge-lock",
       "C:\\Billetterie\\Théâtre.accdb"},
      // A name that reads as an SQLite URI is a plain file name all the same.
      {"file:boxoffice.db?mode=ro", DatabaseKind::kSqliteFile, "file:boxoffice.db?mode=ro",
       "/work/file:boxoffice.db?mode=ro.orbiloge-lock", "file:boxoffice.db?mode=ro"},
      {"/data/odbc:x.db", DatabaseKind::kSqliteFile, "/data/odbc:x.db",
       "/data/odbc:x.db.orbiloge-lock", "/data/odbc:x.db"},
      // DBQ= names the Access file, there or not.
      {"odbc:Driver={Microsoft Access Driver (*.mdb, *.accdb)};DBQ=C:\\x\\missing.mdb;PWD=1",
       DatabaseKind::kOdbcString, "C:\\x\\missing.mdb", "/work/C:\\x\\missing.mdb.orbiloge-lock",
       "connexion ODBC"},
      {"ODBC:dbq={/data/a;b/y.mdb}", DatabaseKind::kOdbcString, "/data/a;b/y.mdb",
       "/data/a;b/y.mdb.orbiloge-lock", "connexion ODBC"},
      // Database= and Data Source= only when they name a file that is there.
      {"odbc:Driver=SQLite3;Database=/data/x.db;Timeout=5000", DatabaseKind::kOdbcString,
       "/data/x.db", "/data/x.db.orbiloge-lock", "connexion ODBC"},
      {"odbc:Driver=SQLite3; database =rel/x.db", DatabaseKind::kOdbcString, "rel/x.db",
       "/work/rel/x.db.orbiloge-lock", "connexion ODBC"},
      {"odbc:Driver=SQLite3;Data Source=C:\\Corvala\\box.db", DatabaseKind::kOdbcString,
       "C:\\Corvala\\box.db", "/work/C:\\Corvala\\box.db.orbiloge-lock", "connexion ODBC"},
      {"odbc:Driver=SQLite3;Database=/data/missing.db", DatabaseKind::kOdbcString, "", "",
       "connexion ODBC"},
      {"odbc:Server=db.example;Database=corvala;UID=guichet", DatabaseKind::kOdbcString, "", "",
       "connexion ODBC"},
      {"odbc:DSN=Billetterie;PWD=s3cret", DatabaseKind::kOdbcString, "", "", "connexion ODBC"},
      {"odbc:DBQ=;DSN=Billetterie", DatabaseKind::kOdbcString, "", "", "connexion ODBC"},
      {"Odbc:", DatabaseKind::kOdbcString, "", "", "connexion ODBC"},
  };
  for (const auto& c : cases) {
    std::string problem;
    const std::optional<DatabaseArgument> database = parseDatabaseArgument(c.argument, &problem);
    ASSERT_TRUE(database.has_value()) << c.argument << ": " << problem;
    EXPECT_EQ(database->kind, c.kind) << c.argument;
    EXPECT_EQ(database->argument, c.argument);
    EXPECT_EQ(database->file, c.file) << c.argument;
    EXPECT_EQ(database->lockFile, c.lockFile) << c.argument;
    EXPECT_EQ(database->printableName, c.shown) << c.argument;
    EXPECT_EQ(namesDatabaseFile(*database), c.file[0] != '\0') << c.argument;
    EXPECT_TRUE(database->accessDriver.empty()) << c.argument;
    EXPECT_EQ(problem, "") << c.argument;
  }
  const std::optional<DatabaseArgument> odbc =
      parseDatabaseArgument("odbc:DSN=Billetterie;PWD=s3cret", nullptr);
  ASSERT_TRUE(odbc.has_value());
  EXPECT_EQ(odbc->connection, "DSN=Billetterie;PWD=s3cret");
}

TEST(DatabaseArgumentTest, AnEmptyPathNamesAFileThatIsNeverThere) {
  ScopedFakeEnv scoped;
  const std::optional<DatabaseArgument> database = parseDatabaseArgument("", nullptr);
  ASSERT_TRUE(database.has_value());
  EXPECT_EQ(database->kind, DatabaseKind::kSqliteFile);
  EXPECT_TRUE(namesDatabaseFile(*database));
  EXPECT_EQ(database->lockFile, "");
}

// Which of two files a driver opens is the driver's own choice: the program
// cannot lock the right one, so it takes neither.
TEST(DatabaseArgumentTest, AnOdbcStringNamingMoreThanOneFileIsRefused) {
  ScopedFakeEnv scoped;
  scoped.fake.regularFiles = {"/data/x.db", "/data/y.db"};
  const struct {
    const char* argument;
    const char* names;
  } cases[] = {
      {"odbc:DBQ=/data/x.mdb;DBQ=/data/y.mdb", "DBQ, DBQ"},
      {"ODBC:dbq={C:\\a;b\\y.mdb};Database=/data/x.db", "dbq, Database"},
      {"odbc:Driver=SQLite3;Database=/data/x.db; Data Source =/data/y.db;",
       "Database, Data Source"},
      // Counted whether they name a file that is there or not, or nothing.
      {"odbc:Database=/data/missing.db;Data Source=/data/x.db", "Database, Data Source"},
      {"odbc:DBQ=;Database=/data/x.db", "DBQ, Database"},
      {"odbc:DATABASE=a;database=b;DbQ={c}", "DATABASE, database, DbQ"},
  };
  for (const auto& c : cases) {
    std::string problem;
    EXPECT_FALSE(parseDatabaseArgument(c.argument, &problem).has_value()) << c.argument;
    EXPECT_EQ(problem, std::string("la chaîne ODBC nomme plus d'un fichier (") + c.names +
                           ") : gardez-en un seul")
        << c.argument;
  }
  EXPECT_FALSE(parseDatabaseArgument("odbc:DBQ=a;DBQ=b", nullptr).has_value());
}

// An SQLite URI names its file in a way the program cannot follow (its own
// folder rules, options, another file system): the file could not be locked.
TEST(DatabaseArgumentTest, AnOdbcStringNamingItsDatabaseByAUriIsRefused) {
  ScopedFakeEnv scoped;
  scoped.fake.regularFiles = {"/data/x.db", "file:/data/x.db"};
  const char* const refused[] = {
      "odbc:Driver=SQLite3;Database=file:/data/x.db;NoCreat=1;PWD=s3cret",
      "odbc:Driver=SQLite3;Data Source=FILE:/data/x.db",
      "ODBC:DBQ=File:x.mdb",
      "odbc:Driver=SQLite3; database ={file:/data/x.db?mode=rw;cache=shared}",
      "odbc:Database=file:",
      // Blanks before it do not hide it.
      "odbc:Driver=SQLite3;Database= file:/data/x.db",
      // Even when a file of that very name is there.
      "odbc:Driver=SQLite3;Database=file:/data/x.db",
  };
  for (const char* argument : refused) {
    std::string problem;
    EXPECT_FALSE(parseDatabaseArgument(argument, &problem).has_value()) << argument;
    EXPECT_EQ(problem,
              "la chaîne ODBC nomme la base par une URI (file:) : donnez le chemin du fichier")
        << argument;
  }
  EXPECT_FALSE(parseDatabaseArgument("odbc:Database=file:/data/x.db", nullptr).has_value());
  // Only a value that begins so, of an attribute that names the file; two
  // such attributes are two files first.
  const struct {
    const char* argument;
    const char* file;
  } taken[] = {
      {"odbc:Driver=SQLite3;Database=/data/x.db;Description=file:/data/y.db", "/data/x.db"},
      {"odbc:DSN=file:Billetterie", ""},
      {"odbc:Driver=SQLite3;Database=/data/file:x.db", ""},
  };
  for (const auto& c : taken) {
    std::string problem;
    const std::optional<DatabaseArgument> database = parseDatabaseArgument(c.argument, &problem);
    ASSERT_TRUE(database.has_value()) << c.argument << ": " << problem;
    EXPECT_EQ(database->file, c.file) << c.argument;
  }
  std::string problem;
  EXPECT_FALSE(parseDatabaseArgument("odbc:Database=file:a.db;DBQ=file:b.mdb", &problem));
  EXPECT_EQ(problem, "la chaîne ODBC nomme plus d'un fichier (Database, DBQ) : gardez-en un seul");
}

TEST(DatabaseArgumentTest, AnArgumentIsShownWithoutItsPasswords) {
  const struct {
    const char* argument;
    const char* shown;
  } cases[] = {
      {"odbc:Driver=SQLite3;Database=/data/x.db;PWD=s3cret;",
       "odbc:Driver=SQLite3;Database=/data/x.db;PWD=***;"},
      {"ODBC:DSN=Billetterie;Uid=guichet;Password=s3cret",
       "ODBC:DSN=Billetterie;Uid=guichet;Password=***"},
      // The first attribute right after "odbc:".
      {"odbc:pwd=s3cret;DSN=Billetterie", "odbc:pwd=***;DSN=Billetterie"},
      // Braced, with what would end a plain value, and whatever follows the
      // closing brace up to the attribute's end.
      {"odbc:DSN=x; PassWord ={s3;c}}ret=};UID=u", "odbc:DSN=x; PassWord =***;UID=u"},
      {"odbc:DSN=x;PWD={s3cret}tail;UID=u", "odbc:DSN=x;PWD=***;UID=u"},
      {"odbc:DSN=x;PWD={s3cret", "odbc:DSN=x;PWD=***"},
      {"odbc:PWD=one;DSN=x;PWD=two", "odbc:PWD=***;DSN=x;PWD=***"},
      // Nothing written, nothing hidden.
      {"odbc:DSN=x;PWD=;", "odbc:DSN=x;PWD=;"},
      // Not a password attribute.
      {"odbc:DSN=x;PWDX=a;XPWD=b;UID=pwd", "odbc:DSN=x;PWDX=a;XPWD=b;UID=pwd"},
      // Without the prefix, as typed in the wrong place.
      {"Driver=SQLite3;PWD=s3cret", "Driver=SQLite3;PWD=***"},
      // An address: its password only.
      {"https://alice:s3cret@127.0.0.1:8443/x", "https://alice:***@127.0.0.1:8443/x"},
      {"alice:s%40cret@127.0.0.1", "alice:***@127.0.0.1"},
      {"http://alice:s3c@ret@127.0.0.1/", "http://alice:***@127.0.0.1/"},
      {"http://alice@127.0.0.1/", "http://alice@127.0.0.1/"},
      {"http://alice:@127.0.0.1/", "http://alice:@127.0.0.1/"},
      // An ODBC string is read as one: an "@" in it makes no address.
      {"odbc:Server=tcp:db.example;UID=guichet@db;PWD=s3cret",
       "odbc:Server=tcp:db.example;UID=guichet@db;PWD=***"},
      // Anything else as written.
      {"7jours", "7jours"},
      {"", ""},
      {"C:\\Billetterie\\Théâtre.mdb", "C:\\Billetterie\\Théâtre.mdb"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(argumentWithoutPasswords(c.argument), c.shown) << c.argument;
  }
}

TEST(DatabaseArgumentTest, PrintableNameNeverShowsAConnectionString) {
  const struct {
    const char* argument;
    const char* shown;
  } cases[] = {
      {"odbc:Driver=SQLite3;Database=/data/x.db;PWD=s3cret", "connexion ODBC"},
      {"ODBC:DSN=Billetterie;PWD=s3cret", "connexion ODBC"},
      {"Odbc:", "connexion ODBC"},
      {"/data/odbc:x.db", "/data/odbc:x.db"},
      {"odbc", "odbc"},
      {"C:\\Billetterie\\Théâtre.mdb", "C:\\Billetterie\\Théâtre.mdb"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(printableDatabase(c.argument), c.shown) << c.argument;
}

}  // namespace
}  // namespace orbiloge
