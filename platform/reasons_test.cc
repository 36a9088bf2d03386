/*
 * Checks frenchReason against messages worded as strerror, FormatMessage, libcurl and the database
 * engines write them. Each recognised one comes back as its French reason followed by the original
 * text in parentheses. Other text, the program's own French text, an empty string and a text that
 * already has its reason come back unchanged.
 */
#include "platform/reasons.h"

#include <gtest/gtest.h>

#include <string>

namespace orbiloge {
namespace {

// One message and the exact text expected back for it.
struct ReasonRow {
  const char* original;
  const char* said;
};

TEST(FrenchReasonTest, EachCommonCaseIsSaidInFrenchBeforeTheOriginalText) {
  // The wordings are found anywhere in a message and whatever its case. The first timeout row
  // contains "Failed to connect" but neither "Connection refused" nor "Couldn't connect to
  // server", so it gets the timeout reason. The UNTRUSTED_ROOT row shows that parentheses already
  // in the original are kept inside the added ones.
  const ReasonRow rows[] = {
      // The system, as strerror and FormatMessage word it.
      {"No such file or directory", "fichier introuvable (No such file or directory)"},
      {"The system cannot find the file specified.",
       "fichier introuvable (The system cannot find the file specified.)"},
      {"The system cannot find the path specified.",
       "fichier introuvable (The system cannot find the path specified.)"},
      {"Permission denied", "accès refusé (Permission denied)"},
      {"Access is denied.", "accès refusé (Access is denied.)"},
      {"No space left on device", "plus de place sur le disque (No space left on device)"},
      {"There is not enough space on the disk.",
       "plus de place sur le disque (There is not enough space on the disk.)"},
      {"File too large", "fichier trop volumineux (File too large)"},
      // libcurl.
      {"Could not resolve host: shop.example",
       "hôte inconnu (Could not resolve host: shop.example)"},
      {"Couldn't resolve host name", "hôte inconnu (Couldn't resolve host name)"},
      {"Failed to connect to 127.0.0.1 port 9: Connection refused",
       "connexion refusée (Failed to connect to 127.0.0.1 port 9: Connection refused)"},
      {"Failed to connect to 127.0.0.1 port 9 after 0 ms: Couldn't connect to server",
       "connexion refusée (Failed to connect to 127.0.0.1 port 9 after 0 ms: Couldn't connect to "
       "server)"},
      {"Operation timed out after 2001 milliseconds with 0 bytes received",
       "délai dépassé (Operation timed out after 2001 milliseconds with 0 bytes received)"},
      {"Failed to connect to 127.0.0.1 port 9 after 2000 ms: Timeout was reached",
       "délai dépassé (Failed to connect to 127.0.0.1 port 9 after 2000 ms: Timeout was "
       "reached)"},
      {"SSL certificate problem: self-signed certificate",
       "certificat refusé (SSL certificate problem: self-signed certificate)"},
      {"schannel: SEC_E_UNTRUSTED_ROOT (0x80090325)",
       "certificat refusé (schannel: SEC_E_UNTRUSTED_ROOT (0x80090325))"},
      // The database engines.
      {"no such table: reserve", "table absente (no such table: reserve)"},
      {"[Microsoft][ODBC Microsoft Access Driver] The Microsoft Access database engine cannot "
       "find the input table or query 'reserve'.",
       "table absente ([Microsoft][ODBC Microsoft Access Driver] The Microsoft Access database "
       "engine cannot find the input table or query 'reserve'.)"},
      {"no such column: IDSpectacle", "colonne absente (no such column: IDSpectacle)"},
      {"table reserve has no column named Places",
       "colonne absente (table reserve has no column named Places)"},
      {"[Microsoft][ODBC Microsoft Access Driver] Too few parameters. Expected 1.",
       "colonne absente ([Microsoft][ODBC Microsoft Access Driver] Too few parameters. Expected "
       "1.)"},
      {"database or disk is full", "plus de place sur le disque (database or disk is full)"},
      {"attempt to write a readonly database",
       "accès refusé (attempt to write a readonly database)"},
      // Whatever the letter case.
      {"NO SUCH TABLE: RESERVE", "table absente (NO SUCH TABLE: RESERVE)"},
      // Any other text, and the program's own, as it stands.
      {"database is locked", "database is locked"},
      {"pas un fichier ordinaire", "pas un fichier ordinaire"},
      {"réponse trop volumineuse (plus de 100 octets)",
       "réponse trop volumineuse (plus de 100 octets)"},
      {"", ""},
      // A reason is never said twice.
      {"fichier introuvable (No such file or directory)",
       "fichier introuvable (No such file or directory)"},
  };
  for (const ReasonRow& row : rows) {
    // The original is streamed so that a failing row can be named among about thirty.
    EXPECT_EQ(frenchReason(row.original), row.said) << row.original;
  }
}

}  // namespace
}  // namespace orbiloge
