/*
 * Tests the Access driver choice, the path checks, header decoding and, outside Windows, the
 * installed-driver listing. Driver choice runs a table of cases over fixed lists of installed
 * names. The header tests build a 24-byte header in memory with header(). The file tests write
 * such a header into a temporary folder that removes itself. The listing test points unixODBC at
 * an odbcinst.ini of its own through ODBCSYSINI and restores the variable before checking the
 * result.
 */
#include "platform/access_driver.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

namespace orbiloge {
namespace {

namespace fs = std::filesystem;

// Fixed driver lists: both Access drivers among others, Jet alone, ACE alone, and neither.
const std::vector<std::string> kBoth = {"SQL Server", kJetDriver, kAceDriver};
const std::vector<std::string> kJetOnly = {"SQL Server", kJetDriver};
const std::vector<std::string> kAceOnly = {kAceDriver};
const std::vector<std::string> kNone = {"SQL Server", "SQLite3"};

TEST(ChooseAccessDriver, ByExtensionFormatAndWhatIsListed) {
  struct Case {
    const char* what;
    const char* path;
    AccessFormat format;
    const char* setting;
    std::vector<std::string> installed;
    std::string chosen;
  };
  const Case cases[] = {
      {"an Access 97 file takes the Jet driver, which alone opens it", "C:\\Corvala\\box.mdb",
       AccessFormat::kJet3, "", kBoth, kJetDriver},
      {"an Access 97 file with no Jet driver has none", "box.mdb", AccessFormat::kJet3, "",
       kAceOnly, ""},
      {"a Jet 4 file prefers the Access Database Engine", "box.mdb", AccessFormat::kJet4, "", kBoth,
       kAceDriver},
      {"a Jet 4 file falls back on the Jet driver", "box.MDB", AccessFormat::kJet4, "", kJetOnly,
       kJetDriver},
      {"a file not read yet is taken for a Jet 4 one", "box.mdb", AccessFormat::kUnreadable, "",
       kJetOnly, kJetDriver},
      {"an .accdb takes the Access Database Engine", "box.accdb", AccessFormat::kAce, "", kBoth,
       kAceDriver},
      {"an .accdb never takes the Jet driver", "box.ACCDB", AccessFormat::kAce, "", kJetOnly, ""},
      {"no Access driver at all", "box.mdb", AccessFormat::kJet4, "", kNone, ""},
      {"names are compared ignoring case",
       "box.mdb",
       AccessFormat::kJet4,
       "",
       {"microsoft access driver (*.MDB)"},
       kJetDriver},
      {"the setting wins for a .mdb, listed or not", "box.mdb", AccessFormat::kJet3, "Mon pilote",
       kBoth, "Mon pilote"},
      {"the setting wins for an .accdb", "box.accdb", AccessFormat::kAce, kJetDriver, kNone,
       kJetDriver},
  };
  // Streaming c.what names the failing case, so one failure does not hide which row of the table
  // it was.
  for (const Case& c : cases) {
    EXPECT_EQ(chooseAccessDriver(c.path, c.format, c.setting, c.installed), c.chosen) << c.what;
  }
}

TEST(ChooseAccessDriver, AccessDriversAreNamedForMessages) {
  EXPECT_EQ(
      accessDriversAmong({"SQL Server", "Microsoft Access-Treiber (*.mdb)", "SQLite3",
                          "Driver do Microsoft Access (*.mdb)", "Microsoft Excel Driver (*.xls)",
                          "Pilote *.MDB maison"}),
      (std::vector<std::string>{"Microsoft Access-Treiber (*.mdb)",
                                "Driver do Microsoft Access (*.mdb)", "Pilote *.MDB maison"}));
  EXPECT_TRUE(accessDriversAmong(kNone).empty());
}

TEST(AccessPaths, ExtensionsInAnyCase) {
  EXPECT_TRUE(isAccessPath("C:\\Corvala\\Billetterie.MDB"));
  EXPECT_TRUE(isAccessPath("box.accdb"));
  EXPECT_FALSE(isAccessPath("box.db"));
  // Exactly "mdb" has no dot, so it is shorter than either suffix and matches neither.
  EXPECT_FALSE(isAccessPath("mdb"));
  EXPECT_TRUE(isAccdbPath("x.AccDb"));
  EXPECT_FALSE(isAccdbPath("x.mdb"));
  EXPECT_EQ(programBits(), static_cast<int>(sizeof(void*) * 8));
}

// The first 0x18 bytes of an Access file of `signature` and `version`.
std::string header(const char* signature, uint8_t version) {
  // Four leading bytes, then the 15-character signature and its zero byte fill offsets 4 to 19,
  // and the version byte with three zero bytes fills 0x14 to 0x17: 24 bytes, as many as
  // accessFileFormat reads.
  std::string bytes("\x00\x01\x00\x00", 4);
  bytes += std::string(signature, 15);
  bytes += '\0';
  bytes += std::string(1, static_cast<char>(version)) + std::string(3, '\0');
  return bytes;
}

TEST(AccessFormat, ReadFromTheHeaderWord) {
  EXPECT_EQ(accessFormatOfHeader(header("Standard Jet DB", 0)), AccessFormat::kJet3);
  EXPECT_EQ(accessFormatOfHeader(header("Standard Jet DB", 1)), AccessFormat::kJet4);
  EXPECT_EQ(accessFormatOfHeader(header("Standard ACE DB", 2)), AccessFormat::kAce);
  EXPECT_EQ(accessFormatOfHeader(header("Standard ACE DB", 5)), AccessFormat::kAce);
  // The whole 32-bit word counts: a high byte set is not Jet 3.
  std::string word = header("Standard Jet DB", 0);
  // 0x17 is the high byte of the version word, which becomes 0x01000000.
  word[0x17] = 1;
  EXPECT_EQ(accessFormatOfHeader(word), AccessFormat::kAce);
  EXPECT_EQ(accessFormatOfHeader(header("SQLite format 3", 0)), AccessFormat::kNotAccess);
  // 23 bytes, one short of the full version word.
  EXPECT_EQ(accessFormatOfHeader(header("Standard Jet DB", 1).substr(0, 0x17)),
            AccessFormat::kNotAccess);
  EXPECT_EQ(accessFormatName(AccessFormat::kJet3), "Jet 3 (Access 97)");
}

class TemporaryFolder {
 public:
  TemporaryFolder() {
    std::random_device random;
    // Two random numbers in the name make a clash with another run's folder unlikely.
    path_ = fs::temp_directory_path() /
            ("orbiloge-access-" + std::to_string(random()) + std::to_string(random()));
    fs::create_directory(path_);
  }
  // Removes the folder and everything in it when the object goes out of scope, also after a failed
  // assertion.
  ~TemporaryFolder() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

TEST(AccessFormat, ReadFromTheFile) {
  TemporaryFolder folder;
  // A non-ASCII file name checks that the UTF-8 path reaches the file.
  const fs::path file = folder.path() / "billetterie-é.mdb";
  {
    std::ofstream out(file, std::ios::binary);
    // Padding after the header shows that only the first bytes decide the format.
    out << header("Standard Jet DB", 0) << std::string(4096, 'x');
  }
  // u8string gives the path as UTF-8, the encoding accessFileFormat takes.
  EXPECT_EQ(accessFileFormat(reinterpret_cast<const char*>(file.u8string().c_str())),
            AccessFormat::kJet3);
  // A missing file is unreadable, which is kept apart from a file that is not Access.
  EXPECT_EQ(accessFileFormat((folder.path() / "absente.mdb").string()), AccessFormat::kUnreadable);
}

#ifndef _WIN32
// unixODBC lists the drivers of the odbcinst.ini in $ODBCSYSINI; the Windows
// listing is checked under wine by tools/windows-cross.sh.
TEST(InstalledOdbcDrivers, ListsTheDriverManagersDrivers) {
  TemporaryFolder folder;
  {
    std::ofstream ini(folder.path() / "odbcinst.ini");
    ini << "[" << kJetDriver << "]\nDriver=/nonexistent/libjet.so\n\n"
        << "[Pilote de test]\nDriver=/nonexistent/libtest.so\n";
  }
  // The old value is copied before setenv, which may change what getenv's pointer refers to.
  const char* before = std::getenv("ODBCSYSINI");
  const std::string saved = before ? before : "";
  setenv("ODBCSYSINI", folder.path().c_str(), 1);
  const std::vector<std::string> drivers = installedOdbcDrivers();
  if (before) {
    setenv("ODBCSYSINI", saved.c_str(), 1);
  } else {
    unsetenv("ODBCSYSINI");
  }
  // Drivers come back in the order of the ini sections; their library files need not exist, since
  // none is loaded.
  EXPECT_EQ(drivers, (std::vector<std::string>{kJetDriver, "Pilote de test"}));
}
#endif

}  // namespace
}  // namespace orbiloge
