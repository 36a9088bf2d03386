#include "feed/orders_client.h"

#include <gtest/gtest.h>

#include "platform/test_fakes.h"

namespace orbiloge {
namespace {

TEST(ShopBaseUrlTest, FromTheHostSetting) {
  struct Case {
    const char* setting;  // nullptr: not set
    const char* url;
  } cases[] = {
      {nullptr, ""},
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
    ScopedFakeEnv scoped;
    if (c.setting != nullptr) scoped.fake.settings["ORBILOGE_SHOP_HOST"] = c.setting;
    EXPECT_EQ(shopBaseUrl(), c.url) << (c.setting ? c.setting : "(unset)");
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
      {"https://alice:s%40cret@www.theatre.fr/boutique/", "https://www.theatre.fr/boutique", nullptr},
      {"Http://alice@shop.example.fr", "Http://shop.example.fr", nullptr},
      {"ftp://shop.example.fr/", "", "ftp://shop.example.fr"},
      {" gopher://alice:s3cret@127.0.0.1:70 ", "", "gopher://127.0.0.1:70"},
      {"file:///etc/passwd", "", "file:///etc/passwd"},
      {"alice:s3cret://x@shop.example.fr", "", "shop.example.fr"},
  };
  for (const auto& c : cases) {
    ScopedFakeEnv scoped;
    scoped.fake.settings["ORBILOGE_SHOP_HOST"] = c.setting;
    EXPECT_EQ(shownShopUrl(), c.shown) << c.setting;
    if (c.problem == nullptr) {
      EXPECT_EQ(shopSettingProblem(), "") << c.setting;
    } else {
      EXPECT_EQ(shopSettingProblem(),
                std::string("le réglage ORBILOGE_SHOP_HOST n'accepte que http:// ou https:// : [") +
                    c.problem + "]")
          << c.setting;
    }
  }
}

}  // namespace
}  // namespace orbiloge
