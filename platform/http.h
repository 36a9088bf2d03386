// One HTTP GET, its body kept in memory.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orbiloge {

struct HttpRequest {
  std::string url;
  std::string userAgent;
  // Seconds the whole request, and its connection, may take; 0 sets no limit
  // (libcurl's default). The program's is ORBILOGE_HTTP_TIMEOUT's, through
  // ShopOptions.
  long timeoutSeconds = 0;
  // A body larger than this fails the request.
  size_t maxBodyBytes = size_t{64} << 20;
  // The proxy's URL, as libcurl's CURLOPT_PROXY takes it; empty leaves
  // libcurl to its own variables (http_proxy, https_proxy, ALL_PROXY...).
  std::string proxy;
};

struct HttpResult {
  // True exactly when a response came back, whatever its status.
  bool answered = false;
  long status = 0;
  std::string body;
  // Without an answer: the HTTP library's description of what failed.
  std::string errorText;
};

// Never holds the user name or password written in the request's URL or in
// its proxy's, not even inside the HTTP library's error text. A redirection is an answer like
// any other, but for one: an http request redirected to https on the same
// host (what a site that moved to https answers) is followed, once
// (followedRedirect).
HttpResult httpGet(const HttpRequest& request);

// The address that the answer to a request for `from` redirecting to `to`
// leads to, when it is followed: `from` is http, `to` is https on the same
// host (urlHost). The user name and password of `from`, if any, go with it
// there, and only there. Empty for any other redirection.
std::string followedRedirect(std::string_view from, std::string_view to);

// The host of `url` as written, its ASCII letters made small: after the
// scheme's "://" and any user information, up to the port, path, query or
// fragment; an IPv6 address keeps its brackets ("[::1]").
std::string urlHost(std::string_view url);

// Whether `url` holds a password (user information with a ":", as
// urlWithoutPassword reads it) before its host.
bool hasUrlPassword(std::string_view url);

// `url` as it may be printed, never with its password: the one way the
// program shows an address (the shop's, the proxy's, one in a database
// argument). Without `mask`, the user name and password written in it are
// left out ("http://user:pw@host/x" gives "http://host/x"); with one, the
// user name stays and the password is replaced by `mask`
// ("http://user:****@host/x"), the URL unchanged when it holds no password or
// an empty one. Everything after the scheme's "://" (or from the start,
// without a scheme) up to the last "@" counts as user name and password, so
// that not even a malformed address shows a piece of them.
std::string urlWithoutPassword(std::string_view url, std::string_view mask = {});

// `text`, a library's message or a refused setting that may hold `url`, with
// the user name and password written in `url` masked (withoutSecret) wherever
// they show in it, as written and percent-decoded: a text, unlike an address,
// cannot be cut at its "@".
std::string hideUrlCredentials(std::string text, std::string_view url);

}  // namespace orbiloge
