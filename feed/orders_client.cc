#include "feed/orders_client.h"

#include <string_view>
#include <utility>

#include "platform/http.h"
#include "platform/text.h"

namespace orbiloge {
namespace {

// The setting without the blanks around it nor slashes at its end.
std::string trimmedHost(std::string_view host) {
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
  return !equalIgnoringAsciiCase(scheme, "http") && !equalIgnoringAsciiCase(scheme, "https");
}

}  // namespace

std::string shopBaseUrl(const std::string& hostSetting) {
  const std::string host = trimmedHost(hostSetting);
  if (host.empty() || hasOtherScheme(host)) return {};
  if (startsWithIgnoringAsciiCase(host, "http://") || startsWithIgnoringAsciiCase(host, "https://"))
    return host;
  return "http://" + host;
}

std::string shownShopUrl(const std::string& hostSetting) {
  return urlWithoutCredentials(shopBaseUrl(hostSetting));
}

std::string shopSettingProblem(const std::string& hostSetting) {
  const std::string host = trimmedHost(hostSetting);
  if (!hasOtherScheme(host)) return {};
  return format("le réglage ORBILOGE_SHOP_HOST n'accepte que http:// ou https:// : [%s]",
                urlWithoutCredentials(host).c_str());
}

HttpRequest windowRequest(const ShopOptions& shop, const std::string& startStamp,
                          const std::string& endStamp) {
  HttpRequest request;
  request.url = shopBaseUrl(shop.host) + "/_functions/GetAllOrders?startdate=" + startStamp +
                "&enddate=" + endStamp;
  request.userAgent = "curl/7.83.1";
  request.timeoutSeconds = shop.timeoutSeconds;
  return request;
}

WindowAnswer fetchWindow(const ShopOptions& shop, const std::string& startStamp,
                         const std::string& endStamp) {
  HttpResult result = httpGet(windowRequest(shop, startStamp, endStamp));
  WindowAnswer answer;
  answer.answered = result.answered;
  answer.status = result.status;
  if (!result.answered) {
    answer.errorText = std::move(result.errorText);
    return answer;
  }
  answer.document.load(result.body);
  return answer;
}

}  // namespace orbiloge
