#include "driver/setup_check.h"

#include <ctime>
#include <exception>
#include <optional>
#include <string_view>
#include <vector>

#include "driver/access_setup.h"
#include "driver/package_check.h"
#include "driver/write_check.h"
#include "feed/order_document.h"
#include "feed/orders_client.h"
#include "feed/window_stamp.h"
#include "import/reserve_fit.h"
#include "platform/box_office_db.h"
#include "platform/console.h"
#include "platform/env.h"
#include "platform/http.h"
#include "platform/ledger.h"
#include "platform/ole_date.h"
#include "platform/reasons.h"
#include "platform/schema.h"
#include "platform/settings_file.h"
#include "platform/text.h"

namespace orbiloge {
namespace {

// Any well-formed date literal will do: the show query is only run to see
// that it runs.
constexpr char kSampleKey[] = "#01/01/2000 20:30:00#";

std::string joined(const std::vector<std::string>& texts) {
  std::string out;
  for (const std::string& text : texts) {
    if (!out.empty()) out += ", ";
    out += text;
  }
  return out;
}

// Where the settings come from: the settings file first, then every setting
// that has a value, with that value (never the password's) and its origin.
void checkSettingOrigins(Verdicts& verdicts, const SettingsFile& file) {
  if (file.path.empty()) {
    writeText("fichier de réglages : non cherché, l'emplacement du programme est inconnu\n");
  } else if (!file.found) {
    writeText(format("fichier de réglages : %s (absent)\n", file.path.c_str()));
  } else if (!file.problem.empty()) {
    verdicts.fails(format("fichier de réglages : %s illisible : %s", file.path.c_str(),
                          frenchReason(file.problem).c_str()));
  } else if (!file.ignored.empty()) {
    const size_t count = file.ignored.size();
    verdicts.fails(format("fichier de réglages : %s, %zu ligne%s ignorée%s (voir plus haut)",
                          file.path.c_str(), count, count > 1 ? "s" : "", count > 1 ? "s" : ""));
  } else {
    verdicts.holds(format("fichier de réglages : %s, lu", file.path.c_str()));
  }
  for (const std::string& name : settingNames()) {
    const ResolvedSetting setting =
        resolveSetting(env().environmentVariable(name.c_str()), file, name.c_str());
    if (setting.origin == SettingOrigin::kUnset) continue;
    // Neither the password nor a user name and password written into the
    // shop address is ever shown.
    std::string value = setting.value.value_or("");
    if (isSecretSetting(name)) value = kSecretMask;
    if (name == "ORBILOGE_SHOP_HOST") value = urlWithoutPassword(value);
    if (name == "ORBILOGE_PROXY") value = urlWithoutPassword(value, kSecretMask);
    value = printableText(value);
    writeText(format(
        "%s = %s (%s)\n", name.c_str(), value.c_str(),
        setting.origin == SettingOrigin::kEnvironment ? "environnement" : kSettingsFileName));
  }
}

void checkSettings(Verdicts& verdicts, const Settings& settings, const std::string& logProblem) {
  writeText("Réglages :\n");
  checkSettingOrigins(verdicts, settings.file);
  // The start-up's own line, said again to be counted.
  if (!logProblem.empty()) {
    verdicts.fails(format("fichier journal [%s] impossible à ouvrir: %s", settings.logFile.c_str(),
                          logProblem.c_str()));
  }
  bool hostRefused = false;
  for (const SettingError& error : settings.errors) {
    verdicts.fails(settingErrorText(error));
    hostRefused = hostRefused || error.name == "ORBILOGE_SHOP_HOST";
  }
  if (!settings.shop.problem.empty()) {
    verdicts.fails(settings.shop.problem);
  } else if (hostRefused) {
    // A value not understood leaves no address: the line above counted it.
    writeText("adresse de la boutique : absente, la valeur de ORBILOGE_SHOP_HOST est refusée\n");
  } else if (settings.shop.baseUrl.empty()) {
    verdicts.fails(
        "adresse de la boutique : absente, le réglage ORBILOGE_SHOP_HOST n'est pas donné");
  } else {
    verdicts.holds("adresse de la boutique : " + settings.shop.printable);
  }
  // Whether a password is set is for information: a database may have none.
  verdicts.holds(settings.dbPassword.empty() ? "mot de passe de la base : non défini"
                                             : "mot de passe de la base : défini");
}

// Runs `query` on `table`; when it fails, tries each column it names alone to
// name those that are missing.
void checkQuery(Verdicts& verdicts, BoxOfficeDb& db, const char* label, const std::string& table,
                const std::string& query, std::string_view fixedText, const std::string& password) {
  const std::vector<std::string> columns = schema::queryColumns(fixedText);
  std::string failure;
  try {
    std::unique_ptr<Recordset> rows = db.openDynaset(query);
    (void)rows->isEOF();
    rows->close();
    verdicts.holds(format("%s : exécutée, ses %u colonnes existent dans la table %s", label,
                          static_cast<unsigned>(columns.size()), table.c_str()));
    return;
  } catch (const DbError& error) {
    failure = frenchReason(withoutSecret(error.what(), password));
  }
  std::vector<std::string> missing;
  for (const std::string& column : columns) {
    // Names from the program's own fixed query text only.
    try {
      std::unique_ptr<Recordset> rows = db.openDynaset(schema::columnQuery(column, table));
      (void)rows->isEOF();
      rows->close();
    } catch (const DbError&) {
      missing.push_back(column);
    }
  }
  if (missing.empty()) {
    verdicts.fails(format("%s : échec : %s", label, failure.c_str()));
  } else {
    verdicts.fails(format("%s : colonnes absentes de la table %s : %s", label, table.c_str(),
                          joined(missing).c_str()));
  }
}

// The coming shows, for the write test; nothing when they could not be read.
std::optional<std::vector<CheckedShow>> checkTariffs(Verdicts& verdicts, BoxOfficeDb& db,
                                                     OleDate now, const std::string& password) {
  writeText(format("Tarifs des spectacles des %d prochains jours :\n", kCheckedDays));
  if (!now.valid) {
    verdicts.fails("tarifs : l'horloge ne donne pas la date locale");
    return std::nullopt;
  }
  std::vector<CheckedShow> shows;
  try {
    shows = comingShows(db, now);
  } catch (const DbError& error) {
    verdicts.fails(format("tarifs : lecture des spectacles impossible : %s",
                          frenchReason(withoutSecret(error.what(), password)).c_str()));
    return std::nullopt;
  }
  if (shows.empty()) {
    writeText(format("aucun spectacle dans les %d prochains jours\n", kCheckedDays));
  } else {
    reportShows(shows, verdicts);
  }
  return shows;
}

// The driver the program takes for an Access file, found as a polling run
// finds it (and kept in `database` for the checks that follow), this
// program's bitness and the file's format. False when no driver fits.
bool checkAccessDriver(Verdicts& verdicts, DatabaseArgument* database,
                       const std::string& driverSetting) {
  const std::string& path = database->file;
  const AccessDriverFinding finding = findAccessDriver(path, driverSetting);
  verdicts.holds(format("programme : %d bits", programBits()));
  const std::string formatLine = "format du fichier : " + accessFormatName(finding.format);
  if (finding.format == AccessFormat::kUnreadable || finding.format == AccessFormat::kNotAccess) {
    verdicts.fails(formatLine);
  } else {
    verdicts.holds(formatLine);
  }
  if (finding.driver.empty()) {
    verdicts.fails(noAccessDriverText(path, finding));
    return false;
  }
  if (!finding.fromSetting) {
    verdicts.holds("pilote ODBC : " + finding.driver);
  } else if (finding.listed) {
    verdicts.holds("pilote ODBC : " + finding.driver + " (réglage ORBILOGE_ODBC_DRIVER)");
  } else {
    std::string seen;
    for (const std::string& name : finding.accessDrivers) seen += (seen.empty() ? "" : ", ") + name;
    verdicts.fails(format(
        "pilote ODBC : %s (réglage ORBILOGE_ODBC_DRIVER), absent des pilotes de ce programme "
        "%d bits ; pilotes Access vus : %s",
        finding.driver.c_str(), programBits(), seen.empty() ? "aucun" : seen.c_str()));
  }
  database->accessDriver = finding.driver;
  return true;
}

// The verdict on one text column of reserve holding `size` characters,
// against the most the import writes there, by the text it takes.
void checkColumnSize(Verdicts& verdicts, const ReserveTextColumn& entry, size_t size) {
  const char* column = entry.column;
  if (entry.text == &ReserveTexts::lastName || entry.text == &ReserveTexts::firstName) {
    if (size < kNameCharacters) {
      verdicts.fails(format(
          "colonne reserve.%s : %zu caractères, moins que les %zu que le programme y écrit : "
          "une commande au texte plus long sera laissée de côté",
          column, size, kNameCharacters));
    }
  } else if (entry.text == &ReserveTexts::key) {
    if (size < kLongestKeyFrame) {
      verdicts.fails(
          format("colonne reserve.%s : %zu caractères, moins que les %zu des plus "
                 "longs numéros de commande et de séance : une telle commande sera laissée de côté",
                 column, size, kLongestKeyFrame));
    } else if (size < kLongestKeyFrame + kLongestEmail) {
      verdicts.warns(
          format("colonne reserve.%s : %zu caractères : une adresse e-mail de plus de "
                 "%zu caractères y sera raccourcie",
                 column, size, size - kLongestKeyFrame));
    }
  } else if (size < seatListCharacters(kLargestSeats)) {
    const std::string text = format(
        "colonne reserve.%s : %zu caractères, soit %zu places au plus : une "
        "réservation plus grande sera laissée de côté, à saisir à la main",
        column, size, (size + 1) / 2);
    if (size < seatListCharacters(kOrdinarySeats)) {
      verdicts.fails(text);
    } else {
      verdicts.warns(text);
    }
  }
}

// The sizes of the text columns the import writes into reserve, against the
// most it writes there (reserve_fit.h): a column that ordinary orders do not
// fit is an error; one that only unusual orders overflow is a warning, as
// those are reported one by one when they come.
void checkColumnSizes(Verdicts& verdicts, BoxOfficeDb& db, const std::string& password) {
  ColumnLimits limits;
  try {
    limits = db.columnLimits("reserve");
  } catch (const DbError& error) {
    verdicts.fails(format("tailles des colonnes de reserve : lecture impossible : %s",
                          frenchReason(withoutSecret(error.what(), password)).c_str()));
    return;
  }
  if (!limits.declared) {
    verdicts.holds(
        "tailles des colonnes de reserve : non déclarées dans une base SQLite, aucun texte n'y est "
        "limité");
    return;
  }
  std::string sizes;
  for (const ReserveTextColumn& entry : kReserveTextColumns) {
    const char* column = entry.column;
    const auto it = limits.textCharacters.find(column);
    // A column the engine does not describe is missing, which the query
    // check names.
    const std::string size = it != limits.textCharacters.end()   ? std::to_string(it->second)
                             : limits.columns.count(column) != 0 ? "sans limite"
                                                                 : "absente";
    sizes += format("%s%s %s", sizes.empty() ? "" : ", ", column, size.c_str());
  }
  verdicts.holds("tailles des colonnes texte de reserve : " + sizes);
  for (const ReserveTextColumn& entry : kReserveTextColumns) {
    const auto it = limits.textCharacters.find(entry.column);
    if (it != limits.textCharacters.end()) checkColumnSize(verdicts, entry, it->second);
  }
}

// The read-only checks of the database; gives what the write test builds on,
// or nothing when the coming shows could not be read.
std::optional<WriteTarget> checkDatabase(Verdicts& verdicts, const std::string& databasePath,
                                         const Settings& settings, const DbOpener& open,
                                         OleDate now) {
  writeText("Base de données :\n");
  std::string problem;
  std::optional<DatabaseArgument> database = parseDatabaseArgument(databasePath, &problem);
  if (!database) {
    verdicts.fails(problem);
    return std::nullopt;
  }
  if (database->kind == DatabaseKind::kAccessFile &&
      !checkAccessDriver(verdicts, &*database, settings.odbcDriver)) {
    return std::nullopt;
  }
  const std::string& password = settings.dbPassword;
  DbOpenOptions options = dbOpenOptions(settings);
  options.readOnly = true;
  std::unique_ptr<BoxOfficeDb> db;
  try {
    db = open(*database, options);
  } catch (const DbError& error) {
    verdicts.fails(format("base de données [%s] impossible à ouvrir : %s",
                          database->printableName.c_str(),
                          frenchReason(withoutSecret(error.what(), password)).c_str()));
    return std::nullopt;
  }
  verdicts.holds("base de données : " + db->description() + ", ouverte en lecture seule");
  checkQuery(verdicts, *db, "requête des spectacles", "show", schema::showQuery(kSampleKey),
             schema::kShowQuery, password);
  checkQuery(verdicts, *db, "requête des réservations", "reserve", schema::kReserveQuery,
             schema::kReserveQuery, password);
  checkColumnSizes(verdicts, *db, password);
  std::optional<std::vector<CheckedShow>> shows = checkTariffs(verdicts, *db, now, password);
  try {
    db->close();
  } catch (const DbError&) {
    // Nothing was written; a failure to let go of the file changes nothing.
  }
  if (!shows) return std::nullopt;
  return WriteTarget{std::move(*database), std::move(*shows)};
}

// "le JJ/MM/AAAA à HHhMM" of a time in unix seconds, in local time.
std::string localDateText(int64_t seconds) {
  std::tm local{};
  if (!env().localCalendar(seconds, &local)) return "à une date illisible";
  return format("le %02d/%02d/%04d à %02dh%02d", local.tm_mday, local.tm_mon + 1,
                local.tm_year + 1900, local.tm_hour, local.tm_min);
}

// Where the ledger is, what it holds and when the last pass ran; read only,
// never made. Nothing is to fix: without it the import is as without one.
void checkLedger(Verdicts& verdicts, const std::string& databasePath, const Settings& settings) {
  const std::optional<DatabaseArgument> database = parseDatabaseArgument(databasePath, nullptr);
  if (!database) return;
  if (database->ledgerFile.empty()) {
    verdicts.warns("registre indisponible : la chaîne ODBC ne nomme pas de fichier");
    return;
  }
  const char* path = database->ledgerFile.c_str();
  LedgerOptions options;
  options.create = false;
  options.readOnly = true;
  options.busyTimeoutMs = settings.busyTimeoutMs;
  const LedgerOpening opening = openLedger(database->ledgerFile, options);
  if (opening.missing) {
    verdicts.warns(format("registre [%s] : absent, il sera créé au premier passage", path));
    return;
  }
  if (!opening.ledger) {
    verdicts.warns(format("registre [%s] indisponible : %s", path, opening.problem.c_str()));
    return;
  }
  try {
    const size_t groups = opening.ledger->entries().size();
    const LedgerPass pass = opening.ledger->lastPass();
    verdicts.holds(format("registre [%s] : %zu réservation(s) connue(s), %s", path, groups,
                          pass.started == 0
                              ? "aucun passage encore"
                              : ("dernier passage " + localDateText(pass.started)).c_str()));
  } catch (const std::exception& error) {
    verdicts.warns(format("registre [%s] indisponible : %s", path, error.what()));
  }
}

// Why the shop is not asked, for a shop setting the settings' verdicts have
// already counted as a point to fix; empty when it is asked.
const char* shopNotAsked(const ShopAddress& shop) {
  switch (shop.fault) {
    case ShopSettingFault::kSecretInClear:
      return "boutique non interrogée : son mot de passe partirait en clair (ORBILOGE_SHOP_HOST)";
    case ShopSettingFault::kOtherScheme:
      return "boutique non interrogée : son adresse n'est pas en http:// ou https:// "
             "(ORBILOGE_SHOP_HOST)";
    case ShopSettingFault::kMissing:
      return "boutique non interrogée : son adresse manque (ORBILOGE_SHOP_HOST)";
    case ShopSettingFault::kNone:
      break;
  }
  return "";
}

// One fault of the shop is one point to fix: a refusal says what to do as a
// pass says it, and the body of an answer whose status already failed is
// described, not counted.
void checkShop(Verdicts& verdicts, const Settings& settings, const ShopGet& get) {
  writeText("Boutique :\n");
  const std::string notAsked = shopNotAsked(settings.shop);
  if (!notAsked.empty()) {
    writeText(notAsked + "\n");
    return;
  }
  // Asked without the proxy it needs, the shop would seem out of reach.
  for (const SettingError& error : settings.errors) {
    if (error.name != "ORBILOGE_PROXY") continue;
    writeText("boutique non interrogée : la valeur de ORBILOGE_PROXY est refusée\n");
    return;
  }
  const OleDate now = localNow();
  const std::string start = windowStamp(minusDays(now, 1));
  const std::string end = windowStamp(now);
  writeText(format("fenêtre du dernier jour : %s -> %s\n", start.c_str(), end.c_str()));
  const WindowAnswer answer = fetchWindow(get, shopOptions(settings), start, end);
  if (!answer.answered) {
    verdicts.fails("boutique injoignable : " + frenchReason(answer.errorText));
    return;
  }
  const std::string refusal = accessRefusalText(answer, start);
  if (!refusal.empty()) {
    verdicts.fails(refusal);
    return;
  }
  const std::string status = format("boutique : réponse HTTP %d", static_cast<int>(answer.status));
  const bool statusHolds = answer.status >= 200 && answer.status <= 299;
  if (statusHolds) {
    verdicts.holds(status);
  } else {
    verdicts.fails(status);
  }
  const int32_t orders = answer.orders.count;
  const std::string notOrders =
      "boutique : la réponse n'est pas un document de commandes JSON (un objet avec un tableau "
      "\"items\")";
  if (orders >= 0) {
    verdicts.holds(format("boutique : document de commandes JSON, %d commande%s", orders,
                          orders > 1 ? "s" : ""));
  } else if (statusHolds) {
    verdicts.fails(notOrders);
  } else {
    writeText(notOrders + "\n");
  }
}

}  // namespace

int runSetupCheck(const std::string& databasePath, const Settings& settings, const DbOpener& open,
                  const ShopGet& get, const std::string& logFileProblem) {
  writeText("Vérification de l'installation\n");
  Verdicts verdicts;
  checkSettings(verdicts, settings, logFileProblem);
  const OleDate now = localNow();
  const std::optional<WriteTarget> target =
      checkDatabase(verdicts, databasePath, settings, open, now);
  checkLedger(verdicts, databasePath, settings);
  checkShop(verdicts, settings, get);
  checkWrite(verdicts, target, settings, open, now);
  if (verdicts.failures == 0) {
    writeColoured(kAttrCreated, "INFO: vérification terminée : tout est en ordre\n");
    return 0;
  }
  writeColoured(kAttrError, format("ERROR: vérification terminée : %d point%s à corriger\n",
                                   verdicts.failures, verdicts.failures > 1 ? "s" : ""));
  return 1;
}

}  // namespace orbiloge
