#include "feed/orders_client.h"

#include <string_view>

#include "feed/order_document.h"
#include "import/import_run.h"
#include "platform/console.h"
#include "platform/env.h"
#include "platform/http.h"
#include "platform/text.h"

namespace orbiloge {
namespace {

// Without a usable setting a request may wait this long for the shop.
constexpr long kDefaultTimeoutSeconds = 60;

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t n = 0; n < prefix.size(); ++n) {
    char c = text[n];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[n]) return false;
  }
  return true;
}

// The setting without the blanks around it nor slashes at its end; empty
// when it is missing.
std::string shopSetting() {
  const std::optional<std::string> setting = env().setting("ORBILOGE_SHOP_HOST");
  if (!setting) return {};
  std::string_view host = *setting;
  while (!host.empty() && (host.front() == ' ' || host.front() == '\t')) host.remove_prefix(1);
  while (!host.empty() && (host.back() == ' ' || host.back() == '\t' || host.back() == '/')) {
    host.remove_suffix(1);
  }
  return std::string(host);
}

// Text before a "://" names a scheme; the shop is reached by http or https
// only, and anything else must be refused before the HTTP library looks up a
// host name in it.
bool hasOtherScheme(std::string_view host) {
  const size_t separator = host.find("://");
  if (separator == std::string_view::npos) return false;
  const std::string_view scheme = host.substr(0, separator);
  return !(scheme.size() == 4 && startsWithNoCase(scheme, "http")) &&
         !(scheme.size() == 5 && startsWithNoCase(scheme, "https"));
}

long requestTimeoutSeconds() {
  const std::optional<std::string> setting = env().setting("ORBILOGE_HTTP_TIMEOUT");
  if (!setting) return kDefaultTimeoutSeconds;
  const int32_t seconds = leadingInt(*setting);
  return seconds > 0 ? seconds : kDefaultTimeoutSeconds;
}

}  // namespace

std::string shopBaseUrl() {
  const std::string host = shopSetting();
  if (host.empty() || hasOtherScheme(host)) return {};
  if (startsWithNoCase(host, "http://") || startsWithNoCase(host, "https://")) return host;
  return "http://" + host;
}

std::string shownShopUrl() { return urlWithoutCredentials(shopBaseUrl()); }

std::string shopSettingProblem() {
  const std::string host = shopSetting();
  if (!hasOtherScheme(host)) return {};
  return format("le réglage ORBILOGE_SHOP_HOST n'accepte que http:// ou https:// : [%s]",
                urlWithoutCredentials(host).c_str());
}

HttpRequest windowRequest(const std::string& startStamp, const std::string& endStamp) {
  HttpRequest request;
  request.url = shopBaseUrl() + "/_functions/GetAllOrders?startdate=" + startStamp +
                "&enddate=" + endStamp;
  request.userAgent = "curl/7.83.1";
  request.timeoutSeconds = requestTimeoutSeconds();
  return request;
}

int fetchWindow(const std::string& startStamp, const std::string& endStamp,
                const std::string& databasePath) {
  HttpResult answer = httpGet(windowRequest(startStamp, endStamp));
  if (!answer.answered) {
    writeText(answer.errorText + "\r\n");
    return -1;
  }
  OrderDocument document;
  // A body that is not JSON is an empty document: the run then finds no order
  // and says why, with the status.
  document.load(answer.body);
  answer.body = std::string();  // the tree holds all that is read from now on
  ImportOptions options;
  options.db.password = env().setting("ORBILOGE_DB_PASSWORD").value_or("");
  options.db.busyTimeoutMs = busyTimeoutSetting();
  options.dryRun = dryRunSetting();
  options.verbose = verboseMode;
  importOrders(document, databasePath, startStamp, answer.status, options);
  return 0;
}

}  // namespace orbiloge
