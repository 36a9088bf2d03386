#include "driver/setup_check.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/access_driver.h"
#include "platform/fake_box_office_db.h"
#include "platform/test_fakes.h"
#include "platform/text.h"

namespace orbiloge {
namespace {

class SetupCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.fake.now = FakeEnv::civil(2024, 11, 12, 18, 0, 5);
    env_.fake.settings["ORBILOGE_SHOP_HOST"] = "shop.example:8080";
    env_.fake.settings["ORBILOGE_DB_PASSWORD"] = "271828";
  }

  int run(const std::string& path = "/data/corvala.db", const std::string& logProblem = {}) {
    return runSetupCheck(
        path, readSettings(),
        [this](const DatabaseArgument& database,
               const DbOpenOptions& options) -> std::unique_ptr<BoxOfficeDb> {
          openedPath_ = database.argument;
          openedDriver_ = database.accessDriver;
          openOptions_ = options;
          if (!openFailure_.empty()) throw DbError(openFailure_);
          return std::make_unique<FakeDbHandle>(db_);
        },
        [this](const HttpRequest& request) {
          requests_.push_back(request);
          return answer_;
        },
        logProblem);
  }

  ScopedFakeEnv env_;
  FakeBoxOfficeDb db_;
  std::string openFailure_;
  std::string openedPath_;
  std::string openedDriver_;
  DbOpenOptions openOptions_;
  std::vector<HttpRequest> requests_;
  HttpResult answer_{true, 200, R"({"items":[{"number":1},{"number":2}],"totalCount":2})", ""};
};

TEST_F(SetupCheckTest, PassesWhenEveryCheckHoldsAndOnlyReads) {
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(openedPath_, "/data/corvala.db");
  EXPECT_TRUE(openOptions_.readOnly);
  EXPECT_EQ(openOptions_.password, "271828");
  EXPECT_EQ(db_.count("addNew") + db_.count("set ") + db_.count("update"), 0);
  ASSERT_EQ(requests_.size(), 1u);
  EXPECT_EQ(requests_[0].url,
            "http://shop.example:8080/_functions/GetAllOrders?startdate=2024-11-11T08:45:42.804Z"
            "&enddate=2024-11-12T08:45:42.804Z");
  EXPECT_EQ(requests_[0].userAgent, "curl/7.83.1");
  const std::string& out = env_.fake.out;
  EXPECT_NE(out.find("<10>INFO: mot de passe de la base : défini\n"), std::string::npos) << out;
  EXPECT_NE(out.find("<10>INFO: boutique : document de commandes JSON, 2 commandes\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("aucun spectacle dans les 60 prochains jours\n"), std::string::npos) << out;
  EXPECT_NE(
      out.find(
          "<10>INFO: tailles des colonnes de reserve : non déclarées dans une base SQLite, aucun "
          "texte n'y est limité\n"),
      std::string::npos)
      << out;
  EXPECT_EQ(out.find("<12>"), std::string::npos) << out;
  EXPECT_EQ(out.find("271828"), std::string::npos) << out;
}

TEST_F(SetupCheckTest, ADatabaseThatDoesNotOpenFailsWithoutShowingThePassword) {
  openFailure_ = "Not a valid password: 271828";
  EXPECT_EQ(run(), 1);
  const std::string& out = env_.fake.out;
  EXPECT_NE(out.find("<12>ERROR: base de données [/data/corvala.db] impossible à ouvrir : Not a "
                     "valid password: ****\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("271828"), std::string::npos) << out;
  EXPECT_NE(out.find("<12>ERROR: vérification terminée : 1 point à corriger\n"), std::string::npos)
      << out;
}

// Each answer is one fault, counted once: the verdict on the body of an
// answer whose status already failed is said, not counted.
TEST_F(SetupCheckTest, ShopAnswersThatAreNotOrderDocumentsFailOnce) {
  struct Case {
    HttpResult answer;
    std::vector<std::string> lines;
    std::string notSaid;
  };
  const std::string window = "2024-11-11T08:45:42.804Z";
  const std::vector<Case> cases = {
      {{false, 0, "", "Couldn't connect to server"},
       {"<12>ERROR: boutique injoignable : connexion refusée (Couldn't connect to server)\n"},
       "réponse HTTP"},
      {{true, 500, "<html>erreur</html>", ""},
       {"<12>ERROR: boutique : réponse HTTP 500\n<15>boutique : la réponse n'est pas un document "
        "de commandes JSON (un objet avec un tableau \"items\")\n"},
       "ERROR: boutique : la réponse n'est pas"},
      {{true, 200, R"({"message":"no items"})", ""},
       {"<10>INFO: boutique : réponse HTTP 200\n",
        "<12>ERROR: boutique : la réponse n'est pas un document de commandes JSON"},
       "<12>ERROR: boutique : réponse HTTP"},
      {{true, 401, "<html>Unauthorized</html>", ""},
       {"fenêtre du dernier jour : 2024-11-11T08:45:42.804Z -> "
        "2024-11-12T08:45:42.804Z\n<12>ERROR: "
        "la boutique refuse l'accès (HTTP 401) pour la fenêtre 2024-11-11T08:45:42.804Z : vérifiez "
        "le nom et le mot de passe dans ORBILOGE_SHOP_HOST\n<15>Essai d'écriture :\n"},
       "réponse HTTP"},
      {{true, 403, "<html>Forbidden</html>", ""},
       {"<12>ERROR: la boutique refuse l'accès (HTTP 403) pour la fenêtre "
        "2024-11-11T08:45:42.804Z : vérifiez le nom et le mot de passe dans ORBILOGE_SHOP_HOST\n"},
       "réponse HTTP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer.status);
    env_.fake.out.clear();
    answer_ = c.answer;
    EXPECT_EQ(run(), 1);
    const std::string& out = env_.fake.out;
    for (const std::string& line : c.lines) EXPECT_NE(out.find(line), std::string::npos) << out;
    EXPECT_EQ(out.find(c.notSaid), std::string::npos) << out;
    EXPECT_NE(out.find("<12>ERROR: vérification terminée : 1 point à corriger\n"),
              std::string::npos)
        << out;
  }
}

TEST_F(SetupCheckTest, TextColumnsShorterThanWhatTheImportWritesAreNamed) {
  db_.reserveLimits.declared = true;
  db_.reserveLimits.textCharacters = {{"lastname", 25},         {"firstname", 30},
                                      {"extranalcreated", 255}, {"printedlist", 255},
                                      {"paydlist", 15},         {"location", 2}};
  db_.reserveLimits.columns = {"lastname",    "firstname", "extranalcreated",
                               "printedlist", "paydlist",  "location"};
  EXPECT_EQ(run(), 1);
  const std::string& out = env_.fake.out;
  for (const std::string line : {"<10>INFO: tailles des colonnes texte de reserve : lastname 25, "
                                 "firstname 30, extranalcreated 255, "
                                 "printedlist 255, paydlist 15, prepaydlist absente\n",
                                 "<12>ERROR: colonne reserve.lastname : 25 caractères, moins que "
                                 "les 30 que le programme y écrit : une "
                                 "commande au texte plus long sera laissée de côté\n",
                                 "<14>WARNING: colonne reserve.extranalcreated : 255 caractères : "
                                 "une adresse e-mail de plus de 239 "
                                 "caractères y sera raccourcie\n",
                                 "<14>WARNING: colonne reserve.printedlist : 255 caractères, soit "
                                 "128 places au plus : une réservation "
                                 "plus grande sera laissée de côté, à saisir à la main\n",
                                 "<12>ERROR: colonne reserve.paydlist : 15 caractères, soit 8 "
                                 "places au plus : une réservation plus "
                                 "grande sera laissée de côté, à saisir à la main\n",
                                 "<12>ERROR: vérification terminée : 2 points à corriger\n"}) {
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  }
  EXPECT_EQ(out.find("reserve.firstname"), std::string::npos) << out;
  EXPECT_EQ(out.find("reserve.prepaydlist"), std::string::npos) << out;

  // A key column that cannot hold the longest order and group part.
  env_.fake.out.clear();
  db_.reserveLimits.textCharacters = {{"extranalcreated", 15}, {"prepaydlist", 1023}};
  EXPECT_EQ(run(), 1);
  EXPECT_NE(env_.fake.out.find(
                "<12>ERROR: colonne reserve.extranalcreated : 15 caractères, moins que les 16 des "
                "plus longs numéros de commande et de séance : une telle commande sera laissée de "
                "côté\n"),
            std::string::npos)
      << env_.fake.out;
  EXPECT_EQ(env_.fake.out.find("reserve.prepaydlist"), std::string::npos) << env_.fake.out;
}

TEST_F(SetupCheckTest, AnAccessFileShowsItsDriverBitnessAndFormat) {
  env_.fake.settings["ORBILOGE_ODBC_DRIVER"] = "  Pilote de test  ";
  EXPECT_EQ(run("/data/absente/corvala.mdb"), 1);
  const std::string& out = env_.fake.out;
  for (const std::string& line :
       {format("<10>INFO: programme : %d bits\n", programBits()),
        std::string("<12>ERROR: format du fichier : illisible\n"),
        format("<12>ERROR: pilote ODBC : Pilote de test (réglage ORBILOGE_ODBC_DRIVER), "
               "absent des pilotes de ce programme %d bits ; pilotes Access vus : ",
               programBits())}) {
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  }
  // The database is still opened, with the setting's driver.
  EXPECT_EQ(openedPath_, "/data/absente/corvala.mdb");
  EXPECT_EQ(openedDriver_, "Pilote de test");
}

TEST_F(SetupCheckTest, AnAccessFileWithoutADriverIsNotOpened) {
  if (driverListed(installedOdbcDrivers(), kAceDriver))
    GTEST_SKIP() << "this machine has the Access Database Engine";
  EXPECT_EQ(run("/data/corvala.accdb"), 1);
  EXPECT_NE(env_.fake.out.find(format(
                "<12>ERROR: aucun pilote Access pour [/data/corvala.accdb] dans ce programme "
                "%d bits ; pilotes vus : ",
                programBits())),
            std::string::npos)
      << env_.fake.out;
  EXPECT_TRUE(openedPath_.empty());
  // The shop is checked all the same.
  EXPECT_EQ(requests_.size(), 1u);
}

TEST_F(SetupCheckTest, AnOdbcStringWhoseFileCannotBeToldIsNotOpened) {
  env_.fake.regularFiles = {"/data/a.db"};
  const struct {
    const char* argument;
    const char* line;
  } cases[] = {
      {"odbc:Driver=SQLite3;Database=/data/a.db;DBQ=/data/b.mdb;PWD=s3cret",
       "<12>ERROR: la chaîne ODBC nomme plus d'un fichier (Database, DBQ) : gardez-en un seul\n"},
      {"odbc:Driver=SQLite3;Database=FILE:/data/a.db?mode=ro;PWD=s3cret",
       "<12>ERROR: la chaîne ODBC nomme la base par une URI (file:) : donnez le chemin du "
       "fichier\n"},
  };
  for (const auto& c : cases) {
    env_.fake.out.clear();
    requests_.clear();
    EXPECT_EQ(run(c.argument), 1) << c.argument;
    EXPECT_NE(env_.fake.out.find(std::string("Base de données :\n") + c.line), std::string::npos)
        << env_.fake.out;
    EXPECT_EQ(env_.fake.out.find("s3cret"), std::string::npos) << env_.fake.out;
    EXPECT_TRUE(openedPath_.empty()) << c.argument;
    EXPECT_EQ(requests_.size(), 1u) << c.argument;
  }
}

TEST_F(SetupCheckTest, AMissingShopAddressNamesTheSettingAndAsksNothing) {
  env_.fake.settings.erase("ORBILOGE_SHOP_HOST");
  EXPECT_EQ(run(), 1);
  EXPECT_TRUE(requests_.empty());
  EXPECT_NE(env_.fake.out.find(
                "<12>ERROR: adresse de la boutique : absente, le réglage ORBILOGE_SHOP_HOST"),
            std::string::npos)
      << env_.fake.out;
}

TEST_F(SetupCheckTest, SaysWhereEachSettingComesFromAndNeverShowsThePassword) {
  env_.fake.settings.erase("ORBILOGE_DB_PASSWORD");
  env_.fake.settings["ORBILOGE_PASSES"] = "2";
  env_.fake.putSettingsFile({true, "",
                             "[orbiloge]\nORBILOGE_DB_PASSWORD=314159\n"
                             "ORBILOGE_SHOP_HOST=ignored.example\nORBILOGE_HTTP_TIMEOUT=30\n"});
  EXPECT_EQ(run(), 0);
  const std::string& out = env_.fake.out;
  EXPECT_NE(out.find("Réglages :\n"
                     "<10>INFO: fichier de réglages : /opt/orbiloge/orbiloge.ini, lu\n<15>"
                     "ORBILOGE_SHOP_HOST = shop.example:8080 (environnement)\n"
                     "ORBILOGE_DB_PASSWORD = **** (orbiloge.ini)\n"
                     "ORBILOGE_HTTP_TIMEOUT = 30 (orbiloge.ini)\n"
                     "ORBILOGE_PASSES = 2 (environnement)\n"
                     "<10>INFO: adresse de la boutique : http://shop.example:8080\n"),
            std::string::npos)
      << out;
  // The file's password is the one in use, and it is never shown.
  EXPECT_EQ(openOptions_.password, "314159");
  EXPECT_EQ(out.find("314159"), std::string::npos) << out;
}

TEST_F(SetupCheckTest, ASettingsFileThatCannotBeUsedWholeIsAPointToFix) {
  struct Case {
    const char* what;
    std::string folder;
    SmallFile file;
    int status;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"unreadable",
       "/opt/orbiloge/",
       {true, "Permission denied", ""},
       1,
       "<12>ERROR: fichier de réglages : /opt/orbiloge/orbiloge.ini illisible : accès refusé "
       "(Permission denied)\n"},
      {"lines ignored",
       "/opt/orbiloge/",
       {true, "", "x\n[orbiloge]\n\n\n[autre]\n"},
       1,
       "<12>ERROR: fichier de réglages : /opt/orbiloge/orbiloge.ini, 2 lignes ignorées (voir plus "
       "haut)\n"},
      {"absent",
       "/opt/orbiloge/",
       {},
       0,
       "Réglages :\nfichier de réglages : /opt/orbiloge/orbiloge.ini (absent)\n"},
      {"the program's place unknown",
       "",
       {},
       0,
       "Réglages :\nfichier de réglages : non cherché, l'emplacement du programme est inconnu\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    env_.fake.out.clear();
    env_.fake.programFolderPath = c.folder;
    env_.fake.smallFiles.clear();
    if (c.file.found) env_.fake.smallFiles[FakeEnv::kSettingsFilePath] = c.file;
    EXPECT_EQ(run(), c.status);
    EXPECT_NE(env_.fake.out.find(c.line), std::string::npos) << env_.fake.out;
  }
}

TEST_F(SetupCheckTest, ASettingNotUnderstoodIsAPointToFix) {
  env_.fake.settings["ORBILOGE_PASSES"] = " 2x ";
  env_.fake.settings["ORBILOGE_DRY_RUN"] = "true";
  EXPECT_EQ(run(), 1);
  const std::string& out = env_.fake.out;
  EXPECT_NE(out.find("Réglages :\n"), std::string::npos) << out;
  EXPECT_NE(out.find("<12>ERROR: réglage ORBILOGE_PASSES : valeur [2x] incomprise, attendu : un "
                     "nombre entier de 1 à 1000000000\n<15>"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("<12>ERROR: vérification terminée : 1 point à corriger\n"), std::string::npos)
      << out;
  // The rest is checked all the same.
  EXPECT_EQ(requests_.size(), 1u);
}

TEST_F(SetupCheckTest, APasswordThatWouldGoInTheClearIsRefusedAndTheShopNotAsked) {
  env_.fake.settings["ORBILOGE_SHOP_HOST"] = "orbiloge:S3cret@boutique.example.fr";
  EXPECT_EQ(run(), 1);
  const std::string& out = env_.fake.out;
  EXPECT_NE(out.find("<12>ERROR: le mot de passe de la boutique ne part jamais en clair : écrivez "
                     "https:// dans ORBILOGE_SHOP_HOST\n<15>"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Boutique :\nboutique non interrogée : son mot de passe partirait en clair "
                     "(ORBILOGE_SHOP_HOST)\n"),
            std::string::npos)
      << out;
  EXPECT_TRUE(requests_.empty());
  EXPECT_EQ(out.find("S3cret"), std::string::npos) << out;
}

// A shop setting that keeps the shop from being asked is one point to fix,
// counted among the settings; the shop's section only says it is not asked.
TEST_F(SetupCheckTest, AShopSettingFaultCountsOnce) {
  struct Case {
    const char* setting;  // nullptr: not set
    std::string settingsLine;
    std::string shopLine;
  };
  const std::vector<Case> cases = {
      {nullptr,
       "<12>ERROR: adresse de la boutique : absente, le réglage ORBILOGE_SHOP_HOST n'est pas "
       "donné\n",
       "son adresse manque (ORBILOGE_SHOP_HOST)"},
      {" / ",
       "<12>ERROR: adresse de la boutique : absente, le réglage ORBILOGE_SHOP_HOST n'est pas "
       "donné\n",
       "son adresse manque (ORBILOGE_SHOP_HOST)"},
      {"ftp://shop.example",
       "<12>ERROR: le réglage ORBILOGE_SHOP_HOST n'accepte que http:// ou https:// : "
       "[ftp://shop.example]\n",
       "son adresse n'est pas en http:// ou https:// (ORBILOGE_SHOP_HOST)"},
      {"orbiloge:S3cret@boutique.example.fr",
       "<12>ERROR: le mot de passe de la boutique ne part jamais en clair : écrivez https:// dans "
       "ORBILOGE_SHOP_HOST\n",
       "son mot de passe partirait en clair (ORBILOGE_SHOP_HOST)"},
      {"shop\x01.example",
       "<12>ERROR: réglage ORBILOGE_SHOP_HOST : valeur [shop?.example] incomprise, attendu : un "
       "texte UTF-8 sans caractère de contrôle\n<15>adresse de la boutique : absente, la valeur de "
       "ORBILOGE_SHOP_HOST est refusée\n",
       "son adresse manque (ORBILOGE_SHOP_HOST)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting ? c.setting : "not set");
    env_.fake.out.clear();
    requests_.clear();
    if (c.setting == nullptr) {
      env_.fake.settings.erase("ORBILOGE_SHOP_HOST");
    } else {
      env_.fake.settings["ORBILOGE_SHOP_HOST"] = c.setting;
    }
    EXPECT_EQ(run(), 1);
    const std::string& out = env_.fake.out;
    EXPECT_NE(out.find(c.settingsLine), std::string::npos) << out;
    EXPECT_NE(out.find("Boutique :\nboutique non interrogée : " + c.shopLine + "\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("<12>ERROR: vérification terminée : 1 point à corriger\n"),
              std::string::npos)
        << out;
    EXPECT_TRUE(requests_.empty());
  }
}

TEST_F(SetupCheckTest, ALogFileThatCannotBeOpenedIsAPointToFix) {
  env_.fake.settings["ORBILOGE_LOG_FILE"] = "C:\\Orbiloge\\journal\\orbiloge.log";
  EXPECT_EQ(run("/data/corvala.db", "accès refusé (Permission denied)"), 1);
  const std::string& out = env_.fake.out;
  EXPECT_NE(out.find("Réglages :\n"), std::string::npos) << out;
  EXPECT_NE(out.find("<12>ERROR: fichier journal [C:\\Orbiloge\\journal\\orbiloge.log] "
                     "impossible à ouvrir: accès refusé (Permission denied)\n<15>"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("<12>ERROR: vérification terminée : 1 point à corriger\n"), std::string::npos)
      << out;
  // A log that opened is nothing to fix.
  env_.fake.out.clear();
  EXPECT_EQ(run(), 0) << env_.fake.out;
}

TEST_F(SetupCheckTest, TheShopIsAskedThroughTheProxyShownWithoutItsPassword) {
  env_.fake.settings["ORBILOGE_PROXY"] = "https://jean:Pr0xy@proxy.exemple.fr:3129";
  EXPECT_EQ(run(), 0);
  ASSERT_EQ(requests_.size(), 1u);
  EXPECT_EQ(requests_[0].proxy, "https://jean:Pr0xy@proxy.exemple.fr:3129");
  const std::string& out = env_.fake.out;
  EXPECT_NE(out.find("ORBILOGE_PROXY = https://jean:****@proxy.exemple.fr:3129 (environnement)\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("Pr0xy"), std::string::npos) << out;
}

TEST_F(SetupCheckTest, ARefusedProxyIsOnePointAndTheShopIsNotAskedWithoutIt) {
  env_.fake.settings["ORBILOGE_PROXY"] = "http://jean:Pr0xy@proxy.exemple.fr:3128";
  EXPECT_EQ(run(), 1);
  const std::string& out = env_.fake.out;
  EXPECT_NE(out.find("<12>ERROR: réglage ORBILOGE_PROXY : valeur "
                     "[http://jean:****@proxy.exemple.fr:3128] incomprise"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Boutique :\nboutique non interrogée : la valeur de ORBILOGE_PROXY est "
                     "refusée\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("<12>ERROR: vérification terminée : 1 point à corriger\n"), std::string::npos)
      << out;
  EXPECT_TRUE(requests_.empty());
  EXPECT_EQ(out.find("Pr0xy"), std::string::npos) << out;
}

}  // namespace
}  // namespace orbiloge
