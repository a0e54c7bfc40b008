/*
 * Maps protocol numbers to the long and short names used in messages. Indexes 0 to 20 read
 * kProtocols, and the few values outside the table get fixed words.
 */
#include <iterator>

#include "cw2/catalogue.h"

namespace cw {

namespace {

struct ProtocolNames {
  const char* longName;
  const char* shortName;
};

// Indexed by TimeProtocolId 0..20.
constexpr ProtocolNames kProtocols[] = {
    {"Chronwell II UDP", "CW2-UDP"},
    {"NTP", "NTP"},
    {"Chronwell I", "CW1"},
    {"Lan Manager (NetBIOS)", "LANMan"},
    {"TIME/ITP (RFC 868) UDP", "TIME-UDP"},
    {"TIME/ITP (RFC 868) TCP", "TIME-TCP"},
    {"Chronwell over HTTP", "CW2-HTTP"},
    {"Chronwell II TCP", "CW2-TCP"},
    {"Daytime (RFC 867) UDP", "Daytime-UDP"},
    {"Daytime (RFC 867) TCP", "Daytime-TCP"},
    {"Chronwell II Client UDP", "CW2-Client-UDP"},
    {"Chronwell II Client TCP", "CW2-Client-TCP"},
    {"ICMP Timestamp", "ICMP"},
    {"Chronwell II Status Monitor UDP", "CW2-Status-UDP"},
    {"Chronwell II Status Monitor TCP", "CW2-Status-TCP"},
    {"Chronwell II Audit UDP", "CW2-Audit-UDP"},
    {"Chronwell II Audit TCP", "CW2-Audit-TCP"},
    {"PTP", "PTP"},
    {"PTP", "PTP"},
    {"PTP", "PTP"},
    {"HyperV", "HyperV"},
};
// Taken from the table's size, so a new row extends both lookups.
constexpr int kProtocolCount = static_cast<int>(std::size(kProtocols));

constexpr uint8_t kShortAny = 255;
constexpr uint8_t kShortMixed = 253;

}  // namespace

// Signed ids: -2 gives "N/A", -1 gives "selected protocol", and any other value outside the table
// gives "specified protocol".
const char* TimeProtocolLongName(int8_t protocol) {
  if (protocol >= 0 && protocol < kProtocolCount) return kProtocols[protocol].longName;
  if (protocol == -2) return "N/A";
  if (protocol == -1) return "selected protocol";
  return "specified protocol";
}

// With mixed set, 255 becomes 253 first, so it prints "mixed" instead of "any". Other values
// outside the table that are neither 253 nor 255 give an empty string.
const char* TimeProtocolShortName(uint8_t protocol, bool mixed) {
  if (protocol == kShortAny && mixed) protocol = kShortMixed;
  if (protocol < kProtocolCount) return kProtocols[protocol].shortName;
  if (protocol == kShortAny) return "any";
  if (protocol == kShortMixed) return "mixed";
  return "";
}

}  // namespace cw
