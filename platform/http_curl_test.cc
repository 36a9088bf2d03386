#include "platform/http.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

namespace orbiloge {
namespace {

// Answers one connection on 127.0.0.1 with `reply` (raw bytes), after reading
// the request head, which it keeps for the test to examine. With
// `firstBytesOnly`, keeps what the first read brings (a TLS client's hello
// has no end of head) and closes without a reply.
class OneShotServer {
 public:
  explicit OneShotServer(std::string reply, bool firstBytesOnly = false)
      : reply_(std::move(reply)), firstBytesOnly_(firstBytesOnly) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 1);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~OneShotServer() {
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }

  std::string url(const char* path = "/x") const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  // Valid once the request has been answered.
  const std::string& requestHead() const { return head_; }

 private:
  void serve() {
    const int connection = ::accept(listener_, nullptr, nullptr);
    if (connection < 0) return;
    char buffer[4096];
    while (head_.find("\r\n\r\n") == std::string::npos) {
      const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      head_.append(buffer, static_cast<size_t>(got));
      if (firstBytesOnly_) break;
    }
    size_t sent = 0;
    while (sent < reply_.size()) {
      const ssize_t put =
          ::send(connection, reply_.data() + sent, reply_.size() - sent, MSG_NOSIGNAL);
      if (put <= 0) break;
      sent += static_cast<size_t>(put);
    }
    ::close(connection);
  }

  std::string reply_;
  bool firstBytesOnly_ = false;
  std::string head_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;

 public:
  uint16_t port() const { return port_; }
};

HttpResult get(const std::string& url, size_t maxBodyBytes = size_t{64} << 20) {
  HttpRequest request;
  request.url = url;
  request.userAgent = "curl/7.83.1";
  request.timeoutSeconds = 20;
  request.maxBodyBytes = maxBodyBytes;
  return httpGet(request);
}

TEST(HttpGetTest, AnyStatusIsAnAnswer) {
  struct Case {
    const char* reply;
    long status;
    const char* body;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 12\r\nConnection: close\r\n\r\n{\"items\":[]}", 200,
       "{\"items\":[]}"},
      {"HTTP/1.1 404 Not Found\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n"
       "<html>404</html>",
       404, "<html>404</html>"},
      {"HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n", 500, ""},
      // A redirection is an answer too; it is not followed.
      {"HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:1/\r\nContent-Length: 0\r\n\r\n", 302, ""},
  };
  for (const auto& c : cases) {
    OneShotServer server(c.reply);
    const HttpResult result = get(server.url("/_functions/GetAllOrders?startdate=a&enddate=b"));
    EXPECT_TRUE(result.answered) << c.reply;
    EXPECT_EQ(result.status, c.status) << c.reply;
    EXPECT_EQ(result.body, c.body) << c.reply;
    EXPECT_EQ(result.errorText, "") << c.reply;
    EXPECT_EQ(server.requestHead().rfind(
                  "GET /_functions/GetAllOrders?startdate=a&enddate=b HTTP/1.1\r\n", 0),
              0u)
        << server.requestHead();
    EXPECT_NE(server.requestHead().find("\r\nUser-Agent: curl/7.83.1\r\n"), std::string::npos)
        << server.requestHead();
  }
}

TEST(HttpGetTest, NoCompleteAnswerIsAFailureWithItsReason) {
  struct Case {
    const char* reply;
    const char* reasonPart;
  } cases[] = {
      // Closed before the announced length arrived.
      {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"items\"", "transfer closed"},
      // Closed without a word.
      {"", "Empty reply"},
      {"garbage\r\n\r\n", ""},
  };
  for (const auto& c : cases) {
    OneShotServer server(c.reply);
    const HttpResult result = get(server.url());
    EXPECT_FALSE(result.answered) << c.reply;
    EXPECT_EQ(result.body, "") << c.reply;
    EXPECT_NE(result.errorText, "") << c.reply;
    EXPECT_NE(result.errorText.find(c.reasonPart), std::string::npos) << result.errorText;
  }
}

TEST(HttpGetTest, RefusedConnectionGivesCurlsText) {
  int port;
  {
    // A port that was just free: nothing listens on it any more.
    OneShotServer server("");
    port = std::stoi(server.url().substr(17));
  }
  const HttpResult result = get("http://127.0.0.1:" + std::to_string(port) + "/");
  EXPECT_FALSE(result.answered);
  EXPECT_NE(result.errorText.find("127.0.0.1"), std::string::npos) << result.errorText;
  EXPECT_NE(result.errorText.find("onnect"), std::string::npos) << result.errorText;
}

TEST(HttpGetTest, BodyOverTheLimitFailsTheRequest) {
  const std::string body(100, 'x');
  const char* heads[] = {
      "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n",  // announced
      "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n",    // found out while reading
  };
  for (const char* head : heads) {
    OneShotServer server(head + body);
    const HttpResult result = get(server.url(), 99);
    EXPECT_FALSE(result.answered) << head;
    EXPECT_EQ(result.body, "") << head;
    EXPECT_EQ(result.errorText, "réponse trop volumineuse (plus de 99 octets)") << head;
  }
  OneShotServer server(std::string(heads[1]) + body);
  const HttpResult result = get(server.url(), 100);
  EXPECT_TRUE(result.answered);
  EXPECT_EQ(result.body, body);
}

// {"items":[]} compressed by gzip and by zlib ("deflate" in HTTP), and 1000
// blanks compressed by gzip.
const std::string kGzipItems(
    "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xab\x56\xca\x2c\x49\xcd\x2d\x56\xb2\x8a"
    "\x8e\xad\x05\x00\x1d\x1f\x43\xea\x0c\x00\x00\x00",
    32);
const std::string kDeflateItems(
    "\x78\x9c\xab\x56\xca\x2c\x49\xcd\x2d\x56\xb2\x8a\x8e\xad\x05\x00\x1c\x23\x04\x51", 20);
const std::string kGzipBlanks(
    "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\x53\x50\x18\x05\xa3\x60\x14\x0c\x77\x00"
    "\x00\x82\xe3\x93\xcd\xe8\x03\x00\x00",
    29);

std::string encodedReply(const char* encoding, const std::string& body) {
  return std::string("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Encoding: ") +
         encoding + "\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

TEST(HttpGetTest, CompressedAnswersAreDecoded) {
  struct Case {
    const char* encoding;
    const std::string& body;
  } cases[] = {{"gzip", kGzipItems}, {"deflate", kDeflateItems}};
  for (const Case& c : cases) {
    OneShotServer server(encodedReply(c.encoding, c.body));
    const HttpResult result = get(server.url());
    EXPECT_TRUE(result.answered) << c.encoding << ": " << result.errorText;
    EXPECT_EQ(result.body, "{\"items\":[]}") << c.encoding;
    // The shop is told what may come back.
    EXPECT_NE(server.requestHead().find("\r\nAccept-Encoding: "), std::string::npos)
        << server.requestHead();
    EXPECT_NE(server.requestHead().find("gzip"), std::string::npos) << server.requestHead();
  }
}

TEST(HttpGetTest, TheLimitHoldsForTheDecodedBody) {
  {
    OneShotServer server(encodedReply("gzip", kGzipBlanks));
    const HttpResult result = get(server.url(), 999);
    EXPECT_FALSE(result.answered);
    EXPECT_EQ(result.errorText, "réponse trop volumineuse (plus de 999 octets)");
  }
  OneShotServer server(encodedReply("gzip", kGzipBlanks));
  const HttpResult result = get(server.url(), 1000);
  EXPECT_TRUE(result.answered) << result.errorText;
  EXPECT_EQ(result.body, std::string(1000, ' '));
}

TEST(HttpGetTest, OnlyWebSchemesAreFetched) {
  const HttpResult result = get("file:///etc/passwd");
  EXPECT_FALSE(result.answered);
  EXPECT_EQ(result.body, "");
  EXPECT_NE(result.errorText, "");
}

TEST(HttpCredentialsTest, AUrlIsShownWithoutItsPassword) {
  const struct {
    const char* url;
    const char* shown;   // without a mask
    const char* masked;  // with "****"
  } cases[] = {
      {"http://127.0.0.1:8080/x", "http://127.0.0.1:8080/x", "http://127.0.0.1:8080/x"},
      {"http://alice:s3cret@127.0.0.1:8080/x", "http://127.0.0.1:8080/x",
       "http://alice:****@127.0.0.1:8080/x"},
      {"https://alice@shop.example", "https://shop.example", "https://alice@shop.example"},
      {"https://alice:@shop.example", "https://shop.example", "https://alice:@shop.example"},
      {"alice:s3cret@shop.example", "shop.example", "alice:****@shop.example"},
      // Up to the last "@": a password with an "@" or "/" left unencoded
      // shows no piece of itself.
      {"http://alice:p@ss@shop.example", "http://shop.example", "http://alice:****@shop.example"},
      {"http://alice:12/w@shop.example/y", "http://shop.example/y",
       "http://alice:****@shop.example/y"},
      {"ftp://alice:s3cret@shop.example", "ftp://shop.example", "ftp://alice:****@shop.example"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(urlWithoutPassword(c.url), c.shown) << c.url;
    EXPECT_EQ(urlWithoutPassword(c.url, "****"), c.masked) << c.url;
  }
}

TEST(HttpCredentialsTest, ErrorTextsNeverHoldThem) {
  const std::string url = "http://alice:s%40cret@shop.example/_functions/GetAllOrders";
  EXPECT_EQ(hideUrlCredentials("Could not open http://alice:s%40cret@shop.example/x", url),
            "Could not open http://****@shop.example/x");
  EXPECT_EQ(hideUrlCredentials("user alice, password s@cret or s%40cret", url),
            "user ****, password **** or ****");
  // A short name is replaced where it stands alone, not inside other words.
  EXPECT_EQ(hideUrlCredentials("Could not resolve host: u", "http://u:p/x@shop.example"),
            "Could not resolve host: ****");
  EXPECT_EQ(hideUrlCredentials("Failed to connect to shop.example port 80: Couldn't connect",
                               "http://u:on@shop.example"),
            "Failed to connect to shop.example port 80: Couldn't connect");
  EXPECT_EQ(hideUrlCredentials("Failed: alice", "http://shop.example/a@b"), "Failed: alice");
}

TEST(HttpCredentialsTest, ARefusedConnectionWithCredentialsDoesNotShowThem) {
  int port;
  {
    OneShotServer server("");
    port = std::stoi(server.url().substr(17));
  }
  const HttpResult result = get("http://alice:s3cret@127.0.0.1:" + std::to_string(port) + "/x");
  EXPECT_FALSE(result.answered);
  EXPECT_NE(result.errorText.find("127.0.0.1"), std::string::npos) << result.errorText;
  EXPECT_EQ(result.errorText.find("alice"), std::string::npos) << result.errorText;
  EXPECT_EQ(result.errorText.find("s3cret"), std::string::npos) << result.errorText;
}

TEST(UrlHostTest, AsLibcurlReadsIt) {
  const struct {
    const char* url;
    const char* host;
  } cases[] = {
      {"http://127.0.0.1:8080/x", "127.0.0.1"},
      {"http://alice:s3cret@WWW.Theatre.fr/x?y@z", "www.theatre.fr"},
      {"https://[::1]:8443/", "[::1]"},
      {"http://localhost", "localhost"},
      // What follows the first "/" is the path, whatever "@" it holds.
      {"https://evil.example/@127.0.0.1/", "evil.example"},
      {"not a url", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(urlHost(c.url), c.host) << c.url;
}

TEST(FollowedRedirectTest, FromHttpToHttpsOnTheSameHostOnly) {
  const struct {
    const char* from;
    const char* to;
    const char* followed;
  } cases[] = {
      {"http://www.theatre.fr/_functions/x?a=1", "https://www.theatre.fr/_functions/x?a=1",
       "https://www.theatre.fr/_functions/x?a=1"},
      {"http://www.theatre.fr:80/x", "https://WWW.THEATRE.FR:8443/x",
       "https://WWW.THEATRE.FR:8443/x"},
      // The source's user name and password go along, and no others.
      {"http://orbiloge:s%40cret@127.0.0.1:8080/x", "https://127.0.0.1:8443/x",
       "https://orbiloge:s%40cret@127.0.0.1:8443/x"},
      {"http://127.0.0.1/x", "https://mallory:pw@127.0.0.1/x", "https://127.0.0.1/x"},
      {"http://www.theatre.fr/x", "https://www.theatre.fr.example/x", ""},
      {"http://www.theatre.fr/x", "https://evil.example/@www.theatre.fr", ""},
      // libcurl reads a user name here: the host is the same, the name goes.
      {"http://www.theatre.fr/x", "https://evil.example\\@www.theatre.fr/",
       "https://www.theatre.fr/"},
      {"http://www.theatre.fr/x", "http://www.theatre.fr:8080/x", ""},
      {"http://www.theatre.fr/x", "ftp://www.theatre.fr/x", ""},
      {"https://www.theatre.fr/x", "https://www.theatre.fr/y", ""},
      {"https://www.theatre.fr/x", "http://www.theatre.fr/x", ""},
      {"http://www.theatre.fr/x", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(followedRedirect(c.from, c.to), c.followed) << c.from << " -> " << c.to;
  }
}

TEST(HttpGetTest, ARedirectToHttpsOnTheSameHostIsFollowedOnce) {
  // Every status that redirects, with or without a body of its own. The
  // https side only has to show that it was reached by TLS: its first bytes
  // are a TLS handshake record, and the failed handshake is no answer.
  const struct {
    const char* statusLine;
    const char* body;
  } cases[] = {
      {"301 Moved Permanently", ""},
      {"302 Found", "<html>Found</html>"},
      {"303 See Other", ""},
      {"307 Temporary Redirect", "<html>Moved</html>"},
      {"308 Permanent Redirect", "<html>Moved</html>"},
  };
  for (const auto& c : cases) {
    OneShotServer tls("", true);
    OneShotServer plain(std::string("HTTP/1.1 ") + c.statusLine +
                        "\r\nLocation: https://127.0.0.1:" + std::to_string(tls.port()) +
                        "/x\r\nContent-Length: " + std::to_string(std::string(c.body).size()) +
                        "\r\n\r\n" + c.body);
    const HttpResult result = get(plain.url());
    EXPECT_FALSE(result.answered) << c.statusLine;
    EXPECT_NE(result.errorText, "") << c.statusLine;
    EXPECT_EQ(result.body, "") << c.statusLine;
    ASSERT_FALSE(tls.requestHead().empty()) << c.statusLine << ": not followed";
    EXPECT_EQ(tls.requestHead()[0], '\x16') << c.statusLine << ": not a TLS handshake";
  }
}

TEST(HttpGetTest, AnyOtherRedirectIsTheAnswer) {
  OneShotServer target("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}");
  const std::string port = std::to_string(target.port());
  for (const std::string& location :
       {"http://127.0.0.1:" + port + "/x", "https://127.0.0.2:" + port + "/x",
        "ftp://127.0.0.1:" + port + "/x"}) {
    OneShotServer plain("HTTP/1.1 302 Found\r\nLocation: " + location +
                        "\r\nContent-Length: 0\r\n\r\n");
    const HttpResult result = get(plain.url());
    EXPECT_TRUE(result.answered) << location << ": " << result.errorText;
    // Followed, the target would have answered 200.
    EXPECT_EQ(result.status, 302) << location;
  }
}

TEST(HttpGetTest, AProxyIsAskedForTheShopsAddress) {
  // The proxy takes the whole address on its request line; the shop's host
  // is never looked up here.
  OneShotServer proxy("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
  HttpRequest request;
  request.url = "http://boutique.invalid/_functions/GetAllOrders?startdate=a&enddate=b";
  request.userAgent = "curl/7.83.1";
  request.timeoutSeconds = 20;
  request.proxy = "http://127.0.0.1:" + std::to_string(proxy.port());
  const HttpResult result = httpGet(request);
  EXPECT_TRUE(result.answered) << result.errorText;
  EXPECT_EQ(result.body, "{}");
  EXPECT_EQ(proxy.requestHead().rfind(
                "GET http://boutique.invalid/_functions/GetAllOrders?startdate=a&enddate=b "
                "HTTP/1.1\r\n",
                0),
            0u)
      << proxy.requestHead();
}

TEST(HttpGetTest, AProxyThatCannotBeReachedDoesNotShowItsPassword) {
  int port;
  {
    OneShotServer server("");
    port = server.port();
  }
  HttpRequest request;
  request.url = "http://boutique.invalid/x";
  request.timeoutSeconds = 20;
  request.proxy = "https://jean:pr0xyS3cret@127.0.0.1:" + std::to_string(port);
  const HttpResult result = httpGet(request);
  EXPECT_FALSE(result.answered);
  EXPECT_NE(result.errorText.find("127.0.0.1"), std::string::npos) << result.errorText;
  EXPECT_EQ(result.errorText.find("pr0xyS3cret"), std::string::npos) << result.errorText;
}

}  // namespace
}  // namespace orbiloge
#endif  // _WIN32
