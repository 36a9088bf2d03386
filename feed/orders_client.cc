#include "feed/orders_client.h"

#include <exception>
#include <string_view>
#include <utility>

#include "platform/http.h"
#include "platform/reasons.h"
#include "platform/text.h"

namespace orbiloge {
namespace {

// The setting without the blanks around it nor slashes at its end (blanks
// and slashes in any mix).
std::string trimmedHost(std::string_view host) {
  host = withoutTypedBlanks(host);
  while (!host.empty() && host.back() == '/')
    host = withoutTypedBlanks(host.substr(0, host.size() - 1));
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

// 127.0.0.0/8 in dotted decimal, the only form of it libcurl gives back.
bool isLoopbackIpv4(std::string_view host) {
  int parts = 0;
  while (!host.empty()) {
    size_t digits = 0;
    while (digits < host.size() && digits < 4 && host[digits] >= '0' && host[digits] <= '9')
      ++digits;
    if (digits == 0 || digits > 3) return false;
    const int value = std::stoi(std::string(host.substr(0, digits)));
    if (value > 255 || (parts == 0 && value != 127)) return false;
    ++parts;
    host.remove_prefix(digits);
    if (host.empty()) break;
    if (host.front() != '.' || parts == 4) return false;
    host.remove_prefix(1);
    if (host.empty()) return false;
  }
  return parts == 4;
}

bool isLoopbackHost(const std::string& host) {
  return host == "localhost" || host == "[::1]" || isLoopbackIpv4(host);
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

bool sendsSecretInClear(const std::string& hostSetting) {
  const std::string url = shopBaseUrl(hostSetting);
  if (url.empty() || !startsWithIgnoringAsciiCase(url, "http://") || !hasUrlPassword(url))
    return false;
  return !isLoopbackHost(urlHost(url));
}

ShopSettingFault shopSettingFault(const std::string& hostSetting) {
  if (sendsSecretInClear(hostSetting)) return ShopSettingFault::kSecretInClear;
  if (hasOtherScheme(trimmedHost(hostSetting))) return ShopSettingFault::kOtherScheme;
  if (shopBaseUrl(hostSetting).empty()) return ShopSettingFault::kMissing;
  return ShopSettingFault::kNone;
}

std::string shopSettingProblem(const std::string& hostSetting) {
  const ShopSettingFault fault = shopSettingFault(hostSetting);
  if (fault == ShopSettingFault::kSecretInClear) {
    return "le mot de passe de la boutique ne part jamais en clair : écrivez https:// dans "
           "ORBILOGE_SHOP_HOST";
  }
  if (fault != ShopSettingFault::kOtherScheme) return {};
  const std::string host = trimmedHost(hostSetting);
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
  request.proxy = shop.proxy;
  return request;
}

WindowAnswer fetchWindow(const ShopGet& get, const ShopOptions& shop, const std::string& startStamp,
                         const std::string& endStamp) {
  HttpResult result = get(windowRequest(shop, startStamp, endStamp));
  WindowAnswer answer;
  answer.answered = result.answered;
  answer.status = result.status;
  if (!result.answered) {
    answer.errorText = std::move(result.errorText);
    return answer;
  }
  try {
    answer.orders = readWindowOrders(result.body);
  } catch (const std::exception& error) {
    // Memory, or a container's length limit, exhausted by a huge answer:
    // the containers' failures end the window, never the program.
    answer.orders = WindowOrders{};
    answer.decodeFailure = error.what();
  }
  return answer;
}

std::string accessRefusalText(const WindowAnswer& answer, const std::string& startStamp) {
  if (!answer.answered || (answer.status != 401 && answer.status != 403)) return {};
  return format(
      "la boutique refuse l'accès (HTTP %d) pour la fenêtre %s : vérifiez le nom et le mot de "
      "passe dans ORBILOGE_SHOP_HOST",
      static_cast<int>(answer.status), startStamp.c_str());
}

std::string windowFailureLine(const WindowAnswer& answer, const std::string& startStamp) {
  if (!answer.answered) {
    return format("ERROR: boutique injoignable pour la fenêtre %s : %s\n", startStamp.c_str(),
                  frenchReason(answer.errorText).c_str());
  }
  const std::string refusal = accessRefusalText(answer, startStamp);
  return refusal.empty() ? std::string() : "ERROR: " + refusal + "\n";
}

}  // namespace orbiloge
