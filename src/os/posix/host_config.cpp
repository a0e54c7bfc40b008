/*
 * Parses name-server lists, dhclient lease files and lease times taken from host files, treating
 * the text as outside input: lines are cut, strings cut to 64 characters, lists capped at 16
 * servers or 4096 leases, and anything that does not parse is skipped. Every parser splits text
 * with SplitLines and SplitWords; Unquote cleans words, and lease times pass through Fields,
 * Number and DaysFromCivil.
 */
#include "os/posix/host_config.h"

#include <charconv>

#include "os/posix/host_files.h"

namespace os::posix {

namespace {

constexpr size_t kMaxServers = 16;
constexpr size_t kMaxLeases = 4096;

template <typename T>
bool Number(std::string_view text, T& out) {
  // Accepts only when from_chars takes the whole text: "12x", an empty text or a value outside T's
  // range all fail.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc{} && end == text.data() + text.size();
}

std::string_view Unquote(std::string_view word) {
  while (!word.empty() && (word.back() == ';' || word.back() == '"')) word.remove_suffix(1);
  while (!word.empty() && word.front() == '"') word.remove_prefix(1);
  return word;
}

// Days from 1970-01-01 to a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  // Counting years from March puts the leap day last; year 1970, month 1, day 1 gives y 1969, era
  // 4, yoe 369, doy 306, doe 135080, and 4*146097 + 135080 - 719468 = 0.
  y -= m <= 2 ? 1 : 0;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Needs exactly count numbers, the last running to the text's end: "1/2" fails for three fields,
// and "1/2/3/4" fails because its last field is "3/4".
bool Fields(std::string_view text, char separator, int64_t* out, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    size_t end = i + 1 < count ? text.find(separator) : text.size();
    if (end == std::string_view::npos || !Number(text.substr(0, end), out[i])) return false;
    text = i + 1 < count ? text.substr(end + 1) : std::string_view{};
  }
  return true;
}

}  // namespace

std::vector<std::string> ParseResolvConf(std::string_view text) {
  std::vector<std::string> servers;
  for (std::string_view line : SplitLines(text, 1024)) {
    std::vector<std::string_view> words = SplitWords(line);
    // Keeps the first 16 nameserver lines; words after the address are ignored.
    if (words.size() >= 2 && words[0] == "nameserver" && servers.size() < kMaxServers) {
      servers.emplace_back(words[1].substr(0, 64));
    }
  }
  return servers;
}

std::vector<std::string> ParseResolvedLinkServers(std::string_view text) {
  std::vector<std::string> servers;
  for (std::string_view line : SplitLines(text, 4096)) {
    std::string_view value;
    if (line.substr(0, 8) == "SERVERS=") value = line.substr(8);
    else if (line.substr(0, 4) == "DNS=") value = line.substr(4);
    else continue;
    // Every word after the key is a server, all counted against one cap of 16.
    for (std::string_view word : SplitWords(value)) {
      if (servers.size() < kMaxServers) servers.emplace_back(word.substr(0, 64));
    }
  }
  return servers;
}

bool ParseLeaseTime(std::string_view date, std::string_view time, int64_t& out) {
  int64_t d[3], t[3];
  if (!Fields(date, '/', d, 3) || !Fields(time, ':', t, 3)) return false;
  if (d[0] < 1970 || d[0] > 9999 || d[1] < 1 || d[1] > 12 || d[2] < 1 || d[2] > 31) return false;
  // Seconds may reach 60 so that a leap second passes; the day is only checked against 31, and the
  // arithmetic carries a day past the month's end into the next month.
  if (t[0] < 0 || t[0] > 23 || t[1] < 0 || t[1] > 59 || t[2] < 0 || t[2] > 60) return false;
  // Example: a time of 1:02:03 adds 3600 + 120 + 3 = 3723 seconds to the day's start.
  out = DaysFromCivil(d[0], d[1], d[2]) * 86400 + t[0] * 3600 + t[1] * 60 + t[2];
  return true;
}

std::vector<DhcpLease> ParseDhclientLeases(std::string_view text) {
  std::vector<DhcpLease> leases;
  bool inside = false;
  DhcpLease lease;
  for (std::string_view line : SplitLines(text, 1024, 1u << 20)) {
    std::vector<std::string_view> w = SplitWords(line);
    if (w.empty()) continue;
    if (!inside) {
      // A lease6 line leaves inside false, so its lines, nested braces included, are passed over
      // until the next lease line.
      if (w[0] == "lease" || w[0] == "lease6") {
        inside = w[0] == "lease";  // DHCPv6 leases carry no IPv4 server
        lease = DhcpLease{};
      }
      continue;
    }
    // The first line that starts with "}" ends the block; leases beyond 4096 are parsed but not
    // kept.
    if (w[0] == "}") {
      inside = false;
      if (leases.size() < kMaxLeases) leases.push_back(lease);
      continue;
    }
    if (w[0] == "interface" && w.size() >= 2) lease.interface = Unquote(w[1]).substr(0, 64);
    else if (w[0] == "fixed-address" && w.size() >= 2) lease.address = Unquote(w[1]).substr(0, 64);
    else if (w[0] == "option" && w.size() >= 3 && w[1] == "dhcp-server-identifier") {
      lease.server = Unquote(w[2]).substr(0, 64);
    } else if (w[0] == "option" && w.size() >= 3 && w[1] == "dhcp-lease-time") {
      int64_t seconds = 0;
      if (Number(Unquote(w[2]), seconds) && seconds >= 0) lease.leaseSeconds = seconds;
    } else if (w[0] == "expire" && w.size() >= 2) {
      // The dated form is "expire <weekday> <date> <time>;", so date and time are words 2 and 3;
      // "epoch" instead takes a plain count of seconds.
      if (Unquote(w[1]) == "never") {
        lease.infinite = true;
      } else if (w[1] == "epoch" && w.size() >= 3) {
        int64_t seconds = 0;
        if (Number(Unquote(w[2]), seconds) && seconds >= 0) lease.expires = seconds;
      } else if (w.size() >= 4) {
        int64_t seconds = 0;
        if (ParseLeaseTime(w[2], Unquote(w[3]), seconds)) lease.expires = seconds;
      }
    }
  }
  return leases;
}

// Tracks brace depth over lines: a lease6 line at depth 0 opens a lease, interface and ia-na count
// only at depth 1 (not in nested blocks), and the lease ends on the line that brings depth back to
// 0.
bool HasDhcpv6AddressLease(std::string_view text, std::string_view interface) {
  int depth = 0;
  bool inLease = false, forInterface = false, address = false;
  for (std::string_view line : SplitLines(text, 1024, 1u << 20)) {
    std::vector<std::string_view> w = SplitWords(line);
    if (depth == 0 && !w.empty() && w[0] == "lease6") {
      inLease = true;
      forInterface = address = false;
    } else if (inLease && depth == 1 && w.size() >= 2 && w[0] == "interface") {
      forInterface = Unquote(w[1]) == interface;
    } else if (inLease && depth == 1 && !w.empty() && w[0] == "ia-na") {
      address = true;
    }
    // Depth changes after the keyword checks, so a line is judged by its depth at the start; an
    // unmatched "}" never drives depth below 0.
    for (char c : line) {
      if (c == '{') ++depth;
      if (c == '}' && depth > 0) --depth;
    }
    if (inLease && depth == 0 && line.find('}') != std::string_view::npos) {
      if (forInterface && address) return true;
      // A lease lacking the interface match or an ia-na is dropped, and scanning goes on to the
      // next one.
      inLease = false;
    }
  }
  return false;
}

}  // namespace os::posix
