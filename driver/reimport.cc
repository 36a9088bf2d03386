#include "driver/reimport.h"

#include <exception>
#include <optional>
#include <string>

#include "platform/console.h"
#include "platform/database_argument.h"
#include "platform/reasons.h"
#include "platform/text.h"

namespace orbiloge {
namespace {

constexpr char kNoLedger[] = "ERROR: pas de registre [%s] : rien à réécrire\n";
constexpr char kUnavailable[] = "ERROR: registre [%s] indisponible : %s\n";

int refuse(const std::string& line) {
  writeColoured(kAttrError, line);
  return 1;
}

}  // namespace

int runReimport(const CommandLine& line, const Settings& settings, const LedgerOpener& open) {
  std::string problem;
  const std::optional<DatabaseArgument> database =
      parseDatabaseArgument(line.databasePath, &problem);
  if (!database) return refuse("ERROR: " + problem + "\n");
  if (database->ledgerFile.empty()) {
    return refuse(format(kNoLedger, database->printableName.c_str()));
  }
  const std::string& path = database->ledgerFile;
  LedgerOptions options;
  options.create = false;
  options.busyTimeoutMs = settings.busyTimeoutMs;
  const LedgerOpening opening = open ? open(path, options) : openLedger(path, options);
  if (opening.missing) return refuse(format(kNoLedger, path.c_str()));
  if (!opening.ledger)
    return refuse(format(kUnavailable, path.c_str(), frenchReason(opening.problem).c_str()));
  try {
    if (line.reimportOrder && opening.ledger->groupsOf(*line.reimportOrder).empty()) {
      return refuse(format("ERROR: commande Wix [%u] absente du registre [%s]\n",
                           *line.reimportOrder, path.c_str()));
    }
    const int marked = opening.ledger->markForRewrite(line.reimportOrder);
    writeColoured(kAttrCreated,
                  format("INFO: %d réservation(s) à réécrire au prochain passage si leur "
                         "commande est toujours payée\n",
                         marked));
  } catch (const std::exception& error) {
    return refuse(format(kUnavailable, path.c_str(), frenchReason(error.what()).c_str()));
  }
  return 0;
}

}  // namespace orbiloge
