// Fetches the orders of one date window from the shop site.
#pragma once

#include <functional>
#include <string>

#include "feed/order_document.h"
#include "platform/http.h"

namespace orbiloge {

// The shop's base URL ("http://host:port", no trailing slash) from
// `hostSetting`, the ORBILOGE_SHOP_HOST setting as written: a host,
// host:port, or an http(s) base URL, each possibly with "user:password@"
// before the host. Empty when the setting is empty, or names another scheme
// (shopSettingProblem).
std::string shopBaseUrl(const std::string& hostSetting);

// shopBaseUrl as it may be printed: without user name and password.
std::string shownShopUrl(const std::string& hostSetting);

// When `hostSetting` names a scheme other than http or https (any text
// before "://": "ftp://host"), the error that refuses it, without its
// "ERROR: " and line end, the setting shown without user name and password;
// when it would send a password in the clear (sendsSecretInClear), the
// error that says so; else empty.
std::string shopSettingProblem(const std::string& hostSetting);

// What keeps the shop of `hostSetting` from being asked, the first found in
// this order: a password that would go in the clear (sendsSecretInClear), a
// scheme other than http or https, no shop at all (an empty setting, blanks
// or a lone "/"). The one rule for the cycle and the setup check, which word
// each its own message.
enum class ShopSettingFault { kNone, kSecretInClear, kOtherScheme, kMissing };
ShopSettingFault shopSettingFault(const std::string& hostSetting);

// Whether the shop address of `hostSetting` holds a password and would
// carry it over plain http (written "http://", or a bare host) to another
// machine than this one: only a loopback host (127.0.0.0/8, [::1],
// localhost) may be asked so.
bool sendsSecretInClear(const std::string& hostSetting);

// How the shop is asked, from the program's settings.
struct ShopOptions {
  // ORBILOGE_SHOP_HOST as written (see shopBaseUrl).
  std::string host;
  // How long one request may take in all.
  long timeoutSeconds = 60;
  // The proxy to ask it through (HttpRequest::proxy); empty: libcurl's own
  // variables.
  std::string proxy;
};

// The GET of the window [startStamp, endStamp] on the shop: its URL, the
// User-Agent the shop expects and the time-out. Shared with the setup check
// so that it asks exactly what a pass asks.
HttpRequest windowRequest(const ShopOptions& shop, const std::string& startStamp,
                          const std::string& endStamp);

// What came back for one window.
struct WindowAnswer {
  // True exactly when the shop answered, whatever the status.
  bool answered = false;
  // Without an answer: the HTTP library's description of what failed.
  std::string errorText;
  long status = 0;
  // The body read once (readWindowOrders); a body that is not JSON has no
  // list of orders, and the import says why, with the status.
  WindowOrders orders;
  // Set when the answer came but could not be decoded for want of memory
  // (the failure's own text): the window is left to the next pass, like a
  // window whose import run failed.
  std::string decodeFailure;
};

// The shop as the program reaches it: one GET, answered or not. The one seam
// for the shop, handed down from main (which hands in httpGet) to the cycle
// and the setup check alike; tests hand in their own.
using ShopGet = std::function<HttpResult(const HttpRequest& request)>;

// One GET of the window [startStamp, endStamp] through `get`. Prints
// nothing and throws nothing: memory exhausted while the body is decoded
// fills `decodeFailure`.
WindowAnswer fetchWindow(const ShopGet& get, const ShopOptions& shop, const std::string& startStamp,
                         const std::string& endStamp);

// When the shop answered 401 or 403, the refusal with what to do, without
// its "ERROR: " and line end: "la boutique refuse l'accès (HTTP %d) pour la
// fenêtre %s : vérifiez le nom et le mot de passe dans ORBILOGE_SHOP_HOST",
// with the start stamp; else empty. One text for the pass and the setup
// check, so that both tell staff the same thing to fix.
std::string accessRefusalText(const WindowAnswer& answer, const std::string& startStamp);

// The red line for a window whose shop did not answer ("ERROR: boutique
// injoignable pour la fenêtre %s : %s\n" with the start stamp and the HTTP
// library's text), or refused access ("ERROR: " and accessRefusalText);
// such a window has nothing to import. Empty for any other answer, which is
// imported.
std::string windowFailureLine(const WindowAnswer& answer, const std::string& startStamp);

}  // namespace orbiloge
