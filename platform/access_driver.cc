/*
 * Decides which ODBC driver should open a box-office Access file. It tests path suffixes, reads
 * the file header to tell Jet 3, Jet 4 and ACE files apart, and matches names against the
 * installed driver list. accessFileFormat reads the first 0x18 bytes through env() and hands them
 * to accessFormatOfHeader. chooseAccessDriver then weighs the path, that format, an optional
 * setting and the installed names. Driver names are compared ignoring ASCII case throughout.
 */
#include "platform/access_driver.h"

#include <optional>

#include "platform/env.h"
#include "platform/text.h"

namespace orbiloge {
namespace {

// Compares only the tail, so a text shorter than the suffix, such as "mdb" against ".mdb", never
// matches.
bool endsWithIgnoringCase(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         equalIgnoringAsciiCase(text.substr(text.size() - suffix.size()), suffix);
}

}  // namespace

bool isAccessPath(std::string_view path) {
  return endsWithIgnoringCase(path, ".mdb") || isAccdbPath(path);
}

bool isAccdbPath(std::string_view path) { return endsWithIgnoringCase(path, ".accdb"); }

int programBits() { return static_cast<int>(sizeof(void*) * 8); }

AccessFormat accessFormatOfHeader(std::string_view header) {
  constexpr size_t kVersionOffset = 0x14;
  // The whole version word at 0x14..0x17 is needed, so at least 24 bytes; a shorter header counts
  // as not Access.
  if (header.size() < kVersionOffset + 4) return AccessFormat::kNotAccess;
  // The 16 bytes at offset 4 include a terminating zero byte, which both literals spell out
  // through their explicit length.
  const std::string_view signature = header.substr(4, 16);
  if (signature != std::string_view("Standard Jet DB\0", 16) &&
      signature != std::string_view("Standard ACE DB\0", 16)) {
    return AccessFormat::kNotAccess;
  }
  uint32_t version = 0;
  // Builds the word little-endian, last byte first: bytes 01 00 00 00 give 1 (Jet 4), while a set
  // byte at 0x17 gives 0x01000000, which reads as ACE.
  for (int i = 3; i >= 0; --i) {
    version = (version << 8) |
              static_cast<unsigned char>(header[kVersionOffset + static_cast<size_t>(i)]);
  }
  if (version == 0) return AccessFormat::kJet3;
  if (version == 1) return AccessFormat::kJet4;
  return AccessFormat::kAce;
}

AccessFormat accessFileFormat(const std::string& path) {
  const std::optional<std::string> header = env().readFileStart(path, 0x18);
  if (!header) return AccessFormat::kUnreadable;
  return accessFormatOfHeader(*header);
}

std::string accessFormatName(AccessFormat format) {
  switch (format) {
    case AccessFormat::kUnreadable:
      return "illisible";
    case AccessFormat::kNotAccess:
      return "inconnu (pas une base Access)";
    case AccessFormat::kJet3:
      return "Jet 3 (Access 97)";
    case AccessFormat::kJet4:
      return "Jet 4 (Access 2000 à 2003)";
    case AccessFormat::kAce:
      return "ACE (Access 2007 ou plus récent)";
  }
  // Reached only for a value outside the listed enumerators.
  return "inconnu";
}

bool driverListed(const std::vector<std::string>& installed, std::string_view name) {
  for (const std::string& driver : installed) {
    if (equalIgnoringAsciiCase(driver, name)) return true;
  }
  return false;
}

std::vector<std::string> accessDriversAmong(const std::vector<std::string>& installed) {
  std::vector<std::string> access;
  for (const std::string& driver : installed) {
    const std::string lower = lowerAscii(driver);
    // Either marker is enough, so a localized name holding "*.MDB" matches without the word
    // "access".
    if (lower.find("access") != std::string::npos || lower.find("*.mdb") != std::string::npos) {
      access.push_back(driver);
    }
  }
  return access;
}

std::string chooseAccessDriver(std::string_view path, AccessFormat format, std::string_view setting,
                               const std::vector<std::string>& installed) {
  // The setting is returned as given, even when it names no installed driver.
  if (!setting.empty()) return std::string(setting);
  std::vector<const char*> candidates;
  if (isAccdbPath(path)) {
    candidates = {kAceDriver};
  } else if (format == AccessFormat::kJet3) {
    // The Access Database Engine no longer opens Access 97 files.
    candidates = {kJetDriver};
  } else {
    // Any path that is not .accdb lands here unless the header said Jet 3, including a format
    // still unreadable or not Access: ACE is tried first, then Jet.
    candidates = {kAceDriver, kJetDriver};
  }
  for (const char* candidate : candidates) {
    if (driverListed(installed, candidate)) return candidate;
  }
  // Empty when no candidate is listed in `installed`.
  return {};
}

}  // namespace orbiloge
