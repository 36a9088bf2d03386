/*
 * Runs rewriteDateLiterals with a parameter list, where each date literal turns into "?" plus a
 * zero-padded date text, and without one, where the query comes back unchanged.
 */
#include "platform/jet_date_literal.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/box_office_db.h"

namespace orbiloge {
namespace {

TEST(JetDateLiteralTest, DateLiteralBecomesABoundDateText) {
  std::vector<std::string> dates;
  EXPECT_EQ(db::rewriteDateLiterals("SELECT a FROM show WHERE date=#10/12/2025 20:30:00# AND b='#'",
                                    &dates),
            "SELECT a FROM show WHERE date=? AND b='#'");
  EXPECT_EQ(dates, std::vector<std::string>{"2025-10-12 20:30:00"});
  // Jet keeps its literal.
  EXPECT_EQ(db::rewriteDateLiterals("WHERE date=#1/2/2025 3:04:05#", nullptr),
            "WHERE date=#1/2/2025 3:04:05#");
  // 2/30 matches the digit pattern but names no calendar day, so calendarValue refuses it.
  EXPECT_THROW(db::rewriteDateLiterals("WHERE date=#2/30/2025 20:30:00#", nullptr), DbError);
}

}  // namespace
}  // namespace orbiloge
