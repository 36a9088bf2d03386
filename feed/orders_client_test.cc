#include "feed/orders_client.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/test_fakes.h"
#include "platform/text.h"

namespace orbiloge {
namespace {

TEST(ShopBaseUrlTest, FromTheHostSetting) {
  struct Case {
    const char* setting;
    const char* url;
  } cases[] = {
      {"", ""},
      {"  ", ""},
      {"/", ""},
      {"shop.example.fr", "http://shop.example.fr"},
      {"127.0.0.1:8080", "http://127.0.0.1:8080"},
      {"shop.example.fr/", "http://shop.example.fr"},
      {" shop.example.fr ", "http://shop.example.fr"},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
      {"http://127.0.0.1:8080//", "http://127.0.0.1:8080"},
      {"https://www.theatre.fr/", "https://www.theatre.fr"},
      {"HTTPS://www.theatre.fr", "HTTPS://www.theatre.fr"},
      {"https://www.theatre.fr/boutique/", "https://www.theatre.fr/boutique"},
      {"alice:s3cret@127.0.0.1:8080", "http://alice:s3cret@127.0.0.1:8080"},
      {"https://alice:s3cret@www.theatre.fr/", "https://alice:s3cret@www.theatre.fr"},
      // Another scheme names no shop.
      {"ftp://shop.example.fr", ""},
      {"file:///etc/passwd", ""},
      {"HTTPX://shop.example.fr", ""},
      {"://shop.example.fr", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shopBaseUrl(c.setting), c.url) << c.setting;
  }
}

TEST(ShopBaseUrlTest, CredentialsAndOtherSchemesAreNeverShown) {
  struct Case {
    const char* setting;
    const char* shown;    // shownShopUrl
    const char* problem;  // the value in shopSettingProblem, or nullptr
  } cases[] = {
      {"shop.example.fr", "http://shop.example.fr", nullptr},
      {"alice:s3cret@127.0.0.1:8080", "http://127.0.0.1:8080", nullptr},
      {"https://alice:s%40cret@www.theatre.fr/boutique/", "https://www.theatre.fr/boutique",
       nullptr},
      {"Http://alice@shop.example.fr", "Http://shop.example.fr", nullptr},
      {"ftp://shop.example.fr/", "", "ftp://shop.example.fr"},
      {" gopher://alice:s3cret@127.0.0.1:70 ", "", "gopher://127.0.0.1:70"},
      {"file:///etc/passwd", "", "file:///etc/passwd"},
      {"alice:s3cret://x@shop.example.fr", "", "shop.example.fr"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shownShopUrl(c.setting), c.shown) << c.setting;
    if (c.problem == nullptr) {
      EXPECT_EQ(shopSettingProblem(c.setting), "") << c.setting;
    } else {
      EXPECT_EQ(shopSettingProblem(c.setting),
                std::string("le réglage ORBILOGE_SHOP_HOST n'accepte que http:// ou https:// : [") +
                    c.problem + "]")
          << c.setting;
    }
  }
}

TEST(WindowRequestTest, AsksTheShopsFunctionForTheWindowWithinTheTimeOut) {
  ShopOptions shop;
  shop.host = " https://alice:s3cret@www.theatre.fr/boutique/ ";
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
  shop.host = "127.0.0.1:9";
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
  shop.host = "127.0.0.1:8080";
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

TEST(ShopSettingFaultTest, TheFirstFaultFoundNamesIt) {
  const struct {
    const char* setting;
    ShopSettingFault fault;
  } cases[] = {
      {"shop.example:8080", ShopSettingFault::kNone},
      {"https://u:p@shop.example", ShopSettingFault::kNone},
      {"http://u:p@127.0.0.1:8080", ShopSettingFault::kNone},
      {"http://u:p@shop.example", ShopSettingFault::kSecretInClear},
      {"u:p@shop.example", ShopSettingFault::kSecretInClear},
      {"ftp://shop.example", ShopSettingFault::kOtherScheme},
      {"", ShopSettingFault::kMissing},
      {" \t/ ", ShopSettingFault::kMissing},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shopSettingFault(c.setting), c.fault) << c.setting;
  }
}

TEST(SendsSecretInClearTest, APasswordOverPlainHttpOnlyToThisMachine) {
  const struct {
    const char* setting;
    bool inClear;
  } cases[] = {
      {"orbiloge:S3cret@www.theatre.fr", true},
      {" http://orbiloge:S3cret@www.theatre.fr/ ", true},
      {"http://orbiloge:@www.theatre.fr", true},
      {"http://:S3cret@www.theatre.fr", true},
      {"orbiloge:S3cret@10.0.0.5:8080", true},
      {"orbiloge:S3cret@127.0.0.1.example.fr", true},
      {"orbiloge:S3cret@localhost.example.fr", true},
      {"orbiloge:S3cret@[::2]", true},
      {"orbiloge:S3cret@127.0.0.1:8080", false},
      {"orbiloge:S3cret@127.255.0.9", false},
      {"orbiloge:S3cret@LOCALHOST", false},
      {"orbiloge:S3cret@[::1]:8080", false},
      {"https://orbiloge:S3cret@www.theatre.fr", false},
      {"www.theatre.fr", false},
      {"orbiloge@www.theatre.fr", false},
      {"ftp://orbiloge:S3cret@www.theatre.fr", false},
  };
  for (const auto& c : cases) EXPECT_EQ(sendsSecretInClear(c.setting), c.inClear) << c.setting;
  EXPECT_EQ(shopSettingProblem("orbiloge:S3cret@www.theatre.fr"),
            "le mot de passe de la boutique ne part jamais en clair : écrivez https:// dans "
            "ORBILOGE_SHOP_HOST");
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
