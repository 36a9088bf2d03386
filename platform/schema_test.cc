/*
 * Checks that every column each fixed query names has a type in its table, and that columnQuery
 * builds a text whose column list queryColumns reads back.
 */
#include "platform/schema.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orbiloge::schema {
namespace {

TEST(SchemaTest, EveryColumnAFixedQueryNamesHasAType) {
  struct Case {
    const char* query;
    const char* table;
    size_t columns;
  };
  const std::vector<Case> cases = {
      {kShowQuery, "show", 53},
      {kShowTariffsQuery, "show", 31},
      {kReserveQuery, "reserve", 30},
      {kReserveKeyQuery, "reserve", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const std::vector<std::string> columns = queryColumns(c.query);
    // The counts pin each list's length, so a name lost or merged while splitting is caught.
    EXPECT_EQ(columns.size(), c.columns);
    for (const std::string& column : columns) {
      ColumnType type;
      EXPECT_TRUE(columnType(c.table, column, &type)) << "[" << column << "]";
    }
  }
  // Names come back in query order, and the space after the comma is removed.
  EXPECT_EQ(queryColumns(kReserveKeyQuery),
            (std::vector<std::string>{"extranalcreated", "showid"}));
}

TEST(SchemaTest, AColumnQueryNamesOneColumnOfOneTable) {
  EXPECT_EQ(columnQuery("pname14", "show"), "SELECT pname14 FROM show");
  EXPECT_EQ(queryColumns(columnQuery("paydlist", "reserve")), std::vector<std::string>{"paydlist"});
}

}  // namespace
}  // namespace orbiloge::schema
