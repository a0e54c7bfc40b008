// Source trace: the hop arithmetic at the edges of its fields, NTP and audit replies decoded into
// hops and sources, the printed blocks, and the walk over made-up source graphs (loops, the node
// budget, failures in the middle of a trace).
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "commands/source_trace.h"
#include "commands/source_trace_walk.h"
#include "common/byte_io.h"
#include "common/ntp_time.h"

namespace {

// Ntp packs whole seconds into the upper 32 bits and the fraction into the lower 32 bits, so
// Ntp(5, 0) is 5 << 32.
constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
constexpr uint64_t k2p63 = uint64_t{1} << 63;
constexpr uint64_t Ntp(uint64_t seconds, uint32_t fraction) { return seconds << 32 | fraction; }

// Offset is ((t2 - t1) + (t3 - t4)) / 2 and delay is the size of (t2 - t1) - (t3 - t4). The edge
// cases show three rules: an offset beyond int64 is held at its limit, a negative delay is
// reported by its size ("2^63 hold" gives 2^63), and a delay past 2^64 is held at kMax.
TEST(SourceTraceArithmetic, Cw2OffsetAndDelayWithoutOverflow) {
  struct Case {
    const char* what;
    uint64_t t1, t2, t3, t4;
    int64_t offset;
    uint64_t delay;
  };
  const Case cases[] = {
      // Outbound 600, server hold 100, inbound 500: delay = 600 - 1700 + 1200.
      {"ordinary", 1000, 1600, 1700, 1200, 550, 100},
      {"all zero", 0, 0, 0, 0, 0, 0},
      {"server at the top", 0, kMax, kMax, 0, std::numeric_limits<int64_t>::max(), 0},
      {"client at the top", kMax, 0, 0, kMax, std::numeric_limits<int64_t>::min(), 0},
      {"2^63 hold", 0, 0, k2p63, 0, int64_t{1} << 62, k2p63},
      {"delay past 2^64", 0, kMax, 0, kMax, 0, kMax},
  };
  for (const Case& c : cases) {
    // The outputs start at 1, so the all-zero case fails if Cw2OffsetDelay leaves them unwritten.
    int64_t offset = 1;
    uint64_t delay = 1;
    cw::Cw2OffsetDelay(c.t1, c.t2, c.t3, c.t4, offset, delay);
    EXPECT_EQ(offset, c.offset) << c.what;
    EXPECT_EQ(delay, c.delay) << c.what;
  }
}

// The result counts only whole seconds, so S + 10 against S + 0.5 gives 9. The second difference
// is read as a signed 32-bit count. 5 - 0xFFFFFFF0 wraps to 21, and a reference in the future,
// even across the era change, gives 0.
TEST(SourceTraceArithmetic, SecondsSinceReferenceAndRoundTrip) {
  constexpr uint64_t S = 3900000000ull;
  struct Case {
    const char* what;
    uint64_t now, reference;
    uint32_t seconds;
  };
  const Case cases[] = {
      {"same instant", Ntp(S, 0), Ntp(S, 0), 0},
      {"whole seconds only", Ntp(S + 10, 0), Ntp(S, 0x80000000), 9},
      {"reference in the future", Ntp(S, 0), Ntp(S + 5, 0), 0},
      // Era 1 began in 2036: 16 seconds before it to 5 seconds after.
      {"across the era change", Ntp(5, 0), Ntp(0xFFFFFFF0u, 0), 21},
      {"future across the era change", Ntp(0xFFFFFFF0u, 0), Ntp(5, 0), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(cw::NtpSecondsSince(c.now, c.reference), c.seconds) << c.what;

  // RoundTrip returns the second value minus the first only when both are nonzero and the second
  // is larger: (5, 9) gives 4, everything else gives 0.
  EXPECT_EQ(cw::RoundTrip(0, 9), 0u);
  EXPECT_EQ(cw::RoundTrip(9, 0), 0u);
  EXPECT_EQ(cw::RoundTrip(9, 9), 0u);
  EXPECT_EQ(cw::RoundTrip(5, 9), 4u);
}

// Byte 0 is version << 3 | 3 (client mode): version 4 gives 0x23. Versions outside the accepted
// range fall back to 3, which gives 0x1B. The transmit stamp is written big-endian at both offset
// 24 and offset 40.
TEST(SourceTraceRequests, NtpAndAuditLayouts) {
  const auto ntp = cw::NtpRequest(4, 0x0102030405060708ull);
  EXPECT_EQ(ntp[0], 0x23);  // version 4, client mode, no leap bits
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(ntp[24 + i], i + 1);
    EXPECT_EQ(ntp[40 + i], i + 1);
  }
  for (size_t i = 1; i < 24; ++i) EXPECT_EQ(ntp[i], 0) << i;
  EXPECT_EQ(cw::NtpRequest(9, 0)[0], 0x1B);  // no such version: 3
  EXPECT_EQ(cw::NtpRequest(0, 0)[0], 0x1B);

  // The audit request is the little-endian serial, command byte 200, three zero bytes, the
  // little-endian request id, then 01 05 00 00.
  const auto audit = cw::AuditTraceRequest(0xA1B2C3D4, 0x1234ABCD);
  const std::vector<uint8_t> expected = {0xD4, 0xC3, 0xB2, 0xA1, 200, 0, 0, 0,
                                         0xCD, 0xAB, 0x34, 0x12, 0x01, 0x05, 0, 0};
  EXPECT_EQ(audit, expected);
}

struct RefidCase {
  const char* what;
  uint8_t stratum;
  std::array<uint8_t, 4> id;
  const char* name;  // nullptr: no source
  uint8_t protocol;
  bool fromReferenceId;
};

// At stratum 0 or 1 the identifier is text: zero bytes are dropped and control bytes become '?'.
// Stratum 16 gives no source. From stratum 2 up, an all-zero identifier means averaged time, and
// first bytes 240, 254 or 255 or two leading zero bytes name IPv6 or leap-smear forms. Anything
// else prints as a dotted address with fromReferenceId set. Such an address gets protocol 1,
// except 0.x and 224..239, which get 254.
TEST(SourceTraceRefid, ReferenceIdentifierToSource) {
  const RefidCase cases[] = {
      {"GPS at stratum 1", 1, {'G', 'P', 'S', 0}, "GPS", 254, false},
      {"zero bytes skipped", 0, {0, 'P', 0, 'S'}, "PS", 254, false},
      {"control bytes shown, not obeyed", 1, {0x7F, 0x7F, 1, 1}, "????", 254, false},
      {"unsynchronised", 16, {192, 0, 2, 1}, nullptr, 0, false},
      {"no identifier", 2, {0, 0, 0, 0}, "Averaged Time (or not specified)", 254, false},
      {"IPv6 last digits", 3, {240, 0xAB, 0xCD, 0xEF}, "IPv6 last digits 0xabcdef", 254, false},
      {"leap smear", 3, {254, 1, 2, 3}, "Leap smear 0x010203", 254, false},
      {"IPv6 hash", 3, {255, 0xCF, 0x40, 0x4D}, "IPv6 hash 0xcf404d", 254, false},
      {"IPv6 index", 3, {0, 0, 0x12, 0x34}, "IPv6 index 0x1234", 254, false},
      {"IPv4 server", 2, {192, 0, 2, 1}, "192.0.2.1", 1, true},
      {"this network", 2, {0, 1, 2, 3}, "0.1.2.3", 254, true},
      {"multicast", 2, {224, 0, 0, 5}, "224.0.0.5", 254, true},
      {"top of multicast", 2, {239, 255, 0, 1}, "239.255.0.1", 254, true},
      {"just above multicast", 2, {240 - 1, 0, 0, 0}, "239.0.0.0", 254, true},
      {"hash that looks like an address", 3, {0xCF, 0x40, 0x4D, 0xC8}, "207.64.77.200", 1, true},
  };
  for (const RefidCase& c : cases) {
    const auto sources = cw::NtpReferenceSource(c.stratum, Ntp(3900000000ull, 0), c.id);
    if (!c.name) {
      EXPECT_TRUE(sources.empty()) << c.what;
      continue;
    }
    ASSERT_EQ(sources.size(), 1u) << c.what;
    EXPECT_EQ(sources[0].name, c.name) << c.what;
    EXPECT_EQ(sources[0].protocol, c.protocol) << c.what;
    EXPECT_EQ(sources[0].fromReferenceId, c.fromReferenceId) << c.what;
  }
  // A zero reference time at stratum 2..15 says nothing about the identifier.
  const auto none = cw::NtpReferenceSource(2, 0, std::array<uint8_t, 4>{192, 0, 2, 1});
  ASSERT_EQ(none.size(), 1u);
  EXPECT_EQ(none[0].name, "Averaged Time (or not specified)");
}

// A server reply one second ahead of us, 2 ms after the request left.
struct NtpReply {
  // The reply is exactly 48 bytes, the length DecodeNtpHop requires. set64 writes big-endian, most
  // significant byte first.
  std::vector<uint8_t> bytes = std::vector<uint8_t>(48, 0);
  void set64(size_t at, uint64_t v) {
    for (size_t i = 0; i < 8; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (56 - 8 * i));
  }
};

constexpr uint64_t kSend = 133500000000000000ull;  // a FILETIME in 2024
// FILETIME counts 100 ns units, so one second is 10,000,000 and 10000 is one millisecond.
constexpr uint64_t kHnsPerSecond = 10000000;

NtpReply GoodNtpReply(uint64_t requestTransmit) {
  NtpReply r;
  // Leap 0, version 4, mode 4 (server). Stratum 2 with reference identifier 192.0.2.1.
  r.bytes[0] = 0 << 6 | 4 << 3 | 4;
  r.bytes[1] = 2;
  r.bytes[12] = 192, r.bytes[13] = 0, r.bytes[14] = 2, r.bytes[15] = 1;
  // The reference time is 100 s before the send, which becomes lastSet 100. The receive and
  // transmit stamps are 1 s + 1 ms after the send. With the reply back 2 ms after sending, the
  // offset is ((1 s + 1 ms) + (1 s - 1 ms)) / 2 = 1 s, and the delay is 2 ms = 20000.
  r.set64(16, cw::NtpFromFileTime(kSend - 100 * kHnsPerSecond));
  r.set64(24, requestTransmit);
  r.set64(32, cw::NtpFromFileTime(kSend + kHnsPerSecond + 10000));
  r.set64(40, cw::NtpFromFileTime(kSend + kHnsPerSecond + 10000));
  return r;
}

TEST(SourceTraceNtp, RepliesThatFailTheHop) {
  const uint64_t transmit = cw::NtpFromFileTime(kSend);
  const cw::ExchangeTimes times{kSend, kSend + 20000, kSend + 20000};
  struct Case {
    const char* what;
    void (*spoil)(NtpReply&);
    uint32_t status;
  };
  // Each case spoils one field of a good reply. Any length other than 48 gives 10022. A non-server
  // mode, alarm leap bits (3) or a zero transmit or reference stamp give 1901. An origin stamp
  // that does not echo our transmit gives 13.
  const Case cases[] = {
      {"47 bytes", [](NtpReply& r) { r.bytes.pop_back(); }, 10022},
      {"49 bytes", [](NtpReply& r) { r.bytes.push_back(0); }, 10022},
      {"client mode", [](NtpReply& r) { r.bytes[0] = (r.bytes[0] & ~7) | 3; }, 1901},
      {"alarm leap bits", [](NtpReply& r) { r.bytes[0] |= 0xC0; }, 1901},
      {"zero transmit", [](NtpReply& r) { r.set64(40, 0); }, 1901},
      {"zero reference", [](NtpReply& r) { r.set64(16, 0); }, 1901},
      {"another request's answer", [](NtpReply& r) { r.set64(24, 12345); }, 13},
  };
  for (const Case& c : cases) {
    NtpReply reply = GoodNtpReply(transmit);
    c.spoil(reply);
    cw::HopRecord hop;
    EXPECT_EQ(cw::DecodeNtpHop(reply.bytes, transmit, times, hop), c.status) << c.what;
  }
}

TEST(SourceTraceNtp, GoodReplyFillsTheHop) {
  const uint64_t transmit = cw::NtpFromFileTime(kSend);
  NtpReply reply = GoodNtpReply(transmit);
  // Leap bits 01 become hop.leap 1.
  reply.bytes[0] |= 1 << 6;  // a leap second to insert
  cw::HopRecord hop;
  const cw::ExchangeTimes times{kSend, kSend + 20000, kSend + 20000};
  ASSERT_EQ(cw::DecodeNtpHop(reply.bytes, transmit, times, hop), 0u);
  EXPECT_EQ(hop.stratum, 2);
  EXPECT_EQ(hop.leap, 1);
  EXPECT_EQ(hop.lastSet, 100u);
  EXPECT_EQ(hop.roundTrip, 20000u);
  // One second ahead; the fraction conversion may lose a unit either way.
  EXPECT_NEAR(static_cast<double>(hop.offset), static_cast<double>(kHnsPerSecond), 2);
  EXPECT_NEAR(static_cast<double>(hop.delay), 20000, 2);
  ASSERT_EQ(hop.sources.size(), 1u);
  EXPECT_EQ(hop.sources[0].name, "192.0.2.1");
}

// A native audit record with the fields the trace reads.
std::vector<uint8_t> AuditRecord(uint32_t requestId, const std::string& lastSetFrom, uint8_t stratum) {
  // The version byte at 13 must be 80, since 79 fails. lastSet is current minus last set: 5000 -
  // 4940 = 60. The last-set-from text starts at 116 and is cut at 63 characters. The request id
  // sits at 212, and the two stamps at 216 and 224 are 5000 and 6000 after kSend.
  cw::ByteWriter w(624);
  w.setU32(4, 3);
  w.setU8(12, 7);  // last set over CW2 TCP
  w.setU8(13, 80);
  w.setU32(40, 5000);  // current time
  w.setU32(44, 4940);  // last set
  for (size_t i = 0; i < lastSetFrom.size() && i < 63; ++i) w.setU8(116 + i, static_cast<uint8_t>(lastSetFrom[i]));
  w.setU32(212, requestId);
  w.setU64(216, kSend + 5000);
  w.setU64(224, kSend + 6000);
  // Source 0: NTP at 192.0.2.7; source 1: CW2 over TCP at ::1 (Linux family); source 2 absent.
  w.setU8(232, 1);
  w.setU16(233, 2);
  w.setU8(237, 192), w.setU8(238, 0), w.setU8(239, 2), w.setU8(240, 7);
  // The second source starts 37 bytes after the first (269 versus 232), with its protocol byte and
  // then the family word. The single 1 of ::1 is the last byte of its address, at 270 + 23.
  w.setU8(269, 7);
  w.setU16(270, 10);
  w.setU8(270 + 23, 1);
  w.setU8(592, 0x04 | 2 << 3);  // leap indicator valid: 59
  w.setU8(593, stratum);
  return w.buffer();
}

TEST(SourceTraceAudit, RepliesThatFailTheHop) {
  const cw::ExchangeTimes times{kSend, kSend + 4000, kSend + 4000};
  struct Case {
    const char* what;
    std::vector<uint8_t> reply;
    uint32_t status;
  };
  // A short reply with a nonzero first word is a refusal, and that word is returned as the status.
  // A zero word, a reply too short for a record or a wrong version give 1756. A record answering
  // another request id gives 13913.
  const Case cases[] = {
      {"refusal", {5, 0, 0, 0}, 5},
      {"zero refusal word", {0, 0, 0, 0}, 1756},
      {"too short for a record", std::vector<uint8_t>(100, 1), 1756},
      {"wrong version", [] { auto r = AuditRecord(42, "x", 2); r[13] = 79; return r; }(), 1756},
      {"another request's record", AuditRecord(43, "x", 2), 13913},
  };
  for (const Case& c : cases) {
    cw::HopRecord hop;
    EXPECT_EQ(cw::DecodeAuditHop(c.reply, 42, times, hop), c.status) << c.what;
  }
}

TEST(SourceTraceAudit, RecordFillsTheHopAndItsSources) {
  const cw::ExchangeTimes times{kSend, kSend + 4000, kSend + 4000};
  cw::HopRecord hop;
  ASSERT_EQ(cw::DecodeAuditHop(AuditRecord(42, "averaged time", 3), 42, times, hop), 0u);
  EXPECT_EQ(hop.stratum, 3);
  EXPECT_EQ(hop.leap, 2);
  EXPECT_EQ(hop.lastSet, 60u);
  EXPECT_EQ(hop.offset, 3500);  // (5000 + (6000 - 4000)) / 2
  EXPECT_EQ(hop.delay, 3000u);  // |5000 - 6000 + 4000|
  EXPECT_EQ(hop.roundTrip, 4000u);
  ASSERT_EQ(hop.sources.size(), 2u);
  EXPECT_EQ(hop.sources[0].name, "192.0.2.7");
  EXPECT_EQ(hop.sources[0].protocol, 1);
  EXPECT_EQ(hop.sources[1].name, "::1");
  EXPECT_EQ(hop.sources[1].protocol, 7);

  struct Named {
    const char* text;
    size_t count;
    uint8_t protocol;
  };
  const Named named[] = {
      {"(none since startup)", 0, 0},
      {"", 0, 0},
      {"ntp1.example.net", 1, 7},  // the record's last protocol
      {"GPS receiver; rm -rf", 1, 254},  // not a host name: listed, never resolved
  };
  // At stratum 2, rather than 3, the sources come from the last-set-from text and not from the
  // source table, as the counts of 0 or 1 show. "(none since startup)" and empty text give none. A
  // host name gets the record's protocol 7, and other text gets 254.
  for (const Named& n : named) {
    cw::HopRecord h;
    ASSERT_EQ(cw::DecodeAuditHop(AuditRecord(42, n.text, 2), 42, times, h), 0u);
    ASSERT_EQ(h.sources.size(), n.count) << n.text;
    if (n.count) {
      EXPECT_EQ(h.sources[0].name, n.text);
      EXPECT_EQ(h.sources[0].protocol, n.protocol) << n.text;
    }
  }
}

cw::HopRecord LiteralHop() {
  cw::HopRecord hop;
  const std::array<uint8_t, 4> a{127, 0, 0, 2};
  hop.address = os::SocketAddress::IPv4(a, 123);
  hop.name = "127.0.0.2";
  hop.protocol = 1;
  // In 100 ns units, -12345678 prints as -1.2345678 seconds and 2000 as 0.0002000.
  hop.offset = -12345678;
  hop.delay = 2000;
  hop.roundTrip = 2500;
  hop.lastSet = 17;
  hop.leap = 0;
  hop.stratum = 2;
  hop.sources = {{"127.0.0.3", {}, 1, true}, {"GPS", {}, 254, false}};
  return hop;
}

TEST(SourceTraceText, HopBlocks) {
  // At depth 1 every line is indented by 3 spaces. Because the name equals the address text, the
  // block starts with IP: and has no Name: line.
  EXPECT_EQ(cw::HopText(LiteralHop(), 1),
            "   IP:      127.0.0.2\n"
            "   Proto:   NTP\n"
            "   Delta:   -1.2345678 seconds\n"
            "   Latency: 0.0002000 seconds\n"
            "   RTT:     0.0002500 seconds\n"
            "   LastSet: 17 seconds\n"
            "   Leap:    None\n"
            "   Stratum: 2\n"
            "   Source:  127.0.0.3 (NTP)\n"
            "   Source:  GPS (end of trace)\n"
            "\n");

  cw::HopRecord named = LiteralHop();
  // The escape byte in the name is printed as '?', and a leap value of 9 prints as Unknown. At
  // depth 30 the indent is 63 spaces.
  named.name = "tick\x1b[2J";
  named.stratum = 1;
  named.leap = 9;
  const std::string text = cw::HopText(named, 30);
  const std::string indent(63, ' ');
  EXPECT_EQ(text.rfind(indent + "Name:    tick?[2J\n", 0), 0u) << text;
  EXPECT_NE(text.find(indent + "Leap:    Unknown\n"), std::string::npos);
  // At stratum 1 only the first source is shown.
  EXPECT_NE(text.find("Source:  127.0.0.3 (NTP)\n\n"), std::string::npos);
  EXPECT_EQ(text.find("GPS"), std::string::npos);

  cw::HopRecord top = LiteralHop();
  // At stratum 0 the stratum prints as NA, and with no sources the Source line says Unspecified.
  // At depth 65 only the recursion error is printed.
  top.stratum = 0;
  top.sources.clear();
  EXPECT_NE(cw::HopText(top, 0).find("Stratum: NA\nSource:  Unspecified\n\n"), std::string::npos);
  EXPECT_EQ(cw::HopText(top, 65), "\nRecursion error; too many levels\n");
}

// A made-up network: each name answers with its sources, or fails with a status.
struct Graph {
  std::map<std::string, std::vector<cw::TraceSource>> nodes;
  std::map<std::string, uint32_t> failures;
  std::vector<std::string> queries;
  std::string output;

  // The query callback logs "name/protocol", then returns a listed failure or fills the hop with
  // stratum 2 and the node's sources. Printed text collects in output. The stop callback asks for
  // a stop once stopAfter queries have run; -1 never stops.
  uint32_t Run(const std::string& target, unsigned budget = cw::kTraceNodeBudget, int stopAfter = -1) {
    cw::SourceTraceWalk walk(
        [this](const std::string& name, uint8_t protocol, cw::HopRecord& hop) {
          queries.push_back(name + "/" + std::to_string(protocol));
          if (auto f = failures.find(name); f != failures.end()) return f->second;
          hop.name = name;
          hop.stratum = 2;
          hop.sources = nodes[name];
          return 0u;
        },
        [this](const std::string& text) { output += text; },
        [this, stopAfter] { return stopAfter >= 0 && queries.size() >= static_cast<size_t>(stopAfter); }, budget);
    return walk.Run(target, 0);
  }
};

cw::TraceSource Src(const std::string& name, uint8_t protocol, bool fromReferenceId = false) {
  return cw::TraceSource{name, {}, protocol, fromReferenceId};
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  // The search restarts one byte past each match, so overlapping occurrences count too.
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(SourceTraceWalk, LoopsStopAtTheDepthBound) {
  Graph g;
  g.nodes["a"] = {Src("b", 0)};
  g.nodes["b"] = {Src("a", 0)};
  // Repeat visits of a and b are not suppressed. Only the depth bound ends the loop, after 66
  // queries, with a single recursion message.
  EXPECT_EQ(g.Run("a"), 0u);
  EXPECT_EQ(g.queries.size(), 66u);  // depths 0..65
  EXPECT_EQ(Count(g.output, "Recursion error; too many levels"), 1u);
}

TEST(SourceTraceWalk, SelfPointingSourcesStopAtTheBudget) {
  Graph g;
  // Eight self-references per node would grow the walk without end. The default budget stops it at
  // 256 queries and reports the stop once.
  g.nodes["a"] = std::vector<cw::TraceSource>(8, Src("a", 0));
  EXPECT_EQ(g.Run("a"), 0u);
  EXPECT_EQ(g.queries.size(), 256u);
  EXPECT_EQ(Count(g.output, "\nTrace stopped after 256 nodes\n"), 1u);
}

TEST(SourceTraceWalk, ProtocolsFollowedAndNot) {
  Graph g;
  g.nodes["root"] = {Src("tcp", 7), Src("ntp", 1), Src("clock", 254), Src("cw1", 2)};
  EXPECT_EQ(g.Run("root"), 0u);
  // The root and the protocol-7 source are both queried with protocol 0, and the NTP source with
  // 1. Sources with protocol 254 or 2 are not queried.
  EXPECT_EQ(g.queries, (std::vector<std::string>{"root/0", "tcp/0", "ntp/1"}));
}

TEST(SourceTraceWalk, ExitStatusIsTheRootsElseTheFirstFailure) {
  Graph middle;
  middle.nodes["root"] = {Src("dead", 0), Src("alive", 0), Src("refused", 0)};
  middle.failures = {{"dead", 10060}, {"refused", 5}};
  // dead fails first with 10060, so that is the result even though refused later fails with 5.
  // Every branch is still queried, four queries in all, and a failed hop prints its name and an
  // Error line.
  EXPECT_EQ(middle.Run("root"), 10060u);
  EXPECT_EQ(middle.queries.size(), 4u);  // a failed branch does not end the trace
  EXPECT_NE(middle.output.find("   Name:    dead\n   Error:   "), std::string::npos) << middle.output;
  EXPECT_NE(middle.output.find("   Name:    alive\n"), std::string::npos);

  Graph root;
  root.failures = {{"root", 11001}};
  EXPECT_EQ(root.Run("root"), 11001u);
  EXPECT_EQ(root.output, "");  // the root that cannot be queried prints nothing

  Graph hashed;
  hashed.nodes["root"] = {Src("207.64.77.200", 1, true)};
  hashed.failures = {{"207.64.77.200", 10060}};
  // A failing source that came from a reference identifier gets the IPv6-hash hint and leaves the
  // exit status 0.
  EXPECT_EQ(hashed.Run("root"), 0u);
  EXPECT_NE(hashed.output.find("   Name:    207.64.77.200\n"
                               "   Error:   unreachable (refid may be an IPv6 hash)\n\n"),
            std::string::npos)
      << hashed.output;
}

TEST(SourceTraceWalk, StopsBetweenHopsWhenAsked) {
  Graph g;
  g.nodes["a"] = {Src("b", 0), Src("c", 0)};
  // An interrupted trace is cancelled, not complete; a failure seen before the stop still wins.
  EXPECT_EQ(g.Run("a", cw::kTraceNodeBudget, 2), 1223u);
  EXPECT_EQ(g.queries.size(), 2u);
  Graph failed;
  failed.nodes["a"] = {Src("b", 0), Src("c", 0)};
  failed.failures["b"] = 10060;
  EXPECT_EQ(failed.Run("a", cw::kTraceNodeBudget, 2), 10060u);
  EXPECT_EQ(failed.queries.size(), 2u);
}

}  // namespace
