#pragma once
// The one form of URL the HTTP client takes: "http://host[:port]/path" or
// "https://host[:port]/path", scheme case-insensitive. Anything that could make the request say
// something other than what the URL shows is refused with 12005: another scheme, no '/' after
// the host, user information ("user:password@"), an empty or odd host, a bad port, control
// characters, spaces or bytes above 0x7E, and text longer than 2083 characters after "://".
#include <cstdint>
#include <string>
#include <string_view>

namespace cw {

// The published leap-seconds list, fetched over verified HTTPS when no URL is given.
inline constexpr char kDefaultLeapListUrl[] = "https://data.iana.org/time-zones/tzdb/leap-seconds.list";
inline constexpr size_t kMaxUrlText = 2083;

struct HttpUrl {
  bool tls = false;
  std::string host;
  std::string port;     // digits; "443" or "80" when the URL gives none
  std::string path;     // after the '/' that ends the host, without that '/'
  std::string shown;    // the URL after "://", as "Fetching from" shows it
  std::string hostHeader;  // the host, with ":port" when the port is not the scheme's own
};

// 0 or 12005.
uint32_t SplitUrl(std::string_view url, HttpUrl& out);

// The request text for one GET of the URL.
std::string HttpRequestText(const HttpUrl& url);

}  // namespace cw
