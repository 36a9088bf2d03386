#include "platform/http_curl_options.h"

#include <gtest/gtest.h>

namespace orbiloge {
namespace {

HttpRequest request(long timeoutSeconds) {
  HttpRequest r;
  r.url = "https://shop.example/_functions/GetAllOrders?startdate=a&enddate=b";
  r.userAgent = "curl/7.83.1";
  r.timeoutSeconds = timeoutSeconds;
  r.maxBodyBytes = 1000;
  return r;
}

TEST(CurlOptionsTest, OnWindowsARevocationCheckThatCannotCompleteDoesNotFailTheRequest) {
  const struct {
    HttpPlatform platform;
    long sslOptions;
  } cases[] = {
      {HttpPlatform::kWindows, CURLSSLOPT_REVOKE_BEST_EFFORT},
      {HttpPlatform::kOther, 0},
  };
  for (const auto& c : cases) {
    const CurlOptions options = curlOptions(request(60), c.platform);
    EXPECT_EQ(options.sslOptions, c.sslOptions);
    // Never at the cost of the certificate itself.
    EXPECT_EQ(options.sslOptions & CURLSSLOPT_NO_REVOKE, 0);
    EXPECT_EQ(options.verifyPeer, 1);
    EXPECT_EQ(options.verifyHost, 2);
  }
}

TEST(CurlOptionsTest, TheProxyAsGivenOrNone) {
  EXPECT_EQ(curlOptions(request(60)).proxy, "");
  HttpRequest through = request(60);
  through.proxy = "http://proxy.exemple.fr:3128";
  EXPECT_EQ(curlOptions(through).proxy, "http://proxy.exemple.fr:3128");
}

TEST(CurlOptionsTest, ThisProgramGetsTheOptionsOfItsOwnPlatform) {
#ifdef _WIN32
  EXPECT_EQ(curlOptions(request(60)).sslOptions, CURLSSLOPT_REVOKE_BEST_EFFORT);
#else
  EXPECT_EQ(curlOptions(request(60)).sslOptions, 0);
#endif
}

TEST(CurlOptionsTest, ATimeOutOnlyWhenOneIsAskedFor) {
  // libcurl refuses a negative one; 0 leaves its own.
  const struct {
    long asked;
    long set;
  } cases[] = {{60, 60}, {0, 0}, {-5, 0}};
  for (const auto& c : cases) {
    const CurlOptions options = curlOptions(request(c.asked), HttpPlatform::kOther);
    EXPECT_EQ(options.timeoutSeconds, c.set) << c.asked;
    EXPECT_EQ(options.connectTimeoutSeconds, c.set) << c.asked;
  }
}

}  // namespace
}  // namespace orbiloge
