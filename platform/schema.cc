/*
 * Holds the fixed query texts for the show and reserve tables. It builds the show query for one
 * performance key once that key passes a date-literal check. It splits a query's column list back
 * into names and gives each column its ColumnType. Numbered tariff columns are recognised by
 * pattern and the rest are found in fixed lists, so every column a fixed query names can be given
 * a type.
 */
#include "platform/schema.h"

#include "platform/box_office_db.h"
#include "platform/jet_date_literal.h"
#include "platform/text.h"

namespace orbiloge::schema {

const char* const kShowQuery =
    "SELECT showid,title,capacity,price1,price2,price3,price4,price5,price6,price7,price8,price9,"
    "price10,price11,price12,price13,price14,date,rclosed,sn,dirty,deleted,dontmap,extrabitmapname,"
    "cna,cco,cad,ccp,cvi,cem,cte,cre,cot,cst,z,zx1,zx2,zy1,zy2,pname1,pname2,pname3,pname4,pname5,"
    "pname6,pname7,pname8,pname9,pname10,pname11,pname12,pname13,pname14 FROM show WHERE date=%s";

const char* const kReserveQuery =
    "SELECT extranalcreated,id,showid,firstname,lastname,date,howdoyouknow,location,payed,"
    "numberprice1,numberprice2,numberprice3,numberprice4,numberprice5,numberprice6,numberprice7,"
    "numberprice8,numberprice9,numberprice10,numberprice11,numberprice12,numberprice13,"
    "numberprice14,numberdisable,printed,nprinted,dontmove,printedlist,paydlist,prepaydlist "
    "FROM reserve";

const char* const kReserveKeyQuery = "SELECT extranalcreated, showid FROM reserve";

const char* const kShowTariffsQuery =
    "SELECT showid,date,deleted,pname1,pname2,pname3,pname4,pname5,pname6,pname7,pname8,pname9,"
    "pname10,pname11,pname12,pname13,pname14,price1,price2,price3,price4,price5,price6,price7,"
    "price8,price9,price10,price11,price12,price13,price14 FROM show";

std::string showQuery(const std::string& performanceKey) {
  std::vector<std::string> dates;
  // The key is accepted only when rewriting its date literals leaves nothing but one "?", so any
  // text before, after or between literals throws before reaching the query.
  if (db::rewriteDateLiterals(performanceKey, &dates) != "?") {
    throw DbError(
        "Syntax error in date in query expression: the performance key is not one date literal");
  }
  // Replaces the one "%s" as it stands; no printf, so a key holding "%" cannot
  // be read as a conversion.
  const std::string_view text = kShowQuery;
  // kShowQuery holds exactly one "%s", so the search always finds it.
  const size_t at = text.find("%s");
  std::string query(text.substr(0, at));
  query += performanceKey;
  query += text.substr(at + 2);
  return query;
}

std::vector<std::string> queryColumns(std::string_view query) {
  std::vector<std::string> columns;
  const size_t from = query.find(" FROM ");
  // 7 is the length of "SELECT ". For "SELECT a, b FROM t" the list is "a, b", which gives "a" and
  // "b" once withoutSpaces drops the space after the comma.
  std::string_view list = query.substr(7, from - 7);
  while (!list.empty()) {
    const size_t comma = list.find(',');
    // With no comma left, substr takes the rest of the list as the last name.
    columns.emplace_back(withoutSpaces(list.substr(0, comma)));
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return columns;
}

std::string columnQuery(std::string_view column, std::string_view table) {
  return "SELECT " + std::string(column) + " FROM " + std::string(table);
}

// k is cast to unsigned to match %u; callers pass 1..kTariffCount.
std::string tariffNameColumn(int k) { return format("pname%u", static_cast<unsigned>(k)); }
std::string tariffPriceColumn(int k) { return format("price%u", static_cast<unsigned>(k)); }
std::string seatCountColumn(int k) { return format("numberprice%u", static_cast<unsigned>(k)); }

namespace {

struct ColumnSpec {
  const char* name;
  ColumnType type;
};

using enum ColumnType;

// Columns of show. Those the program never reads carry the types the
// box-office application gives them as far as they matter here.
constexpr ColumnSpec kShowColumns[] = {
    {"showid", kInt32},   {"title", kText},
    {"capacity", kInt32}, {"date", kDate},
    {"rclosed", kYesNo},  {"sn", kInt32},
    {"dirty", kYesNo},    {"deleted", kYesNo},
    {"dontmap", kYesNo},  {"extrabitmapname", kText},
    {"cna", kInt32},      {"cco", kInt32},
    {"cad", kInt32},      {"ccp", kInt32},
    {"cvi", kInt32},      {"cem", kInt32},
    {"cte", kInt32},      {"cre", kInt32},
    {"cot", kInt32},      {"cst", kInt32},
    {"z", kInt32},        {"zx1", kInt32},
    {"zx2", kInt32},      {"zy1", kInt32},
    {"zy2", kInt32},
};

// numberprice1..14 are not listed here; columnType recognises them by pattern.
constexpr ColumnSpec kReserveColumns[] = {
    {"extranalcreated", kText}, {"id", kInt32},         {"showid", kInt32},
    {"firstname", kText},       {"lastname", kText},    {"date", kDate},
    {"howdoyouknow", kInt32},   {"location", kText},    {"payed", kCurrency},
    {"numberdisable", kInt32},  {"printed", kInt32},    {"nprinted", kInt32},
    {"dontmove", kInt32},       {"printedlist", kText}, {"paydlist", kText},
    {"prepaydlist", kText},
};

// Matches "<prefix><k>" for k = 1..14 written without leading zeros.
bool isNumberedColumn(std::string_view column, std::string_view prefix) {
  // Requiring at least one character after the prefix keeps digits non-empty before digits[0] is
  // read.
  if (column.size() <= prefix.size() || !startsWithIgnoringAsciiCase(column, prefix)) return false;
  const std::string_view digits = column.substr(prefix.size());
  // At most two digits and no leading zero, so "pname01" and "pname015" are refused. "pname0" is
  // refused here too.
  if (digits.size() > 2 || digits[0] == '0') return false;
  int k = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    k = k * 10 + (c - '0');
  }
  // "price14" passes with k = 14; "price15" fails this bound.
  return k >= 1 && k <= kTariffCount;
}

// Linear search ignoring ASCII case; on a miss, *type is left untouched.
template <size_t N>
bool findIn(const ColumnSpec (&columns)[N], std::string_view column, ColumnType* type) {
  for (const ColumnSpec& entry : columns) {
    if (equalIgnoringAsciiCase(entry.name, column)) {
      *type = entry.type;
      return true;
    }
  }
  return false;
}

}  // namespace

// Only "show" and "reserve" are known, and any other table gives false without writing *type. The
// prefix checks are anchored at the start, so "numberprice3" in show does not match "price".
bool columnType(std::string_view table, std::string_view column, ColumnType* type) {
  if (equalIgnoringAsciiCase(table, "show")) {
    if (isNumberedColumn(column, "pname")) {
      *type = kText;
      return true;
    }
    if (isNumberedColumn(column, "price")) {
      *type = kCurrency;
      return true;
    }
    return findIn(kShowColumns, column, type);
  }
  if (equalIgnoringAsciiCase(table, "reserve")) {
    if (isNumberedColumn(column, "numberprice")) {
      *type = kInt32;
      return true;
    }
    return findIn(kReserveColumns, column, type);
  }
  return false;
}

}  // namespace orbiloge::schema
