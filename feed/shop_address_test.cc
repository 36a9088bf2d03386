#include "feed/shop_address.h"

#include <gtest/gtest.h>

#include <string>

namespace orbiloge {
namespace {

TEST(ShopAddressTest, ItsBaseUrlFromTheSetting) {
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
    EXPECT_EQ(readShopAddress(c.setting).baseUrl, c.url) << c.setting;
  }
}

TEST(ShopAddressTest, CredentialsAndOtherSchemesAreNeverShown) {
  struct Case {
    const char* setting;
    const char* shown;    // printable
    const char* problem;  // the value in problem, or nullptr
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
    const ShopAddress address = readShopAddress(c.setting);
    EXPECT_EQ(address.printable, c.shown) << c.setting;
    if (c.problem == nullptr) {
      EXPECT_EQ(address.problem, "") << c.setting;
    } else {
      EXPECT_EQ(address.problem,
                std::string("le réglage ORBILOGE_SHOP_HOST n'accepte que http:// ou https:// : [") +
                    c.problem + "]")
          << c.setting;
    }
  }
}

TEST(ShopAddressTest, TheFirstFaultFoundNamesIt) {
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
    EXPECT_EQ(readShopAddress(c.setting).fault, c.fault) << c.setting;
  }
}

TEST(ShopAddressTest, APasswordGoesOverPlainHttpOnlyToThisMachine) {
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
  for (const auto& c : cases) {
    EXPECT_EQ(readShopAddress(c.setting).fault == ShopSettingFault::kSecretInClear, c.inClear)
        << c.setting;
  }
  EXPECT_EQ(readShopAddress("orbiloge:S3cret@www.theatre.fr").problem,
            "le mot de passe de la boutique ne part jamais en clair : écrivez https:// dans "
            "ORBILOGE_SHOP_HOST");
}

}  // namespace
}  // namespace orbiloge
