/*
 * Splits a URL into the parts of one HTTP/1.0 GET and builds its request text. SplitUrl strips the
 * scheme and checks the rest. It splits host, port and path at the first '/' and ':'. It fills
 * `out` only once every check has passed, so a failure leaves it empty.
 */
#include "host/http_url.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "common/print.h"
#include "common/text_compare.h"
#include "host/host_status.h"

namespace cw {

namespace {

// Printable ASCII without the space: what a request line can carry unchanged.
bool AllVisible(std::string_view s) {
  for (char c : s) {
    auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b >= 0x7F) return false;
  }
  return true;
}

bool ValidHostName(std::string_view host) {
  // Only letters, digits, '-', '.' and '_' pass, which also refuses '@' and '['.
  if (host.empty() || host.size() > 255) return false;
  for (char c : host) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '.' || c == '_';
    if (!ok) return false;
  }
  return true;
}

bool ValidPort(std::string_view port) {
  // Five digits at most, so value stays below 100000 before the range check.
  if (port.empty() || port.size() > 5) return false;
  uint32_t value = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  return value >= 1 && value <= 65535;
}

}  // namespace

uint32_t SplitUrl(std::string_view url, HttpUrl& out) {
  out = HttpUrl{};
  if (url.empty()) url = kDefaultLeapListUrl;
  HttpUrl parsed;
  if (StartsWithNoCase(url, "https://")) {
    parsed.tls = true;
    url.remove_prefix(8);
  } else if (StartsWithNoCase(url, "http://")) {
    url.remove_prefix(7);
  } else {
    return status::kBadUrl;
  }
  // The length and character checks apply to the text after "://".
  if (url.size() > kMaxUrlText || !AllVisible(url)) return status::kBadUrl;
  size_t slash = url.find('/');
  if (slash == std::string_view::npos) return status::kBadUrl;
  std::string_view authority = url.substr(0, slash);
  std::string_view defaultPort = parsed.tls ? "443" : "80";
  std::string_view host = authority;
  std::string_view port = defaultPort;
  // Example: "example.org:8443" gives host "example.org" and port "8443".
  if (size_t colon = authority.find(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
    if (!ValidPort(port)) return status::kBadUrl;
  }
  if (!ValidHostName(host)) return status::kBadUrl;  // also refuses "user@" and "[v6]"
  parsed.host = std::string(host);
  parsed.port = std::string(port);
  parsed.path = std::string(url.substr(slash + 1));
  parsed.shown = std::string(url);
  parsed.hostHeader = parsed.host;
  if (port != defaultPort) parsed.hostHeader += ":" + parsed.port;
  out = std::move(parsed);
  return 0;
}

std::string HttpRequestText(const HttpUrl& url) {
  return Format("GET /%s HTTP/1.0\r\nHost: %s\r\nUser-Agent: Chronwell\r\nConnection: close\r\n\r\n",
                url.path.c_str(), url.hostHeader.c_str());
}

}  // namespace cw
