// The shop's address, read once from the ORBILOGE_SHOP_HOST setting into one
// value that every request, message and check of the shop shares: nothing
// reads the setting's text again.
#pragma once

#include <string>
#include <string_view>

namespace orbiloge {

// What keeps the shop of an address from being asked, the first found in
// this order: a password that would go in the clear, a scheme other than
// http or https, no shop at all (an empty setting, blanks or a lone "/").
// The one rule for the cycle and the setup check, which word each its own
// message.
enum class ShopSettingFault { kNone, kSecretInClear, kOtherScheme, kMissing };

struct ShopAddress {
  // The base URL the shop is asked on: "http://host:port" (a bare host is
  // http), no trailing slash, with the user name and password written in the
  // setting, which go to the shop. Empty when the setting names no shop or
  // another scheme.
  std::string baseUrl;
  // baseUrl as it may be printed: without user name and password
  // (urlWithoutPassword).
  std::string printable;
  ShopSettingFault fault = ShopSettingFault::kMissing;
  // The error that refuses the setting, without its "ERROR: " and line end:
  // for kSecretInClear, that the password never goes in the clear; for
  // kOtherScheme, "le réglage ORBILOGE_SHOP_HOST n'accepte que http:// ou
  // https:// : [%s]" with the setting shown without user name and password.
  // Empty for the other faults.
  std::string problem;
};

// Reads `setting`, ORBILOGE_SHOP_HOST as written: a host, host:port, or an
// http(s) base URL, each possibly with "user:password@" before the host,
// blanks around it and slashes at its end. A password goes in the clear when
// it would be carried over plain http (written "http://", or a bare host) to
// another machine than this one: only a loopback host (127.0.0.0/8, [::1],
// localhost) may be asked so. ORBILOGE_PROXY is read by the same rule.
ShopAddress readShopAddress(std::string_view setting);

}  // namespace orbiloge
