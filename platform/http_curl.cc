#include "platform/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "platform/http_curl_options.h"
#include "platform/text.h"

namespace orbiloge {
namespace {

struct Transfer {
  std::string* body;
  size_t maxBodyBytes;
  bool overLimit = false;
  bool outOfMemory = false;
};

// Appends what arrived; refusing a chunk (returning less than its size) makes
// libcurl abort the transfer, which is how an oversized answer is stopped
// before it is held in memory whole.
size_t collectBody(char* data, size_t size, size_t count, void* context) {
  Transfer* transfer = static_cast<Transfer*>(context);
  const size_t bytes = size * count;
  if (bytes > transfer->maxBodyBytes - transfer->body->size()) {
    transfer->overLimit = true;
    return 0;
  }
  // No exception may cross libcurl's C frames: memory running out ends the
  // transfer like an oversized answer.
  try {
    transfer->body->append(data, bytes);
  } catch (const std::bad_alloc&) {
    transfer->outOfMemory = true;
    return 0;
  }
  return bytes;
}

// Where the user name and password of `url` lie, as urlWithoutPassword
// reads them; an empty range when it has none.
void credentialsRange(std::string_view url, size_t* begin, size_t* end) {
  *begin = *end = 0;
  size_t start = 0;
  const size_t separator = url.find("://");
  if (separator != std::string_view::npos && separator > 0) {
    bool scheme = (url[0] >= 'a' && url[0] <= 'z') || (url[0] >= 'A' && url[0] <= 'Z');
    for (size_t n = 1; n < separator && scheme; ++n) {
      const char c = url[n];
      scheme = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '+' || c == '-' || c == '.';
    }
    if (scheme) start = separator + 3;
  }
  const size_t at = url.rfind('@');
  if (at == std::string_view::npos || at < start) return;
  *begin = start;
  *end = at + 1;
}

std::string percentDecoded(std::string_view text) {
  std::string out;
  for (size_t n = 0; n < text.size(); ++n) {
    if (text[n] == '%' && n + 2 < text.size() && hexDigitValue(text[n + 1]) >= 0 &&
        hexDigitValue(text[n + 2]) >= 0) {
      out += static_cast<char>(hexDigitValue(text[n + 1]) * 16 + hexDigitValue(text[n + 2]));
      n += 2;
    } else {
      out += text[n];
    }
  }
  return out;
}

void initialiseOnce() {
  // Thread-safe by the language's rule for local statics.
  static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
  (void)initialised;
}

// Every option of curlOptions, on `curl`; the handle keeps its own copies of
// the texts.
void applyOptions(CURL* curl, const CurlOptions& options) {
  curl_easy_setopt(curl, CURLOPT_URL, options.url.c_str());
#if LIBCURL_VERSION_NUM >= 0x075500
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, options.protocols.c_str());
#else
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
#endif
  curl_easy_setopt(curl, CURLOPT_USERAGENT, options.userAgent.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, options.noSignal);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, options.timeoutSeconds);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, options.connectTimeoutSeconds);
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, options.maxFileSize);
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, options.acceptEncoding.c_str());
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, options.verifyPeer);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, options.verifyHost);
  curl_easy_setopt(curl, CURLOPT_SSL_OPTIONS, options.sslOptions);
  if (!options.proxy.empty()) curl_easy_setopt(curl, CURLOPT_PROXY, options.proxy.c_str());
}

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

bool isRedirection(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Performs the request, and once more when its answer is a redirection that
// followedRedirect accepts. libcurl's own following stays off: it would
// follow to any host.
CURLcode performFollowingHttps(CURL* curl, const std::string& url, HttpResult* result) {
  CURLcode code = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result->status);
  if (code != CURLE_OK || !isRedirection(result->status)) return code;
  char* location = nullptr;
  if (curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location) != CURLE_OK || location == nullptr)
    return code;
  const std::string next = followedRedirect(url, location);
  if (next.empty()) return code;
  result->body.clear();
  result->status = 0;
  curl_easy_setopt(curl, CURLOPT_URL, next.c_str());
  code = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result->status);
  return code;
}

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// `url` read by libcurl's own parser, so that what is checked of it is what
// libcurl would connect to; null when it does not parse.
UrlHandle parsedUrl(std::string_view url) {
  UrlHandle handle(curl_url());
  if (!handle) return handle;
  if (curl_url_set(handle.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK)
    handle.reset();
  return handle;
}

// The part `what` of a parsed address as written; empty when it has none.
std::string urlPart(CURLU* url, CURLUPart what) {
  char* text = nullptr;
  if (curl_url_get(url, what, &text, 0) != CURLUE_OK || text == nullptr) return {};
  std::string part(text);
  curl_free(text);
  return part;
}

}  // namespace

HttpResult httpGet(const HttpRequest& request) {
  initialiseOnce();
  HttpResult result;
  std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
  if (!handle) {
    result.errorText = curl_easy_strerror(CURLE_FAILED_INIT);
    return result;
  }
  CURL* curl = handle.get();
  char errorBuffer[CURL_ERROR_SIZE];
  errorBuffer[0] = '\0';
  Transfer transfer{&result.body, request.maxBodyBytes};

  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
  applyOptions(curl, curlOptions(request));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collectBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);

  const CURLcode code = performFollowingHttps(curl, request.url, &result);
  if (code == CURLE_OK) {
    result.answered = true;
    return result;
  }
  const size_t received = result.body.size();
  result.body = std::string();  // gives the memory back
  if (transfer.outOfMemory) {
    result.errorText = format("mémoire insuffisante pour la réponse (%zu octets reçus)", received);
  } else if (transfer.overLimit || code == CURLE_FILESIZE_EXCEEDED) {
    result.errorText =
        format("réponse trop volumineuse (plus de %zu octets)", request.maxBodyBytes);
  } else if (errorBuffer[0] != '\0') {
    // The credentials are hidden before the system's part of the text is
    // read in its code page, which would change the bytes they are found by.
    result.errorText = utf8FromSystemText(
        hideUrlCredentials(hideUrlCredentials(errorBuffer, request.url), request.proxy));
  } else {
    result.errorText = curl_easy_strerror(code);
  }
  return result;
}

std::string urlWithoutPassword(std::string_view url, std::string_view mask) {
  size_t begin, end;
  credentialsRange(url, &begin, &end);
  if (begin == end) return std::string(url);
  if (mask.empty()) return std::string(url.substr(0, begin)) + std::string(url.substr(end));
  // The range ends with its "@".
  const size_t colon = url.substr(begin, end - 1 - begin).find(':');
  if (colon == std::string_view::npos || begin + colon + 1 == end - 1) return std::string(url);
  std::string shown(url.substr(0, begin + colon + 1));
  shown += mask;
  shown += url.substr(end - 1);
  return shown;
}

std::string hideUrlCredentials(std::string text, std::string_view url) {
  size_t begin, end;
  credentialsRange(url, &begin, &end);
  if (begin == end) return text;
  const std::string_view userInfo = url.substr(begin, end - 1 - begin);
  text = withoutSecret(std::move(text), userInfo);
  text = withoutSecret(std::move(text), percentDecoded(userInfo));
  // The user name or the password alone shows only where the library read
  // the address otherwise (a malformed one, taking the user name for the
  // host): as a word of its own. Replacing them inside other words would
  // garble every message for a short name.
  const size_t colon = userInfo.find(':');
  std::vector<std::string> parts;
  for (const std::string_view part :
       {userInfo.substr(0, colon),
        colon == std::string_view::npos ? std::string_view() : userInfo.substr(colon + 1)}) {
    parts.emplace_back(part);
    parts.push_back(percentDecoded(part));
  }
  // Longest first, so that a part inside another is not half replaced.
  std::stable_sort(parts.begin(), parts.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const std::string& part : parts)
    text = withoutSecret(std::move(text), part, SecretMatch::kWholeWord);
  return text;
}

std::string urlHost(std::string_view url) {
  const UrlHandle parsed = parsedUrl(url);
  if (!parsed) return {};
  return lowerAscii(urlPart(parsed.get(), CURLUPART_HOST));
}

bool hasUrlPassword(std::string_view url) {
  size_t begin, end;
  credentialsRange(url, &begin, &end);
  return url.substr(begin, end - begin).find(':') != std::string_view::npos;
}

std::string followedRedirect(std::string_view from, std::string_view to) {
  const UrlHandle source = parsedUrl(from);
  const UrlHandle target = parsedUrl(to);
  if (!source || !target) return {};
  if (lowerAscii(urlPart(source.get(), CURLUPART_SCHEME)) != "http" ||
      lowerAscii(urlPart(target.get(), CURLUPART_SCHEME)) != "https") {
    return {};
  }
  const std::string host = urlHost(from);
  if (host.empty() || lowerAscii(urlPart(target.get(), CURLUPART_HOST)) != host) return {};
  const std::string user = urlPart(source.get(), CURLUPART_USER);
  const std::string password = urlPart(source.get(), CURLUPART_PASSWORD);
  // Only the source's own user name and password, never ones the answer
  // names.
  curl_url_set(target.get(), CURLUPART_USER, user.empty() ? nullptr : user.c_str(), 0);
  curl_url_set(target.get(), CURLUPART_PASSWORD, password.empty() ? nullptr : password.c_str(), 0);
  return urlPart(target.get(), CURLUPART_URL);
}

}  // namespace orbiloge
