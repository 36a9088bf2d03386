#include "platform/connection_string.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/box_office_db.h"

namespace orbiloge {
namespace {

TEST(ConnectionStringTest, AccessConnectionStringBracesWhatWouldEndAValue) {
  EXPECT_EQ(db::accessConnectionString("Microsoft Access Driver (*.mdb, *.accdb)",
                                       "C:\\Corvala\\box.MDB", "1234", false),
            "Driver={Microsoft Access Driver (*.mdb, "
            "*.accdb)};DBQ=C:\\Corvala\\box.MDB;Exclusive=0;ReadOnly=0;"
            "PWD=1234;");
  // The driver's name, from a setting, is always braced and cannot end its
  // attribute.
  EXPECT_EQ(db::accessConnectionString("Pilote}x;DBQ=y", "box.mdb", "", true),
            "Driver={Pilote}}x;DBQ=y};DBQ=box.mdb;Exclusive=0;ReadOnly=1;PWD=;");
  // A value that would end the attribute is braced.
  EXPECT_EQ(db::connectionValue("12;DBQ=x"), "{12;DBQ=x}");
  EXPECT_EQ(db::connectionValue("a}b"), "{a}}b}");
}

TEST(ConnectionStringTest, ConnectionAttributesAreReadAsTheDriverReadsThem) {
  using Attributes = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(
      connectionAttributes("Driver={Microsoft Access Driver (*.mdb)};DBQ=C:\\x\\y.mdb;PWD=1"),
      (Attributes{
          {"Driver", "Microsoft Access Driver (*.mdb)"}, {"DBQ", "C:\\x\\y.mdb"}, {"PWD", "1"}}));
  // Braces keep ";" and "=" in a value; "}}" is one "}"; what follows the
  // closing brace up to the next ";" is not part of the value.
  EXPECT_EQ(connectionAttributes(" Data Source ={a;b=c}}d} x;Database=; last"),
            (Attributes{{"Data Source", "a;b=c}d"}, {"Database", ""}}));
  EXPECT_EQ(connectionAttributes("DSN=Billetterie;"), (Attributes{{"DSN", "Billetterie"}}));
  EXPECT_EQ(connectionAttributes(""), Attributes{});
}

}  // namespace
}  // namespace orbiloge
