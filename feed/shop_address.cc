#include "feed/shop_address.h"

#include "platform/http.h"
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

bool sendsSecretInClear(const std::string& baseUrl) {
  if (baseUrl.empty() || !startsWithIgnoringAsciiCase(baseUrl, "http://") ||
      !hasUrlPassword(baseUrl))
    return false;
  return !isLoopbackHost(urlHost(baseUrl));
}

}  // namespace

ShopAddress readShopAddress(std::string_view setting) {
  ShopAddress address;
  const std::string host = trimmedHost(setting);
  if (hasOtherScheme(host)) {
    address.fault = ShopSettingFault::kOtherScheme;
    address.problem =
        format("le réglage ORBILOGE_SHOP_HOST n'accepte que http:// ou https:// : [%s]",
               urlWithoutPassword(host).c_str());
    return address;
  }
  if (host.empty()) return address;
  const bool hasScheme =
      startsWithIgnoringAsciiCase(host, "http://") || startsWithIgnoringAsciiCase(host, "https://");
  address.baseUrl = hasScheme ? host : "http://" + host;
  address.printable = urlWithoutPassword(address.baseUrl);
  address.fault = ShopSettingFault::kNone;
  if (sendsSecretInClear(address.baseUrl)) {
    address.fault = ShopSettingFault::kSecretInClear;
    address.problem =
        "le mot de passe de la boutique ne part jamais en clair : écrivez https:// dans "
        "ORBILOGE_SHOP_HOST";
  }
  return address;
}

}  // namespace orbiloge
