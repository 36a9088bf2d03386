/*
 * Asks the shop for one date window and reduces what comes back to a WindowAnswer. windowRequest
 * builds the GET, fetchWindow sends it through the injected ShopGet and decodes the body once, and
 * accessRefusalText and windowFailureLine then read that answer to build the French error text.
 * Nothing here prints.
 */
#include "feed/orders_client.h"

#include <exception>
#include <utility>

#include "platform/http.h"
#include "platform/reasons.h"
#include "platform/text.h"

namespace orbiloge {

HttpRequest windowRequest(const ShopOptions& shop, const std::string& startStamp,
                          const std::string& endStamp) {
  HttpRequest request;
  // Both stamps are appended to the query exactly as given, with no encoding.
  request.url = shop.address.baseUrl + "/_functions/GetAllOrders?startdate=" + startStamp +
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
  // Without an answer, orders stays at its default: json false, count -1.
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
  // Only an answered request with status 401 or 403 is a refusal.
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
  // Any other answered status gives an empty line, and such a window is imported.
  return refusal.empty() ? std::string() : "ERROR: " + refusal + "\n";
}

}  // namespace orbiloge
