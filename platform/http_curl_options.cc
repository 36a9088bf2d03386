#include "platform/http_curl_options.h"

namespace orbiloge {

CurlOptions curlOptions(const HttpRequest& request, HttpPlatform platform) {
  CurlOptions options;
  options.url = request.url;
  options.userAgent = request.userAgent;
  options.proxy = request.proxy;
  if (request.timeoutSeconds > 0) {
    options.timeoutSeconds = request.timeoutSeconds;
    options.connectTimeoutSeconds = request.timeoutSeconds;
  }
  options.maxFileSize = static_cast<curl_off_t>(request.maxBodyBytes);
  if (platform == HttpPlatform::kWindows) options.sslOptions = CURLSSLOPT_REVOKE_BEST_EFFORT;
  return options;
}

}  // namespace orbiloge
