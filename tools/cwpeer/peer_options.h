#pragma once
// cwpeer's command line: where it listens and how it behaves.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "cwpeer/peer_ntp.h"
#include "cwpeer/peer_protocol.h"
#include "cwpeer/peer_scan.h"

namespace cwpeer {

struct NodeSpec {
  std::string address;
  int64_t offset = 0;  // 100-ns units
};

struct Options {
  std::vector<std::string> addresses;  // listen addresses; empty means 127.0.0.1 and ::1
  uint16_t port = 9909;
  bool udp = true;
  bool tcp = true;
  Identity identity;
  Behaviour behaviour;
  bool silent = false;
  bool tcpClose = false;
  unsigned repeat = 1;
  bool interleave = false;
  std::vector<NodeSpec> nodes;
  ScanBehaviour scan;
  std::vector<std::string> joins;  // multicast groups, "GROUP" or "GROUP%interface"
  // --stats-reply SELECTOR=FILE and --publish-section NAME=FILE, read at start and on SIGHUP.
  std::vector<std::pair<uint32_t, std::string>> statsReplyFiles;
  std::vector<std::pair<std::string, std::string>> publishedSections;
  std::string readyFile;
  bool log = false;
  bool syncStatus = false;  // --sync-status: the status objects instead of the network
  bool help = false;
  // --ntp: also answer NTP client requests on UDP 123 of every address.
  bool ntp = false;
  NtpBehaviour ntpBehaviour;
};

// Fills `out` from the arguments (argv[0] is skipped). Returns an empty text on success, else
// what was wrong.
std::string ParseOptions(int argc, const char* const* argv, Options& out);
const char* UsageText();

// "1234-ABCD", "0x1234ABCD" or decimal; false when it is none of them.
bool ParseSerial(const std::string& text, uint32_t& out);
// "PROTO,ADDR[,STRATUM]" with a numeric IPv4 or IPv6 address; the port is the protocol's own.
bool ParseAuditSource(const std::string& text, AuditSourceSpec& out);
// Milliseconds with an optional fraction and sign ("-2.5") -> 100-ns units.
bool ParseMilliseconds(const std::string& text, int64_t& out);

}  // namespace cwpeer
