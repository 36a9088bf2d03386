// One HTTP GET, its body kept in memory.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orbiloge {

struct HttpRequest {
  std::string url;
  std::string userAgent;
  // Seconds the whole request may take; 0 means libcurl's default (none).
  long timeoutSeconds = 60;
  // A body larger than this fails the request.
  size_t maxBodyBytes = size_t{64} << 20;
};

struct HttpResult {
  // True exactly when a response came back, whatever its status.
  bool answered = false;
  long status = 0;
  std::string body;
  // Without an answer: the HTTP library's description of what failed.
  std::string errorText;
};

// Never holds the user name or password written in the request's URL, not
// even inside the HTTP library's error text.
HttpResult httpGet(const HttpRequest& request);

// `url` as it may be shown: without the user name and password written in it
// ("http://user:pw@host/x" gives "http://host/x"). Everything after the
// scheme's "://" (or from the start, without a scheme) up to the last "@"
// counts as such, so that not even a malformed address shows a piece of them.
std::string urlWithoutCredentials(std::string_view url);

// `text` with the user name and password written in `url` (as written and
// percent-decoded) masked (withoutSecret).
std::string hideUrlCredentials(std::string text, std::string_view url);

}  // namespace orbiloge
