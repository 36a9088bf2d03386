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

long requestTimeoutSeconds() {
  const std::optional<std::string> setting = env().setting("ORBILOGE_HTTP_TIMEOUT");
  if (!setting) return kDefaultTimeoutSeconds;
  const int32_t seconds = leadingInt(*setting);
  return seconds > 0 ? seconds : kDefaultTimeoutSeconds;
}

}  // namespace

std::string shopBaseUrl() {
  const std::optional<std::string> setting = env().setting("ORBILOGE_SHOP_HOST");
  if (!setting) return {};
  std::string_view host = *setting;
  while (!host.empty() && (host.front() == ' ' || host.front() == '\t')) host.remove_prefix(1);
  while (!host.empty() && (host.back() == ' ' || host.back() == '\t' || host.back() == '/')) {
    host.remove_suffix(1);
  }
  if (host.empty()) return {};
  if (startsWithNoCase(host, "http://") || startsWithNoCase(host, "https://")) {
    return std::string(host);
  }
  return "http://" + std::string(host);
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
  importOrders(document, databasePath, startStamp, answer.status);
  return 0;
}

}  // namespace orbiloge
