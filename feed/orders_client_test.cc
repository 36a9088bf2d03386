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
  };
  for (const auto& c : cases) {
    ScopedFakeEnv scoped;
    if (c.setting != nullptr) scoped.fake.settings["ORBILOGE_SHOP_HOST"] = c.setting;
    EXPECT_EQ(shopBaseUrl(), c.url) << (c.setting ? c.setting : "(unset)");
  }
}

}  // namespace
}  // namespace orbiloge
