#include "platform/jet_date_literal.h"

#include <string_view>

#include "platform/box_office_db.h"
#include "platform/text.h"
#include "platform/value_text.h"

namespace orbiloge::db {

namespace {

// The end of the quoted text or name that begins at `pos` (its closing
// quote included; doubled quotes inside belong to it), or the query's end.
size_t quotedEnd(const std::string& query, size_t pos) {
  const char quote = query[pos];
  size_t end = pos + 1;
  while (end < query.size()) {
    if (query[end] == quote) {
      if (end + 1 < query.size() && query[end + 1] == quote) {
        end += 2;
        continue;
      }
      return end + 1;
    }
    ++end;
  }
  return end;
}

struct Moment {
  unsigned month = 0, day = 0, year = 0, hour = 0, minute = 0, second = 0;
};

// Reads "M/D/YYYY[ h:mm[:ss]]#" from *at (just past the opening '#'), moving
// *at past the closing '#'. False unless it is well formed and the moment
// exists.
bool readLiteral(std::string_view text, size_t* at, Moment* m) {
  bool wellFormed = readDigits(text, at, 1, 2, &m->month) && expectChar(text, at, '/') &&
                    readDigits(text, at, 1, 2, &m->day) && expectChar(text, at, '/') &&
                    readDigits(text, at, 4, 4, &m->year);
  if (wellFormed && *at < text.size() && text[*at] == ' ') {
    ++*at;
    wellFormed = readDigits(text, at, 1, 2, &m->hour) && expectChar(text, at, ':') &&
                 readDigits(text, at, 2, 2, &m->minute);
    if (wellFormed && *at < text.size() && text[*at] == ':') {
      ++*at;
      wellFormed = readDigits(text, at, 2, 2, &m->second);
    }
  }
  double ignored;
  return wellFormed && expectChar(text, at, '#') &&
         calendarValue(m->year, m->month, m->day, m->hour, m->minute, m->second, &ignored);
}

}  // namespace

std::string rewriteDateLiterals(const std::string& query, std::vector<std::string>* parameters) {
  std::string out;
  size_t pos = 0;
  while (pos < query.size()) {
    const char c = query[pos];
    if (c == '\'' || c == '"') {
      const size_t end = quotedEnd(query, pos);
      out.append(query, pos, end - pos);
      pos = end;
      continue;
    }
    if (c != '#') {
      out += c;
      ++pos;
      continue;
    }
    size_t at = pos + 1;
    Moment m;
    if (!readLiteral(query, &at, &m)) {
      throw DbError(
          "Syntax error in date in query expression: a '#' that does not begin a date literal");
    }
    if (parameters) {
      parameters->push_back(format("%04u-%02u-%02u %02u:%02u:%02u", m.year, m.month, m.day, m.hour,
                                   m.minute, m.second));
      out += '?';
    } else {
      out.append(query, pos, at - pos);
    }
    pos = at;
  }
  return out;
}

}  // namespace orbiloge::db
