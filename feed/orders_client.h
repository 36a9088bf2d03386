// Fetches the orders of one date window from the shop site.
#pragma once

#include <functional>
#include <string>

#include "feed/order_document.h"
#include "feed/shop_address.h"
#include "platform/http.h"

namespace orbiloge {

// How the shop is asked, from the program's settings.
struct ShopOptions {
  // The shop, asked on its baseUrl.
  ShopAddress address;
  // How long one request may take in all (HttpRequest::timeoutSeconds): 0
  // sets no limit.
  long timeoutSeconds = 0;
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
