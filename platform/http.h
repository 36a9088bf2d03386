// One HTTP GET, its body kept in memory.
#pragma once

#include <cstddef>
#include <string>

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

HttpResult httpGet(const HttpRequest& request);

}  // namespace orbiloge
