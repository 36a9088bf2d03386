#include "feed/orders_client.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/test_fakes.h"
#include "platform/text.h"

namespace orbiloge {
namespace {

TEST(WindowRequestTest, AsksTheShopsFunctionForTheWindowWithinTheTimeOut) {
  ShopOptions shop;
  shop.address = readShopAddress(" https://alice:s3cret@www.theatre.fr/boutique/ ");
  shop.timeoutSeconds = 7;
  const HttpRequest request =
      windowRequest(shop, "2024-05-09T08:45:42.804Z", "2024-05-10T08:45:42.804Z");
  EXPECT_EQ(request.url,
            "https://alice:s3cret@www.theatre.fr/boutique/_functions/GetAllOrders"
            "?startdate=2024-05-09T08:45:42.804Z&enddate=2024-05-10T08:45:42.804Z");
  EXPECT_EQ(request.userAgent, "curl/7.83.1");
  EXPECT_EQ(request.timeoutSeconds, 7);
  EXPECT_EQ(request.proxy, "");
  shop.proxy = "http://proxy.exemple.fr:3128";
  EXPECT_EQ(windowRequest(shop, "A", "B").proxy, "http://proxy.exemple.fr:3128");
}

TEST(FetchWindowTest, WithoutAnAnswerGivesTheLibrarysTextAndPrintsNothing) {
  ScopedFakeEnv scoped;
  ShopOptions shop;
  // Nothing listens on the discard port of the loopback address.
  shop.address = readShopAddress("127.0.0.1:9");
  shop.timeoutSeconds = 20;
  const WindowAnswer answer =
      fetchWindow(httpGet, shop, "2024-05-09T08:45:42.804Z", "2024-05-10T08:45:42.804Z");
  EXPECT_FALSE(answer.answered);
  EXPECT_NE(answer.errorText.find("127.0.0.1"), std::string::npos) << answer.errorText;
  EXPECT_EQ(answer.orders.count, -1);
  EXPECT_EQ(scoped.fake.out, "");
}

TEST(FetchWindowTest, AsksTheWindowThroughTheShopAndReadsItsAnswerOnce) {
  ShopOptions shop;
  shop.address = readShopAddress("127.0.0.1:8080");
  std::vector<HttpRequest> asked;
  const ShopGet get = [&asked](const HttpRequest& request) {
    asked.push_back(request);
    return HttpResult{true, 500, R"({"items":[{"number":7}],"totalCount":3})", ""};
  };
  const WindowAnswer answer = fetchWindow(get, shop, "A", "B");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].url, windowRequest(shop, "A", "B").url);
  EXPECT_TRUE(answer.answered);
  EXPECT_EQ(answer.status, 500);
  EXPECT_EQ(answer.orders.count, 1);
  EXPECT_EQ(answer.orders.totalCount, 3);
  ASSERT_EQ(answer.orders.orders.size(), 1u);
  EXPECT_EQ(answer.orders.orders[0].number, 7u);
}

TEST(WindowFailureLineTest, NoAnswerAndRefusedAccessAreSaidWithTheirWindow) {
  const std::string start = "2024-05-09T08:45:42.804Z";
  WindowAnswer none;
  none.errorText = "Failed to connect to 127.0.0.1 port 9";
  EXPECT_EQ(windowFailureLine(none, start),
            "ERROR: boutique injoignable pour la fenêtre 2024-05-09T08:45:42.804Z : Failed to "
            "connect to 127.0.0.1 port 9\n");
  for (const long status : {401L, 403L}) {
    WindowAnswer refused;
    refused.answered = true;
    refused.status = status;
    EXPECT_EQ(windowFailureLine(refused, start),
              format("ERROR: la boutique refuse l'accès (HTTP %ld) pour la fenêtre "
                     "2024-05-09T08:45:42.804Z : vérifiez le nom et le mot de passe dans "
                     "ORBILOGE_SHOP_HOST\n",
                     status));
  }
  // Every other answer is read, whatever its status.
  for (const long status : {200L, 301L, 400L, 404L, 407L, 500L}) {
    WindowAnswer answered;
    answered.answered = true;
    answered.status = status;
    EXPECT_EQ(windowFailureLine(answered, start), "") << status;
  }
}

TEST(AccessRefusalTextTest, OnlyARefusalSaysWhatToFixWithItsStatus) {
  const std::string start = "2024-05-09T08:45:42.804Z";
  struct Case {
    bool answered;
    long status;
    const char* text;
  };
  const Case cases[] = {
      {true, 401,
       "la boutique refuse l'accès (HTTP 401) pour la fenêtre 2024-05-09T08:45:42.804Z : vérifiez "
       "le nom et le mot de passe dans ORBILOGE_SHOP_HOST"},
      {true, 403,
       "la boutique refuse l'accès (HTTP 403) pour la fenêtre 2024-05-09T08:45:42.804Z : vérifiez "
       "le nom et le mot de passe dans ORBILOGE_SHOP_HOST"},
      {true, 200, ""},
      {true, 404, ""},
      {true, 407, ""},
      {true, 500, ""},
      // No answer carries no status to refuse with.
      {false, 401, ""},
  };
  for (const Case& c : cases) {
    WindowAnswer answer;
    answer.answered = c.answered;
    answer.status = c.status;
    EXPECT_EQ(accessRefusalText(answer, start), c.text) << c.status;
  }
}

}  // namespace
}  // namespace orbiloge
