// The HTTP client: URL rules, response checks and the connection summary as tables; the fetch
// itself against a scripted server on 127.0.0.1 (sizes, cut responses, a trickling server).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "host/http_fetch.h"
#include "host/http_response.h"
#include "host/http_url.h"
#include "host/tls_summary.h"
#include "os/resolver.h"
#include "os/socket.h"

namespace {

using namespace std::chrono_literals;

struct UrlCase {
  const char* url;
  uint32_t status;
  bool tls;
  const char* host;
  const char* port;
  const char* path;
  const char* hostHeader;
};

TEST(HttpUrl, Splits) {
  const std::string longPath(2083 - std::string("h/").size(), 'a');
  const UrlCase cases[] = {
      {"https://data.iana.org/time-zones/tzdb/leap-seconds.list", 0, true, "data.iana.org", "443",
       "time-zones/tzdb/leap-seconds.list", "data.iana.org"},
      {"", 0, true, "data.iana.org", "443", "time-zones/tzdb/leap-seconds.list", "data.iana.org"},
      {"HTTP://LocalHost:8080/a/b?c=d", 0, false, "LocalHost", "8080", "a/b?c=d", "LocalHost:8080"},
      {"http://127.0.0.1:80/", 0, false, "127.0.0.1", "80", "", "127.0.0.1"},
      {"https://localhost:443/x@y", 0, true, "localhost", "443", "x@y", "localhost"},
      {"ftp://host/file", 12005, false, "", "", "", ""},
      {"https:/host/file", 12005, false, "", "", "", ""},
      {"host/file", 12005, false, "", "", "", ""},
      {"http://host", 12005, false, "", "", "", ""},
      {"http:///file", 12005, false, "", "", "", ""},
      {"http://host/a\r\nX-Injected: 1", 12005, false, "", "", "", ""},
      {"http://host/a b", 12005, false, "", "", "", ""},
      {"http://host/a\tb", 12005, false, "", "", "", ""},
      {"http://host/\x7f", 12005, false, "", "", "", ""},
      {"http://host/\xc3\xa9", 12005, false, "", "", "", ""},
      {"https://user:password@host/file", 12005, false, "", "", "", ""},
      {"http://host:0/", 12005, false, "", "", "", ""},
      {"http://host:65536/", 12005, false, "", "", "", ""},
      {"http://host:/", 12005, false, "", "", "", ""},
      {"http://host:8a/", 12005, false, "", "", "", ""},
      {"http://[::1]/", 12005, false, "", "", "", ""},
  };
  for (const UrlCase& c : cases) {
    cw::HttpUrl url;
    ASSERT_EQ(cw::SplitUrl(c.url, url), c.status) << c.url;
    if (c.status != 0) continue;
    EXPECT_EQ(url.tls, c.tls) << c.url;
    EXPECT_EQ(url.host, c.host) << c.url;
    EXPECT_EQ(url.port, c.port) << c.url;
    EXPECT_EQ(url.path, c.path) << c.url;
    EXPECT_EQ(url.hostHeader, c.hostHeader) << c.url;
  }
  cw::HttpUrl url;
  EXPECT_EQ(cw::SplitUrl("http://h/" + longPath, url), 0u);
  EXPECT_EQ(url.shown.size(), 2083u);
  EXPECT_EQ(cw::SplitUrl("http://h/" + longPath + "a", url), 12005u);  // never a shortened path
}

TEST(HttpUrl, RequestNamesPathAndHost) {
  cw::HttpUrl url;
  ASSERT_EQ(cw::SplitUrl("http://localhost:8080/dir/leap-seconds.list", url), 0u);
  EXPECT_EQ(cw::HttpRequestText(url),
            "GET /dir/leap-seconds.list HTTP/1.0\r\nHost: localhost:8080\r\n"
            "User-Agent: Chronwell\r\nConnection: close\r\n\r\n");
}

struct ResponseCase {
  const char* what;
  std::string response;
  uint32_t result;
  uint32_t status;
  std::string body;
};

TEST(HttpResponse, Checks) {
  const ResponseCase cases[] = {
      {"plain 200", "HTTP/1.0 200 OK\r\nServer: x\r\n\r\nbody\r\n", 0, 200, "body\r\n"},
      {"lower-case, no reason", "http/1.1 200\r\n\r\nb", 0, 200, "b"},
      {"cut at NUL", std::string("HTTP/1.0 200 OK\r\n\r\nab\0cd", 24), 0, 200, "ab"},
      {"redirect", "HTTP/1.0 301 Moved\r\nLocation: http://x/\r\n\r\n", 12153, 301, ""},
      {"no space", "HTTP/1.0_200_OK\r\n\r\nbody", 12153, 500, ""},
      {"space only in a header", "HTTP/1.0\r\nServer: a b\r\n\r\nbody", 12153, 500, ""},
      {"not HTTP", "HTTX/1.0 200 OK\r\n\r\nbody", 12153, 200, ""},
      {"no header end", "HTTP/1.0 200 OK\r\nbody", 12153, 200, ""},
      {"empty", "", 12153, 500, ""},
      {"Content-Length met", "HTTP/1.0 200 OK\r\ncontent-length: 4\r\n\r\nbodyEXTRA", 0, 200, "body"},
      {"Content-Length short", "HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nbody", 10054, 200, ""},
      {"Content-Length unreadable", "HTTP/1.0 200 OK\r\nContent-Length: 4x\r\n\r\nbody", 12153, 200, ""},
      {"Content-Length twice, different", "HTTP/1.0 200 OK\r\nContent-Length: 4\r\nContent-Length: 3\r\n\r\nbody",
       12153, 200, ""},
  };
  for (const ResponseCase& c : cases) {
    cw::HttpReply reply;
    EXPECT_EQ(cw::ParseHttpResponse(c.response, reply), c.result) << c.what;
    EXPECT_EQ(reply.status, c.status) << c.what;
    EXPECT_EQ(reply.body, c.body) << c.what;
  }
}

TEST(TlsSummary, NamesByProtocolBitAndAlgorithm) {
  struct Case {
    os::TlsConnectionInfo info;
    const char* text;
  };
  const Case cases[] = {
      {{0x800, 0x660E, 128, 0x800C, 256, 0xAE06, 256}, "Security TLS1.2, cipher AES128, hash SHA256, keyxchg ECDH256"},
      {{0x2000, 0x6610, 256, 0x800D, 384, 0xAE06, 253}, "Security 0x2000, cipher AES256, hash SHA384, keyxchg ECDH253"},
      {{0x40, 0x6801, 128, 0x8003, 128, 0xA400, 2048}, "Security TLS1.0, cipher RC4128, hash MD5128, keyxchg RSA2048"},
      {{0x400, os::kAlgChaCha20, 256, 0x8004, 160, 0xAA02, 2048},
       "Security TLS1.2, cipher CHACHA20256, hash SHA160, keyxchg DHE2048"},
      {{0, 0x1234, 1, 0x6610, 2, 0x660E, 3}, "Security None, cipher 0x1234-1, hash 0x6610-2, keyxchg 0x660e-3"},
  };
  for (const Case& c : cases) EXPECT_EQ(cw::TlsConnectionSummary(c.info), c.text);
}

// A one-connection server on 127.0.0.1 that reads the request, then sends its script piece by
// piece (with a pause after each) and closes.
class ScriptedServer {
 public:
  struct Piece {
    std::string bytes;
    std::chrono::milliseconds pause{0};
  };

  explicit ScriptedServer(std::vector<Piece> script) : script_(std::move(script)) {
    os::SocketAddress local;
    EXPECT_EQ(os::ParseNumericAddress("127.0.0.1", os::kFamilyIPv4, local), 0u);
    EXPECT_EQ(os::Socket::Create(os::kFamilyIPv4, true, listener_), 0u);
    EXPECT_EQ(listener_.Bind(local), 0u);
    EXPECT_EQ(listener_.Listen(1), 0u);
    EXPECT_EQ(listener_.LocalAddress(local), 0u);
    port_ = local.port();
    thread_ = std::thread([this] { Serve(); });
  }
  ~ScriptedServer() { thread_.join(); }

  std::string Url(const char* path = "leap-seconds.list") const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + path;
  }
  const std::string& Request() const { return request_; }

 private:
  void Serve() {
    os::Socket peer;
    if (listener_.Accept(peer) != 0) return;
    peer.SetReceiveTimeout(5000);
    char buffer[4096];
    while (request_.find("\r\n\r\n") == std::string::npos) {
      size_t got = 0;
      if (peer.Receive(buffer, sizeof buffer, got) != 0 || got == 0) return;
      request_.append(buffer, got);
    }
    for (const Piece& piece : script_) {
      size_t sent = 0;
      if (!piece.bytes.empty() && peer.Send(piece.bytes.data(), piece.bytes.size(), sent) != 0) return;
      std::this_thread::sleep_for(piece.pause);
    }
  }

  std::vector<Piece> script_;
  os::Socket listener_;
  uint16_t port_ = 0;
  std::string request_;
  std::thread thread_;
};

std::string Response(size_t totalSize) {
  std::string head = "HTTP/1.0 200 OK\r\n\r\n";
  return head + std::string(totalSize - head.size(), 'x');
}

struct FetchOutcome {
  uint32_t status;
  std::string body;
  std::string printed;
};

FetchOutcome Fetch(const std::string& url, std::chrono::milliseconds budget = 10s) {
  FetchOutcome out;
  testing::internal::CaptureStdout();
  out.status = cw::HttpFetch(url, budget, out.body);
  fflush(stdout);
  out.printed = testing::internal::GetCapturedStdout();
  return out;
}

TEST(HttpFetch, SizeLimitAndRequest) {
  {
    ScriptedServer server({{Response(65535)}});
    FetchOutcome out = Fetch(server.Url());
    EXPECT_EQ(out.status, 0u);
    EXPECT_EQ(out.body.size(), 65535u - 19u);
    EXPECT_EQ(out.printed, "Fetching from http://127.0.0.1:" + server.Url().substr(17) + "\n\n");
    EXPECT_NE(server.Request().find("Host: 127.0.0.1:"), std::string::npos) << server.Request();
  }
  {
    ScriptedServer server({{Response(65535)}, {"y"}});
    FetchOutcome out = Fetch(server.Url());
    EXPECT_EQ(out.status, 1743u);
    EXPECT_EQ(out.body, "");
    EXPECT_NE(out.printed.find("Error 1743: file contents larger than 65535\n"), std::string::npos) << out.printed;
  }
}

TEST(HttpFetch, FailuresEndWithTheirMessages) {
  struct Case {
    const char* what;
    std::vector<ScriptedServer::Piece> script;
    uint32_t status;
    const char* message;
  };
  const Case cases[] = {
      {"redirect", {{"HTTP/1.0 301 Moved Permanently\r\nLocation: http://elsewhere/\r\n\r\n"}}, 12153,
       "Error 12153: unexpected reply from server: HTTP response code 301\n"},
      {"no space", {{"HTTP/1.0\r\n\r\nbody"}}, 12153, "Error 12153: unexpected reply from server: HTTP response code 500\n"},
      {"cut short", {{"HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\npart"}}, 10054,
       "Error 10054: recv failed unexpectedly\n"},
  };
  for (const Case& c : cases) {
    ScriptedServer server(c.script);
    FetchOutcome out = Fetch(server.Url());
    EXPECT_EQ(out.status, c.status) << c.what;
    EXPECT_NE(out.printed.find(c.message), std::string::npos) << c.what << ": " << out.printed;
  }
}

TEST(HttpFetch, TricklingServerMeetsTheDeadline) {
  std::vector<ScriptedServer::Piece> trickle{{"HTTP/1.0 200 OK\r\n\r\n", 200ms}};
  for (int i = 0; i < 40; ++i) trickle.push_back({"x", 200ms});  // 8 s in all
  ScriptedServer server(trickle);
  auto start = std::chrono::steady_clock::now();
  FetchOutcome out = Fetch(server.Url(), 2s);
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(out.status, 10060u);
  EXPECT_NE(out.printed.find("Error 10060: recv failed unexpectedly\n"), std::string::npos) << out.printed;
  EXPECT_LT(took, 6s);  // the fetch ended at its deadline, not when the server stopped
}

TEST(HttpFetch, BadUrlPrintsNothing) {
  FetchOutcome out = Fetch("ftp://127.0.0.1/leap-seconds.list");
  EXPECT_EQ(out.status, 12005u);
  EXPECT_EQ(out.printed, "");
}

}  // namespace
