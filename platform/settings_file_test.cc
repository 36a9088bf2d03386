#include "platform/settings_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/test_fakes.h"

namespace orbiloge {
namespace {

namespace fs = std::filesystem;

using Values = std::map<std::string, std::string>;
using Ignored = std::vector<std::pair<unsigned, std::string>>;

constexpr char kOutside[] = "hors de la section [orbiloge]";
constexpr char kNoSetting[] = "ligne sans réglage";

struct ParseCase {
  const char* what;
  std::string text;
  Values values;
  Ignored ignored;
};

Ignored ignoredOf(const SettingsFile& file) {
  Ignored out;
  for (const IgnoredLine& line : file.ignored) out.emplace_back(line.number, line.reason);
  return out;
}

TEST(ParseSettingsText, TakesTheKnownSettingsOfItsSectionAndNamesEveryOtherLine) {
  const std::vector<ParseCase> cases = {
      {"byte order mark, CRLF, comments, blank lines, blanks around the name and the value",
       "\xEF\xBB\xBF; réglages de la billetterie\r\n"
       "\r\n"
       "[orbiloge]\r\n"
       "  ORBILOGE_SHOP_HOST =  boutique.example.fr \r\n"
       "\t; ORBILOGE_PASSES=3\r\n"
       "ORBILOGE_LOG_FILE=C:\\Orbiloge\\journal é.log",
       {{"ORBILOGE_SHOP_HOST", "boutique.example.fr"},
        {"ORBILOGE_LOG_FILE", "C:\\Orbiloge\\journal é.log"}},
       {}},
      {"names and section in any case; values as they stand but for enclosing quotes",
       "[ Orbiloge ]\n"
       "orbiloge_db_password=\" a;b=c \"\n"
       "Orbiloge_Http_Timeout=\n"
       "ORBILOGE_DRY_RUN=\"1\n",
       {{"ORBILOGE_DB_PASSWORD", " a;b=c "},
        {"ORBILOGE_HTTP_TIMEOUT", ""},
        {"ORBILOGE_DRY_RUN", "\"1"}},
       {}},
      {"lines before the section and in another section are ignored, values unsaid",
       "ORBILOGE_SHOP_HOST=http://orbiloge:S3cret@avant.example.fr\n"
       "[orbiloge]\n"
       "ORBILOGE_PASSES=2\n"
       "[autre]\n"
       "ORBILOGE_COLOR=never\n"
       "S3cret\n"
       "[ORBILOGE]\n"
       "ORBILOGE_COLOR=always\n",
       {{"ORBILOGE_PASSES", "2"}, {"ORBILOGE_COLOR", "always"}},
       {{1, kOutside}, {4, kOutside}, {5, kOutside}, {6, kOutside}}},
      {"malformed lines and unknown names: the name only when made of capitals, digits and _",
       "[orbiloge]\n"
       "ORBILOGE_SHOP_HOST boutique.example.fr\n"
       "ORBILOGE_SHOP_HOTS=boutique.example.fr\n"
       "NO_COLOR=1\n"
       "=1\n"
       "# commentaire\n"
       "ORBILOGE_PASSES=4\n"
       "orbiloge_shop_hots=x\n"
       "S3cret ORBILOGE=x\n"
       "ORBILOGE_2=x\n",
       {{"ORBILOGE_PASSES", "4"}},
       {{2, kNoSetting},
        {3, "réglage inconnu ORBILOGE_SHOP_HOTS"},
        {4, "réglage inconnu NO_COLOR"},
        {5, "réglage inconnu"},
        {6, kNoSetting},
        {8, "réglage inconnu"},
        {9, "réglage inconnu"},
        {10, "réglage inconnu ORBILOGE_2"}}},
      {"a malformed header ends the section",
       "[orbiloge]\nORBILOGE_PASSES=1\n[orbiloge\nORBILOGE_DRY_RUN=1\n",
       {{"ORBILOGE_PASSES", "1"}},
       {{3, kNoSetting}, {4, kOutside}}},
      {"a name given twice keeps its first value",
       "[orbiloge]\nORBILOGE_SHOP_HOST=premiere.example.fr\norbiloge_shop_host=http://u:S3cret@"
       "seconde.example.fr\n",
       {{"ORBILOGE_SHOP_HOST", "premiere.example.fr"}},
       {{3, "ORBILOGE_SHOP_HOST en double"}}},
      {"a value is kept whatever it holds: whether it is understood is the reader's concern",
       "[orbiloge]\nORBILOGE_LOG_FILE=C:\\Donn\xE9"
       "es\\journal.log\nORBILOGE_SHOP_HOST=a\x1b[31mb\n",
       {{"ORBILOGE_LOG_FILE",
         "C:\\Donn\xE9"
         "es\\journal.log"},
        {"ORBILOGE_SHOP_HOST", "a\x1b[31mb"}},
       {}},
      {"an ignored line that may hold a password shows no value",
       "ORBILOGE_DB_PASSWORD=secret1\n"
       "[orbiloge]\n"
       "ORBILOGE_DB_PASSWORD secret2\n"
       "orbiloge_db_pasword=secret3\n"
       "PWD:secret4\n"
       "[orbiloge]\n"
       "ORBILOGE_DB_PASSWORD=secret5\n"
       "ORBILOGE_DB_PASSWORD=secret6\n"
       "secret7\n",
       {{"ORBILOGE_DB_PASSWORD", "secret5"}},
       {{1, kOutside},
        {3, kNoSetting},
        {4, "réglage inconnu"},
        {5, kNoSetting},
        {8, "ORBILOGE_DB_PASSWORD en double"},
        {9, kNoSetting}}},
      {"empty, blank and comment-only files", "", {}, {}},
      {"only a byte order mark and blanks", "\xEF\xBB\xBF \r\n\t\n", {}, {}},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.what);
    SettingsFile file;
    parseSettingsText(c.text, &file);
    EXPECT_EQ(file.values, c.values);
    EXPECT_EQ(ignoredOf(file), c.ignored);
    for (const IgnoredLine& line : file.ignored) {
      EXPECT_EQ(line.reason.find("cret"), std::string::npos) << line.reason;
    }
    EXPECT_EQ(file.problem, "");
  }
}

TEST(ParseSettingsText, AFileSavedAsUtf16IsAProblemNotALineByLineMess) {
  for (const std::string& text : {std::string("\xFF\xFE[\0o\0", 6), std::string("[\0o\0r\0", 6)}) {
    SettingsFile file;
    parseSettingsText(text, &file);
    EXPECT_NE(file.problem.find("UTF-16"), std::string::npos);
    EXPECT_TRUE(file.values.empty());
    EXPECT_TRUE(file.ignored.empty());
  }
}

TEST(SettingName, MatchesTheKnownNamesWithoutRegardToCase) {
  EXPECT_EQ(settingName("ORBILOGE_SHOP_HOST"), "ORBILOGE_SHOP_HOST");
  EXPECT_EQ(settingName("orbiloge_db_busy_timeout_ms"), "ORBILOGE_DB_BUSY_TIMEOUT_MS");
  EXPECT_EQ(settingName("ORBILOGE_SHOP"), "");
  EXPECT_EQ(settingName(" ORBILOGE_SHOP_HOST"), "");
  EXPECT_EQ(settingName(""), "");
}

// A setting the program reads but the file does not know could only be given
// in the environment: every setting name the sources spell out, as a whole
// text literal "ORBILOGE_...", must be in the list.
TEST(SettingName, KnowsEverySettingTheProgramReads) {
  fs::path source;
  if (const char* dir = std::getenv("ORBILOGE_SOURCE_DIR")) {
    source = fs::path(dir);
  } else {
    source = fs::path(__FILE__).parent_path().parent_path();
  }
  constexpr std::string_view kStart = "\"ORBILOGE_";
  std::set<std::string> names;
  for (const char* folder : {"platform", "driver", "feed", "import"}) {
    for (const fs::directory_entry& entry : fs::directory_iterator(source / folder)) {
      const std::string file = entry.path().filename().string();
      if (entry.path().extension() != ".cc" || file.find("_test.cc") != std::string::npos ||
          file == "settings_file.cc") {
        continue;
      }
      std::ifstream in(entry.path());
      std::stringstream text;
      text << in.rdbuf();
      const std::string content = text.str();
      for (size_t at = content.find(kStart); at != std::string::npos;
           at = content.find(kStart, at + 1)) {
        size_t end = at + 1;
        while (end < content.size() &&
               ((content[end] >= 'A' && content[end] <= 'Z') ||
                (content[end] >= '0' && content[end] <= '9') || content[end] == '_')) {
          ++end;
        }
        if (end < content.size() && content[end] == '"')
          names.insert(content.substr(at + 1, end - at - 1));
      }
    }
  }
  // The scan must have found the settings it is meant to find.
  ASSERT_GE(names.count("ORBILOGE_SHOP_HOST"), 1u);
  ASSERT_GE(names.count("ORBILOGE_COLOR"), 1u);
  for (const std::string& name : names) EXPECT_EQ(settingName(name), name);
}

TEST(ResolveSetting, BlanksAroundAValueGoAndAnEmptyOneCountsAsNone) {
  const struct {
    std::optional<std::string> environment;
    std::optional<std::string> file;
    std::optional<std::string> value;
    SettingOrigin origin;
  } cases[] = {
      {std::nullopt, std::nullopt, std::nullopt, SettingOrigin::kUnset},
      {" 2 ", "3", "2", SettingOrigin::kEnvironment},
      {"\t2\r\n", std::nullopt, "2", SettingOrigin::kEnvironment},
      {"a b", std::nullopt, "a b", SettingOrigin::kEnvironment},
      {"", "3", "3", SettingOrigin::kSettingsFile},
      {" \t\r\n", "3", "3", SettingOrigin::kSettingsFile},
      {std::nullopt, " 3", "3", SettingOrigin::kSettingsFile},
      {"", "", std::nullopt, SettingOrigin::kUnset},
      {std::nullopt, "  ", std::nullopt, SettingOrigin::kUnset},
  };
  for (const auto& c : cases) {
    SettingsFile file;
    if (c.file) file.values["ORBILOGE_PASSES"] = *c.file;
    const ResolvedSetting resolved = resolveSetting(c.environment, file, "ORBILOGE_PASSES");
    EXPECT_EQ(resolved.value, c.value)
        << c.environment.value_or("(unset)") << " / " << c.file.value_or("(unset)");
    EXPECT_EQ(resolved.origin, c.origin) << c.environment.value_or("(unset)");
  }
}

TEST(LoadSettingsFile, ReadsTheFileBesideTheProgramOnce) {
  ScopedFakeEnv env;
  // The program's folder unknown: no path, no file.
  SettingsFile file = loadSettingsFile(env.fake);
  EXPECT_EQ(file.path, "");
  EXPECT_FALSE(file.found);

  env.fake.programFolderPath = "/opt/orbiloge/";
  file = loadSettingsFile(env.fake);
  EXPECT_EQ(file.path, "/opt/orbiloge/orbiloge.ini");
  EXPECT_FALSE(file.found);
  EXPECT_EQ(file.problem, "");

  env.fake.putSettingsFile({true, "Permission denied", ""});
  file = loadSettingsFile(env.fake);
  EXPECT_TRUE(file.found);
  EXPECT_EQ(file.problem, "Permission denied");
  EXPECT_TRUE(file.values.empty());

  env.fake.putSettingsFile({true, "", "[orbiloge]\nORBILOGE_PASSES=3\nnonsense\n"});
  file = loadSettingsFile(env.fake);
  EXPECT_TRUE(file.found);
  EXPECT_EQ(file.problem, "");
  EXPECT_EQ(file.values, (Values{{"ORBILOGE_PASSES", "3"}}));
  EXPECT_EQ(ignoredOf(file), (Ignored{{3, kNoSetting}}));
}

}  // namespace
}  // namespace orbiloge
