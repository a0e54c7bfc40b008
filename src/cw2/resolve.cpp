/*
 * Turns user text into socket addresses. ResolveAddress tries a numeric IPv4, then IPv6 address.
 * Failing both, it looks up text made only of host-name characters, in IPv4 before IPv6 as the
 * machine's families allow, and otherwise returns an empty address. ResolveForDirectedRequest
 * looks a name up with a port for sending, with the family taken from the caller's requirement or
 * from what is available.
 */
#include <algorithm>

#include "common/win_status.h"
#include "cw2/local_addresses.h"
#include "cw2/targets.h"
#include "os/resolver.h"

namespace cw {

bool LooksLikeHostName(const std::string& text) {
  // An empty string passes, since all_of over nothing is true; ':' and '%' let IPv6 text with a
  // scope through.
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == ':' || c == '%';
  });
}

namespace {

bool FirstOfFamily(const std::string& name, uint16_t family, os::SocketAddress& out) {
  std::vector<os::SocketAddress> found;
  if (os::LookupName(name, family, false, 0, found) != 0) return false;
  for (const auto& a : found) {
    if ((family == os::kFamilyIPv4 && a.isIPv4()) || (family == os::kFamilyIPv6 && a.isIPv6())) {
      out = a;
      // The port is cleared, so the returned address carries none.
      out.setPort(0);
      return true;
    }
  }
  return false;
}

bool OfFamily(const os::SocketAddress& a, uint16_t family) {
  return family == os::kFamilyIPv4 ? a.isIPv4() : family == os::kFamilyIPv6 ? a.isIPv6() : !a.empty();
}

}  // namespace

NetAvailability CurrentNetAvailability() {
  const LocalAddressCache& c = LocalAddresses();
  return {c.ipv4Available, c.ipv6Available};
}

os::SocketAddress ResolveAddress(const std::string& text) { return ResolveAddress(text, CurrentNetAvailability()); }

os::SocketAddress ResolveAddress(const std::string& text, NetAvailability net) {
  os::SocketAddress out;
  if (text.empty()) return out;
  if (os::ParseNumericAddress(text, os::kFamilyIPv4, out) == 0) return out;
  if (os::ParseNumericAddress(text, os::kFamilyIPv6, out) == 0) return out;
  out = {};
  if (!LooksLikeHostName(text)) return out;
  if (net.ipv4 && FirstOfFamily(text, os::kFamilyIPv4, out)) return out;
  if (net.ipv6 && FirstOfFamily(text, os::kFamilyIPv6, out)) return out;
  return {};
}

uint32_t ResolveForDirectedRequest(const std::string& name, uint16_t port, bool tcp, uint16_t requiredFamily,
                                   std::vector<os::SocketAddress>& candidates) {
  return ResolveForDirectedRequest(name, port, tcp, requiredFamily, CurrentNetAvailability(), candidates);
}

uint32_t ResolveForDirectedRequest(const std::string& name, uint16_t port, bool tcp, uint16_t requiredFamily,
                                   NetAvailability net, std::vector<os::SocketAddress>& candidates) {
  candidates.clear();
  // Example: with no required family, IPv4 is looked up whenever it is available, IPv6 only when
  // it alone is, and unspecified when neither is.
  uint16_t family = requiredFamily ? requiredFamily
                    : net.ipv4     ? os::kFamilyIPv4
                    : net.ipv6     ? os::kFamilyIPv6
                                   : os::kFamilyUnspecified;
  std::vector<os::SocketAddress> found;
  uint32_t st = os::LookupName(name, family, tcp, port, found);
  // Only an unconstrained IPv4 lookup falls back to IPv6, and only when IPv6 is available; a
  // required family gets a single attempt.
  if (st != 0 && requiredFamily == 0 && family == os::kFamilyIPv4 && net.ipv6)
    st = os::LookupName(name, os::kFamilyIPv6, tcp, port, found);
  if (st != 0) return st;
  for (auto a : found) {
    if (requiredFamily && !OfFamily(a, requiredFamily)) continue;
    if (a.isIPv6()) a.setFamily(os::kFamilyIPv6);
    candidates.push_back(a);
  }
  // A lookup that succeeded but held no address of the required family still fails, with
  // host-not-found.
  return candidates.empty() ? status::kWsaHostNotFound : status::kSuccess;
}

}  // namespace cw
