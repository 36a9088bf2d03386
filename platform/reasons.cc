#include "platform/reasons.h"

#include <algorithm>
#include <array>

#include "platform/text.h"

namespace orbiloge {
namespace {

struct ReasonCase {
  std::string_view wording;  // as it stands in the English text
  std::string_view french;
};

// The one table of the reasons said in French. The first wording found in a
// text gives its reason, so a wording that may stand beside another (a
// time-out while connecting) comes before it.
constexpr std::array<ReasonCase, 38> kCases{{
    // The system (strerror, FormatMessage) and the Access engine.
    {"No such file or directory", "fichier introuvable"},
    {"cannot find the file", "fichier introuvable"},
    {"cannot find the path", "fichier introuvable"},
    {"Could not find file", "fichier introuvable"},
    {"Permission denied", "accès refusé"},
    {"Access is denied", "accès refusé"},
    {"Operation not permitted", "accès refusé"},
    {"Read-only file system", "accès refusé"},
    {"readonly database", "accès refusé"},
    {"No space left on device", "plus de place sur le disque"},
    {"not enough space on the disk", "plus de place sur le disque"},
    {"Disk quota exceeded", "plus de place sur le disque"},
    {"database or disk is full", "plus de place sur le disque"},
    {"File too large", "fichier trop volumineux"},
    // libcurl and the resolver.
    {"timed out", "délai dépassé"},
    {"Timeout was reached", "délai dépassé"},
    {"Could not resolve host", "hôte inconnu"},
    {"Couldn't resolve host", "hôte inconnu"},
    {"Could not resolve proxy", "hôte inconnu"},
    {"Name or service not known", "hôte inconnu"},
    {"No such host is known", "hôte inconnu"},
    {"Connection refused", "connexion refusée"},
    {"actively refused", "connexion refusée"},
    {"Couldn't connect to server", "connexion refusée"},
    {"certificate problem", "certificat refusé"},
    {"certificate verify failed", "certificat refusé"},
    {"peer certificate", "certificat refusé"},
    {"SEC_E_UNTRUSTED_ROOT", "certificat refusé"},
    {"SEC_E_CERT_EXPIRED", "certificat refusé"},
    {"CERT_TRUST", "certificat refusé"},
    // The database engines (SQLite, Access, SQL Server, MySQL). Access reads
    // a column it does not know as a parameter it was not given.
    {"has no column named", "colonne absente"},
    {"no such column", "colonne absente"},
    {"Unknown column", "colonne absente"},
    {"Invalid column name", "colonne absente"},
    {"Too few parameters", "colonne absente"},
    {"no such table", "table absente"},
    {"cannot find the input table", "table absente"},
    {"Invalid object name", "table absente"},
}};

bool containsIgnoringAsciiCase(std::string_view text, std::string_view part) {
  return lowerAscii(text).find(lowerAscii(part)) != std::string::npos;
}

bool saidAlready(std::string_view text) {
  return std::any_of(kCases.begin(), kCases.end(), [text](const ReasonCase& c) {
    return text.size() > c.french.size() + 2 && text.substr(0, c.french.size()) == c.french &&
           text.substr(c.french.size(), 2) == " (" && text.back() == ')';
  });
}

}  // namespace

std::string frenchReason(std::string_view original) {
  if (saidAlready(original)) return std::string(original);
  for (const ReasonCase& c : kCases) {
    if (containsIgnoringAsciiCase(original, c.wording)) {
      return std::string(c.french) + " (" + std::string(original) + ")";
    }
  }
  return std::string(original);
}

}  // namespace orbiloge
