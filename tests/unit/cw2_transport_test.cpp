// Request ids, directed exchanges and broadcast collection against peers made of plain sockets
// on loopback (each test on an address of its own in 127.0.0.0/8, since the CW2 port is fixed).
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <chrono>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/byte_io.h"
#include "common/win_status.h"
#include "cw2/command.h"
#include "cw2/packet.h"
#include "cw2/request_id.h"
#include "cw2/targets.h"
#include "cw2/transaction.h"
#include "cw2/xcast.h"
#include "os/socket.h"

namespace {

using os::SocketAddress;
using Clock = std::chrono::steady_clock;

TEST(RequestIds, FreshAndNonZeroAlsoAcrossThreads) {
  uint32_t a = cw::NewRequestId();
  uint32_t b = cw::NewRequestId();
  EXPECT_NE(a, 0u);
  EXPECT_NE(b, 0u);
  EXPECT_NE(a, b);

  // A seed one step before 0 must not hand out 0. The ids walk forward by odd steps of at most
  // 2^22, so fewer than 1024 of them cannot come round to one already handed out; beyond a full
  // turn of the 32-bit ring two may meet, which is allowed (a request id only has to differ from
  // the requests still waiting for their answer).
  cw::SeedRequestIds(0xFFFFFFFFu);
  std::vector<std::vector<uint32_t>> perThread(4);
  std::vector<std::thread> threads;
  for (auto& ids : perThread) {
    threads.emplace_back([&ids] {
      for (int i = 0; i < 250; ++i) ids.push_back(cw::NewRequestId());
    });
  }
  for (auto& t : threads) t.join();
  std::set<uint32_t> all;
  for (auto& ids : perThread) all.insert(ids.begin(), ids.end());
  EXPECT_EQ(all.size(), 1000u);
  EXPECT_EQ(all.count(0), 0u);
}

// A private loopback address for one test. Wine binds an address that no interface carries
// (127.x.y.z other than 127.0.0.1) as the wildcard address, which would take the CW2 port from
// every other process: under Wine the tests keep to 127.0.0.1 and run one after the other.
std::string PrivateLoopback() {
#ifdef _WIN32
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  if (ntdll && GetProcAddress(ntdll, "wine_get_version")) return "127.0.0.1";
#endif
  static std::mt19937 rng(std::random_device{}());
  std::uniform_int_distribution<int> d(2, 250);
  return "127." + std::to_string(d(rng)) + "." + std::to_string(d(rng)) + "." + std::to_string(d(rng));
}

SocketAddress At(const std::string& text, uint16_t port) {
  SocketAddress a = cw::ResolveAddress(text);
  a.setPort(port);
  return a;
}

os::Socket BoundUdp(const SocketAddress& where) {
  os::Socket s;
  EXPECT_EQ(os::Socket::Create(os::kFamilyIPv4, false, s), 0u);
  EXPECT_EQ(s.Bind(where), 0u);
  s.SetReceiveTimeout(5000);
  return s;
}

// A peer on `address`:9909 that takes one request and answers with `script`, which gets the
// request bytes and the requester's address.
class ScriptedPeer {
 public:
  using Script = std::function<void(os::Socket& peer, const std::vector<uint8_t>& request,
                                    const SocketAddress& requester)>;
  ScriptedPeer(const std::string& address, Script script)
      : socket_(BoundUdp(At(address, cw::kCw2Port))) {
    thread_ = std::thread([this, script] {
      std::vector<uint8_t> buffer(2048);
      size_t got = 0;
      SocketAddress from;
      uint32_t fromLength = 0;
      if (socket_.ReceiveFrom(buffer.data(), buffer.size(), got, from, fromLength) != 0) return;
      buffer.resize(got);
      request_ = buffer;
      script(socket_, buffer, from);
    });
  }
  ~ScriptedPeer() { thread_.join(); }
  const std::vector<uint8_t>& request() const { return request_; }

 private:
  os::Socket socket_;
  std::vector<uint8_t> request_;
  std::thread thread_;
};

void SendBytes(os::Socket& s, const std::string& text, const SocketAddress& to) {
  size_t sent = 0;
  ASSERT_EQ(s.SendTo(text.data(), text.size(), to, sent), 0u);
}

TEST(DirectedUdp, TakesTheFirstDatagramWhoeverSentIt) {
  std::string address = PrivateLoopback();
  os::Socket other = BoundUdp(At(address, 0));
  {
    // A service may answer from another of its sockets or addresses than the one asked.
    ScriptedPeer peer(address, [&](os::Socket&, const std::vector<uint8_t>&, const SocketAddress& to) {
      SendBytes(other, "ACK", to);
    });
    uint8_t reply[64];
    size_t length = sizeof reply;
    SocketAddress from;
    const uint8_t payload[] = {1, 2, 3, 4};
    uint32_t st = cw::SendCW2Request(address, 1, payload, sizeof payload, reply, length, 500, &from, false);
    ASSERT_EQ(st, 0u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(reply), length), "ACK");
    SocketAddress otherAddress;
    ASSERT_EQ(other.LocalAddress(otherAddress), 0u);
    EXPECT_TRUE(from.SameEndpoint(otherAddress));
    // The request as it went out: header with the length sealed over the payload.
    cw::ByteReader r(peer.request());
    ASSERT_EQ(r.size(), 12u);
    EXPECT_NE(r.u32(0), 0u);
    EXPECT_EQ(r.u8(4), 1);
    EXPECT_EQ(r.u8(5), 0);
    EXPECT_EQ(r.u16(6), 12);
    EXPECT_EQ(r.u32(8), 0x04030201u);
  }
}

TEST(DirectedUdp, TimesAndOversizedReplies) {
  std::string address = PrivateLoopback();
  {
    ScriptedPeer peer(address, [&](os::Socket& s, const std::vector<uint8_t>&, const SocketAddress& to) {
      SendBytes(s, std::string(100, 'x'), to);
    });
    uint8_t reply[64];
    cw::CW2Transaction t(address, false, 0, reply, sizeof reply);
    EXPECT_EQ(t.Execute(0), cw::status::kWsaMessageSize);  // did not fit: not a silent cut
  }
  {
    ScriptedPeer peer(address, [&](os::Socket& s, const std::vector<uint8_t>&, const SocketAddress& to) {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      SendBytes(s, "ACK", to);
    });
    uint8_t reply[64];
    cw::CW2Transaction t(address, false, 0, reply, sizeof reply);
    ASSERT_EQ(t.Execute(0), 0u);
    EXPECT_EQ(t.replyLength, 3u);
    EXPECT_EQ(t.label, address + " (" + address + "/udp)");
    // FILETIME units: the peer waited 30 ms before answering.
    EXPECT_GE(t.receiveTime - t.sendTime, 250000u);
    EXPECT_LT(t.receiveTime - t.sendTime, 50000000u);
  }
}

TEST(DirectedUdp, PayloadBeyondThePacketBufferIsRefused) {
  std::vector<uint8_t> payload(cw::kCw2PacketCapacity - cw::kCw2HeaderSize + 1, 0xAA);
  uint8_t reply[8];
  size_t length = sizeof reply;
  auto start = Clock::now();
  EXPECT_EQ(cw::SendCW2Request(PrivateLoopback(), 0, payload.data(), payload.size(), reply, length, 2000,
                               nullptr, false),
            cw::status::kInsufficientBuffer);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));  // nothing was sent or awaited
}

// The broadcast collector, pointed at one loopback address: every socket of the "segment"
// answers from its own port, so the sender rules can be watched without a real broadcast.
struct Segment {
  std::string address = PrivateLoopback();
  os::Socket a = BoundUdp(At(address, 0));
  os::Socket b = BoundUdp(At(address, 0));
};

uint32_t Collect(cw::CXCast& x, const std::string& address, uint32_t maximum, uint32_t timeout = 300) {
  x.group = address;
  x.port = cw::kCw2Port;
  x.maximumReplies = maximum;
  x.receiveTimeout = timeout;
  cw::CW2Packet p = cw::CW2Packet::BareHeader(cw::NewRequestId(), 2);
  return x.Exchange(p.data(), p.size());
}

std::vector<uint16_t> Ports(const cw::CXCast& x) {
  std::vector<uint16_t> ports;
  for (const auto& r : x.replies) ports.push_back(r.sender.port());
  return ports;
}

uint16_t PortOf(os::Socket& s) {
  SocketAddress local;
  s.LocalAddress(local);
  return local.port();
}

TEST(XCast, SendersInARowAreListedOnceAndTheMaximumHolds) {
  Segment seg;
  const uint16_t pa = PortOf(seg.a), pb = PortOf(seg.b);
  {
    ScriptedPeer peer(seg.address, [&](os::Socket& s, const std::vector<uint8_t>&, const SocketAddress& to) {
      SendBytes(s, "P1", to);
      SendBytes(seg.a, "A1", to);
      SendBytes(seg.a, "A2", to);  // the same sender again: dropped
      SendBytes(seg.b, "B1", to);
      SendBytes(seg.a, "A3", to);  // after another sender: listed again
    });
    cw::CXCast x;
    ASSERT_EQ(Collect(x, seg.address, 0), 0u);
    EXPECT_EQ(Ports(x), (std::vector<uint16_t>{cw::kCw2Port, pa, pb, pa}));
    for (const auto& r : x.replies) {
      EXPECT_EQ(r.byteCount, 2u);
      EXPECT_EQ(r.data[2], 0);
      EXPECT_EQ(r.sendTime, x.replies[0].sendTime);
      EXPECT_GE(r.receiveTime, r.sendTime);
    }
  }
  {
    ScriptedPeer peer(seg.address, [&](os::Socket& s, const std::vector<uint8_t>&, const SocketAddress& to) {
      SendBytes(s, "P1", to);
      SendBytes(seg.a, "A1", to);
      SendBytes(seg.b, "B1", to);
    });
    cw::CXCast x;
    auto start = Clock::now();
    ASSERT_EQ(Collect(x, seg.address, 2, 2000), 0u);
    EXPECT_EQ(Ports(x), (std::vector<uint16_t>{cw::kCw2Port, pa}));
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1500));  // no wait after the maximum
  }
}

TEST(XCast, RecordsKeepTheirTerminatorOverLongDatagramsAreSkippedAndSilenceTimesOut) {
  Segment seg;
  {
    ScriptedPeer peer(seg.address, [&](os::Socket& s, const std::vector<uint8_t>&, const SocketAddress& to) {
      SendBytes(s, std::string(1024, 'x'), to);
      SendBytes(seg.a, std::string(1025, 'y'), to);  // one byte too many for a record: skipped
      SendBytes(seg.b, "ok", to);                    // and the collection goes on
    });
    cw::CXCast x;
    EXPECT_EQ(Collect(x, seg.address, 0), 0u);
    ASSERT_EQ(x.replies.size(), 2u);
    EXPECT_EQ(x.replies[0].byteCount, 1024u);
    EXPECT_EQ(x.replies[0].data[1024], 0);
    EXPECT_EQ(x.replies[1].byteCount, 2u);
    EXPECT_EQ(x.overLong, 1u);
  }
  {
    ScriptedPeer peer(seg.address, [](os::Socket&, const std::vector<uint8_t>&, const SocketAddress&) {});
    cw::CXCast x;
    EXPECT_EQ(Collect(x, seg.address, 0), cw::status::kWsaTimedOut);
    EXPECT_TRUE(x.replies.empty());
  }
  cw::CXCast x;
  x.group = "not a host name";
  cw::CW2Packet p = cw::CW2Packet::BareHeader(1, 2);
  EXPECT_NE(x.Exchange(p.data(), p.size()), 0u);
}

TEST(QueryAuditRecord, RecordChecks) {
  struct Case {
    const char* name;
    std::function<std::vector<uint8_t>(uint32_t requestId)> reply;
    uint32_t expected;
  } cases[] = {
      {"matching record", [](uint32_t id) {
         cw::ByteWriter w;
         w.zeros(cw::kAuditRecordSize);
         w.setU32(0, 0xCAFE0001);
         w.setU8(13, 'P');
         w.setU32(212, id);
         return w.buffer();
       }, 0},
      {"other request", [](uint32_t id) {
         cw::ByteWriter w;
         w.zeros(cw::kAuditRecordSize);
         w.setU8(13, 'P');
         w.setU32(212, id + 1);
         return w.buffer();
       }, cw::status::kRequestIdMismatch},
      {"old structure", [](uint32_t id) {
         cw::ByteWriter w;
         w.zeros(cw::kAuditRecordSize);
         w.setU8(13, 36);
         w.setU32(212, id);
         return w.buffer();
       }, cw::status::kInvalidDataType},
      {"status", [](uint32_t) { return std::vector<uint8_t>{0x43, 0x05, 0, 0}; }, 1347},
      {"status 0", [](uint32_t) { return std::vector<uint8_t>{0, 0, 0, 0}; }, cw::status::kInvalidDataType},
      {"too long", [](uint32_t) { return std::vector<uint8_t>(700, 'P'); }, cw::status::kInvalidDataType},
  };
  for (const Case& c : cases) {
    std::string address = PrivateLoopback();
    ScriptedPeer peer(address, [&](os::Socket& s, const std::vector<uint8_t>& request, const SocketAddress& to) {
      cw::ByteReader r(request);
      EXPECT_EQ(r.size(), 16u);
      EXPECT_EQ(r.u8(4), 200);
      EXPECT_EQ(r.u16(6), 16);
      EXPECT_EQ(r.u32(12), 0x501u);
      auto bytes = c.reply(r.u32(0));
      size_t sent = 0;
      s.SendTo(bytes.data(), bytes.size(), to, sent);
    });
    uint8_t record[cw::kAuditRecordSize] = {};
    SocketAddress where;
    EXPECT_EQ(cw::QueryAuditRecord(address, record, &where), c.expected) << c.name;
    EXPECT_TRUE(where.SameEndpoint(At(address, cw::kCw2Port))) << c.name;
    if (c.expected == 0) {
      EXPECT_EQ(cw::ByteReader(record, sizeof record).u32(0), 0xCAFE0001u);
    }
  }
  uint8_t record[cw::kAuditRecordSize];
  EXPECT_EQ(cw::QueryAuditRecord("", record, nullptr), cw::status::kInvalidParameter);
}

}  // namespace
