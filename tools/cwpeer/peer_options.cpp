/*
 * Turns the cwpeer command line into an Options value and holds the usage text. ParseOptions walks
 * argv once, splitting "--opt=value" forms, and sends each option to a branch that validates it
 * and stores it into a local Options. The first failure returns its message and leaves out
 * untouched; out is assigned only after every argument has passed. Fetch options go to
 * ParseFetchOption through the same need lambda. The small parsers for counts, hex identifiers,
 * serials, milliseconds and audit sources are shared by several branches.
 */
#include "cwpeer/peer_options.h"

#include <arpa/inet.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace cwpeer {
namespace {

// Base 0 accepts decimal, 0x hex or leading-zero octal. Signs, trailing characters, range errors
// and values above max fail: "010" gives 8, and "0x100" fails with a max of 255.
bool ParseUnsigned(const std::string& text, uint64_t max, uint64_t& out) {
  if (text.empty() || text[0] == '-' || text[0] == '+') return false;
  errno = 0;
  char* end = nullptr;
  unsigned long long v = std::strtoull(text.c_str(), &end, 0);
  if (errno || *end || v > max) return false;
  out = v;
  return true;
}

// Exactly eight hex digits, stored most significant byte first: "0A0B0C0D" gives 0A 0B 0C 0D.
// Eight digits always fit the unsigned long that strtoul returns.
bool ParseHex4(const std::string& text, std::array<uint8_t, 4>& out) {
  if (text.size() != 8) return false;
  for (char ch : text) {
    if (!std::isxdigit(static_cast<unsigned char>(ch))) return false;
  }
  const auto v = static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 16));
  for (size_t i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
  return true;
}

}  // namespace

// Parses PROTO,ADDR[,STRATUM], where the protocol and stratum are each 0..255 and the stratum
// defaults to 0. The address buffer takes a family code in byte 0, the port big-endian in bytes 2
// and 3, and the address at offset 4 for IPv4 or offset 8 for IPv6.
bool ParseAuditSource(const std::string& text, AuditSourceSpec& out) {
  const size_t first = text.find(',');
  if (first == std::string::npos) return false;
  const size_t second = text.find(',', first + 1);
  uint64_t protocol = 0, stratum = 0;
  if (!ParseUnsigned(text.substr(0, first), 255, protocol)) return false;
  const std::string address = text.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
  // A trailing comma with nothing after it fails, because ParseUnsigned refuses empty text.
  if (second != std::string::npos && !ParseUnsigned(text.substr(second + 1), 255, stratum)) return false;
  AuditSourceSpec s;
  s.protocol = static_cast<uint8_t>(protocol);
  s.stratum = static_cast<uint8_t>(stratum);
  // The protocol's own port: NTP 123, everything else the CW2 port.
  const uint16_t port = protocol == 1 ? 123 : 9909;
  s.address[2] = static_cast<uint8_t>(port >> 8);
  s.address[3] = static_cast<uint8_t>(port);
  // IPv4 is tried first, and IPv6 only when that fails; text that is neither rejects the whole
  // entry.
  if (inet_pton(AF_INET, address.c_str(), s.address.data() + 4) == 1) {
    s.address[0] = 2;
  } else if (inet_pton(AF_INET6, address.c_str(), s.address.data() + 8) == 1) {
    s.address[0] = 23;
  } else {
    return false;
  }
  out = s;
  return true;
}

// Two forms are accepted. "1234-ABCD" (nine characters, dash at index 4) joins its eight hex
// digits into 0x1234ABCD. Anything else must be a number up to 32 bits in ParseUnsigned's bases.
bool ParseSerial(const std::string& text, uint32_t& out) {
  if (text.size() == 9 && text[4] == '-') {
    std::string hex = text.substr(0, 4) + text.substr(5);
    for (char ch : hex) {
      if (!std::isxdigit(static_cast<unsigned char>(ch))) return false;
    }
    out = static_cast<uint32_t>(std::strtoul(hex.c_str(), nullptr, 16));
    return true;
  }
  uint64_t v = 0;
  if (!ParseUnsigned(text, 0xFFFFFFFFull, v)) return false;
  out = static_cast<uint32_t>(v);
  return true;
}

// The result is in 100-ns units, rounded: "1.5" gives 15000, and "-0.00004" rounds to 0. strtod
// accepts "inf" and "nan", which the isfinite test turns away.
bool ParseMilliseconds(const std::string& text, int64_t& out) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  double ms = std::strtod(text.c_str(), &end);
  // About 29000 years either way still fits 100-ns units in 63 bits.
  if (errno || *end || !std::isfinite(ms) || std::fabs(ms) > 9e14) return false;
  out = std::llround(ms * 10000.0);
  return true;
}

// Built once on the first call as a function-local static, so the returned pointer stays valid for
// the rest of the run. The fetch text is spliced in between the NTP and block-list sections.
const char* UsageText() {
  static const std::string text = std::string(
      "Usage: cwpeer [options]\n"
      "A simulated Chronwell II time service answering CW2 on UDP and TCP.\n"
      "\n"
      "Where it listens:\n"
      "  --address ADDR      listen address (repeatable; default 127.0.0.1 and ::1);\n"
      "                      0.0.0.0 and :: take broadcasts and multicasts as well\n"
      "  --port N            port (default 9909)\n"
      "  --udp-only          no TCP listener\n"
      "  --tcp-only          no UDP socket\n"
      "  --join GROUP[%IF]   join a multicast group, on interface IF (repeatable)\n"
      "  --node ADDR[,MS]    a virtual node answering from its own address ADDR with its own\n"
      "                      clock offset MS (repeatable); requests that reach a listen\n"
      "                      address are answered by every node of the same family\n"
      "\n"
      "What it says:\n"
      "  --offset MS         clock offset in milliseconds (fractions allowed, may be negative)\n"
      "  --role N            machine role (1 master, 2 slave, 3 independent server, ...;\n"
      "                      default 3)\n"
      "  --serial S          serial number, \"1234-ABCD\", 0x1234ABCD or decimal\n"
      "  --version TEXT      version text (default 5.2.b.20240101)\n"
      "  --version-number N  version as a number of version and date (default 5220240101)\n"
      "  --name TEXT         machine name (default CWPEER; nodes add -1, -2, ...)\n"
      "  --stats FORM        statistics record: extended (default; per-transport counters)\n"
      "                      or basic (the shorter record of older services)\n"
      "  --audit-version V   audit record: P (default; 624 bytes) or a legacy version 0..36\n"
      "                      (302 bytes; 36 carries per-source deltas)\n"
      "  --zone NAME         time zone claimed: utc (default), eastern, berlin\n"
      "  --new-serial S      the serial a Change Serial Number request (205) gives the service\n"
      "  --read-only, --password  CWLinux protection bits 25 and 24 of the audit record's word 616\n"
      "  --mangle-header TYPE  replies to TYPE carry a request id that is not the request's\n"
      "  --platform windows|cwlinux|linux  the node kind in audit records (default cwlinux)\n"
      "  --truncate TYPE=N   cut replies of message type TYPE to N bytes\n"
      "  --status N          answer every request with the 4-byte status N\n"
      "  --status TYPE=N     answer requests of message type TYPE with the 4-byte status N\n"
      "  --clock-unset       the Filetime reply's time is 0 (clock never set)\n"
      "  --audit-source ADDR a time source the audit record names: an IPv4 or an IPv6\n"
      "                      address (default 127.0.0.1 and ::1, so nothing leads off the machine)\n"
      "  --wrong-audit-id    echo a request id in audit records that is not the request's\n"
      "  --no-auth-check     accept authenticated requests without checking their digest\n"
      "  --auth-status N     status sent when a digest does not hold (default 5)\n"
      "\n"
      "Sync requests (each identity queues one correction at a time; Stats shows it):\n"
      "  --sync-delay MS     from the request to the correction (default 1500)\n"
      "  --sync-outcome K    corrected (default), within (a check within limits) or failed\n"
      "  --sync-delta MS     last delta the correction reports (default 37)\n"
      "  --sync-source TEXT  last-time-set-from text it reports (default MASTERCLOCK)\n"
      "  --sync-protocol N   time protocol it reports (default 0, CW2 over UDP)\n"
      "  --sync-reply TEXT   answer to a Sync request (default ACK; \"\" sends an empty text;\n"
      "                      anything not beginning with ACK declines and queues nothing)\n"
      "\n"
      "Canned records (FILE is read at start and again on SIGHUP):\n"
      "  --stats-reply SELECTOR=FILE\n"
      "                      a Stats request whose payload after the serial begins with the\n"
      "                      u32 SELECTOR gets FILE's bytes as they are (repeatable)\n"
      "  --publish-section NAME=FILE\n"
      "                      a shared-memory section NAME (under CHRONWELL_SHM_PREFIX) holding\n"
      "                      FILE's bytes; removed at exit (repeatable)\n"
      "\n"
      "Time sources (the audit record and the Filetime reply):\n"
      "  --last-set-from TEXT  where the clock was last set from (default Averaged Time)\n"
      "  --audit-source PROTO,ADDR[,STRATUM]\n"
      "                      a source entry of the audit record (repeatable, up to 8); replaces\n"
      "                      the two built-in entries\n"
      "  --stratum N         effective stratum in the audit record (default 2)\n"
      "  --leap N            leap indicator 0..3 of the audit record and Filetime (default 0)\n"
      "\n"
      "NTP (--ntp answers NTP client requests on UDP 123 of every address):\n"
      "  --ntp-stratum N     stratum (default 1)\n"
      "  --ntp-refid HEX8    reference identifier (default 47505300, \"GPS\")\n"
      "  --ntp-leap N        leap bits 0..3 (default 0)\n"
      "  --ntp-mode N        mode 0..7 (default 4, server)\n"
      "  --ntp-size N        cut or pad the answer to N bytes (default 48)\n"
      "  --ntp-zero transmit|reference\n"
      "                      send that timestamp as zero\n"
      "  --ntp-reference-future S\n"
      "                      the reference time S seconds ahead (default a minute ago)\n"
      "  --ntp-wrong-origin  the originate field does not echo the request\n"
      "\n"
      ) + kFetchUsage + std::string(
      "Block list (a Stats request asking for the flooding-protection table):\n"
      "  --blocklist FILE    the table: lines of \"address hits banned extended\"\n"
      "  --blocklist-flags N bit 0 protection on, bit 1 auto-extend on (default 3)\n"
      "  --blocklist-total N, --blocklist-banned N, --blocklist-claim N\n"
      "                      the counts the reply states (default: the rows of FILE);\n"
      "                      the claim is the number of entries said to follow\n"
      "  --blocklist-version N  the table version (default 20190607)\n"
      "  --clear-reply HEX   the answer to a clear request (default 41434B, \"ACK\")\n"
      "\n"
      "Remote scan (199, authenticated; streamed over TCP):\n"
      "  --scan-records N    N synthetic machines at 127.0.x.y (default: one per --node)\n"
      "  --scan-machine ADDR a machine only the scan finds, named NAME-k (repeatable;\n"
      "                      used instead of the nodes)\n"
      "  --scan-count-claim N  the record count the header states\n"
      "  --scan-reset        refuse by resetting the connection\n"
      "  --scan-header-split the header in two pieces, 100 ms apart\n"
      "  --scan-close-after K  close after K records\n"
      "  --scan-drip MS      pause before each record\n"
      "  --category TEXT     the category in audit records (default Uncategorized)\n"
      "\n"
      "Misbehaving:\n"
      "  --silent            read requests, never answer\n"
      "  --tcp-close         accept TCP connections and close them at once\n"
      "  --repeat N          send every UDP reply N times in a row (default 1)\n"
      "  --interleave        with --repeat and nodes: send round by round, not node by node\n"
      "\n"
      "Status objects (instead of the network):\n"
      "  --sync-status       the sync-status section and events under CHRONWELL_SHM_PREFIX,\n"
      "                      driven from standard input, each line answered \"ok\":\n"
      "                      word OFFSET VALUE | set|reset EVENT | create EVENT manual|auto |\n"
      "                      remove EVENT | notify  (EVENT: notify, enabled, slave, master,\n"
      "                      status-change, offset-change); ends at end of input\n"
      "\n"
      "Running:\n"
      "  --ready-file PATH   write PATH once every socket is bound (\"ready\" is also printed)\n"
      "  --log               print one line per request received\n"
      "  --help              this text\n"
      "SIGTERM or SIGINT stops cwpeer cleanly (exit 0). Exit 2: bad arguments; 1: could not bind.\n");
  return text.c_str();
}

std::string ParseOptions(int argc, const char* const* argv, Options& out) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::string value;
    bool hasValue = false;
    // Only arguments starting with "--" are split, and only at the first '=': "--stats-reply=5=f"
    // gives arg "--stats-reply" and value "5=f". "-h" is never split.
    if (size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
      hasValue = true;
    }
    // Returns the inline value when there is one, even an empty one, which the branches that test
    // v.empty() refuse. Otherwise it consumes the next argv entry by advancing i, and it fails at
    // the end of argv.
    auto need = [&](std::string& v) -> bool {
      if (hasValue) {
        v = value;
        return true;
      }
      if (i + 1 >= argc) return false;
      v = argv[++i];
      return true;
    };
    // Boolean options refuse an inline value. "--log=1" fails this test, matches no other branch
    // and ends as an unknown option.
    auto flag = [&]() { return !hasValue; };
    std::string v;
    uint64_t n = 0;
    if (arg == "--help" || arg == "-h") {
      o.help = true;
    } else if (arg == "--address") {
      if (!need(v) || v.empty()) return "--address needs an address";
      o.addresses.push_back(v);
    } else if (arg == "--port") {
      // Port 0 is refused as well as anything above 65535.
      if (!need(v) || !ParseUnsigned(v, 65535, n) || n == 0) return "--port needs 1..65535";
      o.port = static_cast<uint16_t>(n);
    } else if (arg == "--udp-only" && flag()) {
      o.tcp = false;
    } else if (arg == "--tcp-only" && flag()) {
      o.udp = false;
    } else if (arg == "--join") {
      if (!need(v) || v.empty()) return "--join needs a group";
      o.joins.push_back(v);
    } else if (arg == "--node") {
      if (!need(v) || v.empty()) return "--node needs ADDR[,MS]";
      NodeSpec node;
      size_t comma = v.find(',');
      node.address = v.substr(0, comma);
      if (comma != std::string::npos && !ParseMilliseconds(v.substr(comma + 1), node.offset)) {
        return "--node offset must be milliseconds: " + v;
      }
      if (node.address.empty()) return "--node needs an address";
      o.nodes.push_back(node);
    } else if (arg == "--offset") {
      if (!need(v) || !ParseMilliseconds(v, o.identity.offset)) return "--offset needs milliseconds";
    } else if (arg == "--role") {
      if (!need(v) || !ParseUnsigned(v, 15, n)) return "--role needs 0..15";
      o.identity.role = static_cast<uint32_t>(n);
    } else if (arg == "--serial") {
      if (!need(v) || !ParseSerial(v, o.identity.serial)) return "--serial needs a serial number";
    } else if (arg == "--version") {
      if (!need(v)) return "--version needs a text";
      o.identity.version = v;
    } else if (arg == "--version-number") {
      if (!need(v) || !ParseUnsigned(v, UINT64_MAX, n)) return "--version-number needs a number";
      o.identity.versionNumber = n;
    } else if (arg == "--name") {
      if (!need(v) || v.empty()) return "--name needs a text";
      o.identity.name = v;
    } else if (arg == "--stats") {
      if (!need(v) || (v != "extended" && v != "basic")) return "--stats needs extended or basic";
      o.identity.statsForm = v == "extended" ? StatsForm::Extended : StatsForm::Basic;
    } else if (arg == "--audit-version") {
      if (!need(v)) return "--audit-version needs P or 0..36";
      // "P" and "80" both select version 80, and numbers 0..36 select a legacy version, so 37 to
      // 79 are refused.
      if (v == "P" || v == "80") {
        o.identity.auditVersion = 80;
      } else if (ParseUnsigned(v, 36, n)) {
        o.identity.auditVersion = static_cast<uint8_t>(n);
      } else {
        return "--audit-version needs P or 0..36";
      }
    } else if (arg == "--new-serial") {
      if (!need(v) || !ParseSerial(v, o.behaviour.newSerial)) return "--new-serial needs a serial number";
    } else if (arg == "--sync-status" && flag()) {
      o.syncStatus = true;
    } else if (arg == "--read-only" && flag()) {
      // Both protection flags OR into the same word, so giving both sets bits 25 and 24.
      o.identity.protectionBits |= 1u << 25;
    } else if (arg == "--password" && flag()) {
      o.identity.protectionBits |= 1u << 24;
    } else if (arg == "--mangle-header") {
      if (!need(v) || !ParseUnsigned(v, 255, n)) return "--mangle-header needs a message type";
      o.behaviour.mangleHeaderForType.insert(static_cast<uint8_t>(n));
    } else if (arg == "--platform") {
      if (!need(v) || (v != "windows" && v != "cwlinux" && v != "linux")) {
        return "--platform needs windows, cwlinux or linux";
      }
      // Both fields are assigned each time, so cwlinux clears both and the last --platform given
      // wins.
      o.identity.windows = v == "windows";
      o.identity.plainLinux = v == "linux";
    } else if (arg == "--truncate") {
      size_t eq = 0;
      uint64_t t = 0;
      // TYPE must be 0..255 and N at most kMaxPacket times 64. A later --truncate for the same
      // type replaces the earlier length.
      if (!need(v) || (eq = v.find('=')) == std::string::npos || !ParseUnsigned(v.substr(0, eq), 255, t) ||
          !ParseUnsigned(v.substr(eq + 1), kMaxPacket * 64, n)) {
        return "--truncate needs TYPE=N";
      }
      o.behaviour.truncateForType[static_cast<uint8_t>(t)] = static_cast<size_t>(n);
    } else if (arg == "--zone") {
      if (!need(v) || !FindZone(v)) return std::string("--zone needs one of: ") + ZoneNames();
      o.identity.zone = v;
    } else if (arg == "--status") {
      if (!need(v)) return "--status needs N or TYPE=N";
      size_t eq = v.find('=');
      // Without '=' the status applies to every request; TYPE=N sets it for one message type only.
      if (eq == std::string::npos) {
        if (!ParseUnsigned(v, 0xFFFFFFFFull, n)) return "--status needs a number";
        o.behaviour.statusForAll = static_cast<uint32_t>(n);
      } else {
        uint64_t t = 0;
        if (!ParseUnsigned(v.substr(0, eq), 255, t) ||
            !ParseUnsigned(v.substr(eq + 1), 0xFFFFFFFFull, n)) {
          return "--status TYPE=N needs a message type 0..255 and a number";
        }
        o.behaviour.statusForType[static_cast<uint8_t>(t)] = static_cast<uint32_t>(n);
      }
    } else if (arg == "--clock-unset" && flag()) {
      o.identity.clockUnset = true;
    } else if (arg == "--wrong-audit-id" && flag()) {
      o.behaviour.wrongAuditRequestId = true;
    } else if (arg == "--no-auth-check" && flag()) {
      o.behaviour.checkAuthentication = false;
    } else if (arg == "--auth-status") {
      if (!need(v) || !ParseUnsigned(v, 0xFFFFFFFFull, n)) return "--auth-status needs a number";
      o.behaviour.authenticationStatus = static_cast<uint32_t>(n);
    } else if (arg == "--sync-delay") {
      int64_t hns = 0;
      if (!need(v) || !ParseMilliseconds(v, hns) || hns < 0) return "--sync-delay needs milliseconds";
      // ParseMilliseconds yields 100-ns units, and dividing by 10000 truncates back to whole
      // milliseconds: "1.9" gives 1. Negative delays are refused.
      o.behaviour.sync.delayMs = hns / 10000;
    } else if (arg == "--sync-outcome") {
      if (!need(v)) return "--sync-outcome needs corrected, within or failed";
      if (v == "corrected") {
        o.behaviour.sync.outcome = SyncOutcome::Corrected;
      } else if (v == "within") {
        o.behaviour.sync.outcome = SyncOutcome::WithinLimits;
      } else if (v == "failed") {
        o.behaviour.sync.outcome = SyncOutcome::Failed;
      } else {
        return "--sync-outcome needs corrected, within or failed";
      }
    } else if (arg == "--sync-delta") {
      int64_t hns = 0;
      if (!need(v) || !ParseMilliseconds(v, hns)) return "--sync-delta needs milliseconds";
      // Unlike the delay, the delta may be negative, and the division truncates toward zero:
      // "-2.5" gives -2.
      o.behaviour.sync.deltaMs = hns / 10000;
    } else if (arg == "--sync-source") {
      if (!need(v)) return "--sync-source needs a text";
      o.behaviour.sync.source = v;
    } else if (arg == "--sync-protocol") {
      if (!need(v) || !ParseUnsigned(v, 255, n)) return "--sync-protocol needs 0..255";
      o.behaviour.sync.protocol = static_cast<uint8_t>(n);
    } else if (arg == "--sync-reply") {
      if (!need(v)) return "--sync-reply needs a text";
      o.behaviour.sync.reply = v;
    } else if (arg == "--stats-reply") {
      size_t eq = 0;
      // Needs a 32-bit selector and a non-empty file name after the '='. Only the path is stored
      // here, and repeated options append further entries.
      if (!need(v) || (eq = v.find('=')) == std::string::npos || eq + 1 == v.size() ||
          !ParseUnsigned(v.substr(0, eq), 0xFFFFFFFFull, n)) {
        return "--stats-reply needs SELECTOR=FILE";
      }
      o.statsReplyFiles.emplace_back(static_cast<uint32_t>(n), v.substr(eq + 1));
    } else if (arg == "--publish-section") {
      size_t eq = 0;
      // Both NAME and FILE must be non-empty; eq == 0 catches an empty name.
      if (!need(v) || (eq = v.find('=')) == std::string::npos || eq == 0 || eq + 1 == v.size()) {
        return "--publish-section needs NAME=FILE";
      }
      o.publishedSections.emplace_back(v.substr(0, eq), v.substr(eq + 1));
    } else if (arg == "--last-set-from") {
      if (!need(v)) return "--last-set-from needs a text";
      o.identity.lastSetFrom = v;
    } else if (arg == "--audit-source") {
      if (!need(v)) return "--audit-source needs ADDR or PROTO,ADDR[,STRATUM]";
      // For a bare address, IPv4 is tried first and IPv6 only when that fails, so the family
      // decides which built-in source moves.
      if (v.find(',') == std::string::npos) {
        // An address alone moves the built-in source of its family.
        if (inet_pton(AF_INET, v.c_str(), o.behaviour.auditSourceV4.data()) != 1 &&
            inet_pton(AF_INET6, v.c_str(), o.behaviour.auditSourceV6.data()) != 1) {
          return "--audit-source needs an IPv4 or IPv6 address";
        }
      } else {
        AuditSourceSpec source;
        if (!ParseAuditSource(v, source)) return "--audit-source needs PROTO,ADDR[,STRATUM]";
        // The count is checked before the push, so the list never grows past kMaxAuditSources.
        if (o.identity.auditSources.size() == kMaxAuditSources) return "--audit-source: at most 8";
        o.identity.auditSources.push_back(source);
      }
    } else if (arg == "--stratum" || arg == "--ntp-stratum") {
      // One branch serves both the audit and NTP variants; the option's name picks which field
      // receives the value.
      if (!need(v) || !ParseUnsigned(v, 255, n)) return arg + " needs 0..255";
      (arg == "--stratum" ? o.identity.stratum : o.ntpBehaviour.stratum) = static_cast<uint8_t>(n);
    } else if (arg == "--leap" || arg == "--ntp-leap") {
      if (!need(v) || !ParseUnsigned(v, 3, n)) return arg + " needs 0..3";
      (arg == "--leap" ? o.identity.leap : o.ntpBehaviour.leap) = static_cast<uint8_t>(n);
    } else if (arg == "--ntp" && flag()) {
      o.ntp = true;
    } else if (arg == "--ntp-refid") {
      if (!need(v) || !ParseHex4(v, o.ntpBehaviour.referenceId)) return "--ntp-refid needs 8 hex digits";
    } else if (arg == "--ntp-mode") {
      if (!need(v) || !ParseUnsigned(v, 7, n)) return "--ntp-mode needs 0..7";
      o.ntpBehaviour.mode = static_cast<uint8_t>(n);
    } else if (arg == "--ntp-size") {
      // The size may be 0, which makes NtpAnswer send an empty answer.
      if (!need(v) || !ParseUnsigned(v, 1536, n)) return "--ntp-size needs 0..1536";
      o.ntpBehaviour.size = static_cast<size_t>(n);
    } else if (arg == "--ntp-zero") {
      if (!need(v) || (v != "transmit" && v != "reference")) return "--ntp-zero needs transmit or reference";
      (v == "transmit" ? o.ntpBehaviour.zeroTransmit : o.ntpBehaviour.zeroReference) = true;
    } else if (arg == "--ntp-reference-future") {
      // 0 is refused because NtpBehaviour reads 0 as the default of a minute ago.
      if (!need(v) || !ParseUnsigned(v, 1000000000, n) || n == 0) return "--ntp-reference-future needs seconds";
      o.ntpBehaviour.referenceFutureSeconds = static_cast<int64_t>(n);
    } else if (arg == "--ntp-wrong-origin" && flag()) {
      o.ntpBehaviour.wrongOrigin = true;
    } else if (std::string fetchError; ParseFetchOption(arg, need, o.behaviour.fetch, fetchError)) {
      // ParseFetchOption is tried only after every option above has failed to match. Its true
      // result means the name was recognised, so any error text it set is returned here.
      if (!fetchError.empty()) return fetchError;
    } else if (arg == "--scan-records" || arg == "--scan-count-claim" || arg == "--scan-close-after" ||
               arg == "--scan-drip") {
      // The four scan counts share one 32-bit parse, and only the field named by the option is
      // written.
      if (!need(v) || !ParseUnsigned(v, 0xFFFFFFFFull, n)) return arg + " needs a number";
      const auto number = static_cast<uint32_t>(n);
      if (arg == "--scan-records") o.scan.records = number;
      if (arg == "--scan-count-claim") o.scan.countClaim = number;
      if (arg == "--scan-close-after") o.scan.closeAfter = number;
      if (arg == "--scan-drip") o.scan.dripMs = number;
    } else if (arg == "--scan-machine") {
      if (!need(v) || v.empty()) return "--scan-machine needs an address";
      o.scan.machines.push_back(v);
    } else if (arg == "--scan-reset" && flag()) {
      o.scan.reset = true;
    } else if (arg == "--scan-header-split" && flag()) {
      o.scan.headerSplit = true;
    } else if (arg == "--category") {
      if (!need(v)) return "--category needs a text";
      o.identity.category = v;
    } else if (arg == "--blocklist") {
      if (!need(v)) return "--blocklist needs a file";
      // The file is read while parsing, so an unreadable or malformed block list stops cwpeer
      // before anything is bound.
      if (std::string e = ReadBlockListFile(v, o.behaviour.blockList.rows); !e.empty()) return "--blocklist: " + e;
    } else if (arg == "--blocklist-flags" || arg == "--blocklist-total" || arg == "--blocklist-banned" ||
               arg == "--blocklist-claim" || arg == "--blocklist-version") {
      if (!need(v) || !ParseUnsigned(v, 0xFFFFFFFFull, n)) return arg + " needs a number";
      BlockListBehaviour& b = o.behaviour.blockList;
      const auto number = static_cast<uint32_t>(n);
      if (arg == "--blocklist-flags") b.flags = number;
      if (arg == "--blocklist-total") b.total = number;
      if (arg == "--blocklist-banned") b.banned = number;
      if (arg == "--blocklist-claim") b.claim = number;
      if (arg == "--blocklist-version") b.version = number;
    } else if (arg == "--clear-reply") {
      if (!need(v) || !ParseHex(v, o.behaviour.blockList.clearReply)) return "--clear-reply needs hex bytes";
    } else if (arg == "--silent" && flag()) {
      o.silent = true;
    } else if (arg == "--tcp-close" && flag()) {
      o.tcpClose = true;
    } else if (arg == "--repeat") {
      // Repeat must be 1..100; 0 is refused.
      if (!need(v) || !ParseUnsigned(v, 100, n) || n == 0) return "--repeat needs 1..100";
      o.repeat = static_cast<unsigned>(n);
    } else if (arg == "--interleave" && flag()) {
      o.interleave = true;
    } else if (arg == "--ready-file") {
      if (!need(v) || v.empty()) return "--ready-file needs a path";
      o.readyFile = v;
    } else if (arg == "--log" && flag()) {
      o.log = true;
    } else {
      // Reports the argument as typed, including any "=value" that was split off.
      return "unknown option: " + std::string(argv[i]);
    }
  }
  // Checked only after all arguments are read, so the two flags conflict whatever their order.
  if (!o.udp && !o.tcp) return "--udp-only and --tcp-only exclude each other";
  // out is written only here, after every argument has been accepted.
  out = o;
  return {};
}

}  // namespace cwpeer
