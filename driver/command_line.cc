#include "driver/command_line.h"

#include "driver/settings.h"
#include "platform/database_argument.h"
#include "platform/text.h"

namespace orbiloge {

std::optional<int32_t> daysBackValue(std::string_view text) {
  const std::optional<int64_t> days = wholeNumberValue(text, 0, kMaxDaysBack);
  if (!days) return std::nullopt;
  return static_cast<int32_t>(*days);
}

std::optional<uint32_t> waitValue(std::string_view text) {
  const bool negative = !text.empty() && text.front() == '-';
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  // Any negative number, however long, waits 0 ms.
  if (negative) return 0u;
  const std::optional<int64_t> wait = wholeNumberValue(text, 0, kMaxWaitMilliseconds);
  if (!wait) return std::nullopt;
  return static_cast<uint32_t>(*wait);
}

CommandLine readCommandLine(int argc, char** argv) {
  CommandLine line;
  const bool check = argc >= 2 && std::string_view(argv[1]) == "--check";
  if (check || (argc >= 2 && std::string_view(argv[1]) == "--status")) {
    if (argc != 3) return line;
    line.mode = check ? CommandLine::Mode::kCheck : CommandLine::Mode::kStatus;
    line.databasePath = argv[2];
    return line;
  }
  if (argc >= 2 && std::string_view(argv[1]) == "--reimport") {
    if (argc != 4) return line;
    if (!equalIgnoringAsciiCase(argv[3], "tout")) {
      const std::optional<int64_t> order = wholeNumberValue(argv[3], 1, 4294967295);
      if (!order) {
        line.error =
            format("ERROR: argument <commande> [%s] : numéro de commande Wix ou tout attendu\n",
                   printableText(argumentWithoutPasswords(argv[3])).c_str());
        return line;
      }
      line.reimportOrder = static_cast<uint32_t>(*order);
    }
    line.mode = CommandLine::Mode::kReimport;
    line.databasePath = argv[2];
    return line;
  }
  if (argc < 4) return line;
  const std::optional<int32_t> days = daysBackValue(argv[2]);
  if (!days) {
    line.error = format("ERROR: argument <jours> [%s] : nombre entier de 0 à 366 attendu\n",
                        printableText(argumentWithoutPasswords(argv[2])).c_str());
    return line;
  }
  const std::optional<uint32_t> wait = waitValue(argv[3]);
  if (!wait) {
    line.error =
        format("ERROR: argument <attente ms> [%s] : nombre entier jusqu'à 86400000 attendu\n",
               printableText(argumentWithoutPasswords(argv[3])).c_str());
    return line;
  }
  line.mode = CommandLine::Mode::kPoll;
  line.databasePath = argv[1];
  line.daysBack = *days;
  line.waitMilliseconds = *wait;
  line.verbose = argc == 5;
  return line;
}

}  // namespace orbiloge
