// The options every libcurl handle of httpGet is given, as plain values, so
// that what each platform asks of its TLS library can be read and checked.
#pragma once

#include <curl/curl.h>

#include <string>

#include "platform/http.h"

namespace orbiloge {

// The platform whose TLS library the handle uses: Schannel on Windows.
enum class HttpPlatform { kWindows, kOther };

#ifdef _WIN32
inline constexpr HttpPlatform kThisHttpPlatform = HttpPlatform::kWindows;
#else
inline constexpr HttpPlatform kThisHttpPlatform = HttpPlatform::kOther;
#endif

struct CurlOptions {
  std::string url;
  std::string userAgent;
  // The schemes the handle may fetch: the URL comes from a setting, and
  // nothing but web requests may be made of it.
  std::string protocols = "http,https";
  // Seconds for the whole request and for the connection; 0 leaves libcurl's
  // default (no limit for the request).
  long timeoutSeconds = 0;
  long connectTimeoutSeconds = 0;
  // An announced length over this fails before any byte is read.
  curl_off_t maxFileSize = 0;
  // "" asks for every encoding this libcurl decodes, so that the answer
  // arrives decoded and the size limit holds for what is kept in memory.
  std::string acceptEncoding;
  // Signals cannot interrupt name resolution safely; time-outs still apply.
  long noSignal = 1;
  // The shop's certificate and its name are always verified.
  long verifyPeer = 1;
  long verifyHost = 2;
  // CURLSSLOPT_* bits.
  long sslOptions = 0;
  // CURLOPT_PROXY, set only when not empty: libcurl's own variables apply
  // otherwise.
  std::string proxy;
};

// The options of the handle that sends `request` on `platform`. On Windows,
// Schannel would fail the whole request when the certificate's revocation
// cannot be checked (a common case behind an antivirus that scans HTTPS or a
// filtering proxy), so the check is done as far as it can be: the
// certificate itself is still verified.
CurlOptions curlOptions(const HttpRequest& request, HttpPlatform platform = kThisHttpPlatform);

}  // namespace orbiloge
