// Fetches the orders of one date window from the shop site and hands the
// answer to the import run.
#pragma once

#include <string>

#include "platform/http.h"

namespace orbiloge {

// The shop's base URL ("http://host:port", no trailing slash) from the
// ORBILOGE_SHOP_HOST setting: a host, host:port, or an http(s) base URL,
// each possibly with "user:password@" before the host. Empty when the
// setting is missing or empty, or names another scheme (shopSettingProblem).
std::string shopBaseUrl();

// shopBaseUrl as it may be printed: without user name and password.
std::string shownShopUrl();

// When the ORBILOGE_SHOP_HOST setting names a scheme other than http or https
// (any text before "://": "ftp://host"), the error that refuses it, without
// its "ERROR: " and line end, the setting shown without user name and
// password; else empty.
std::string shopSettingProblem();

// The GET of the window [startStamp, endStamp] on the shop: its URL, the
// User-Agent the shop expects and the time-out of the ORBILOGE_HTTP_TIMEOUT
// setting. Shared with the setup check so that it asks exactly what a pass
// asks.
HttpRequest windowRequest(const std::string& startStamp, const std::string& endStamp);

// One GET of the window [startStamp, endStamp]. Without an answer, prints the
// HTTP library's error text and "\r\n" and gives -1; with any answer, whatever
// its status, parses the body and runs importOrders on it, and gives 0.
int fetchWindow(const std::string& startStamp, const std::string& endStamp,
                const std::string& databasePath);

}  // namespace orbiloge
