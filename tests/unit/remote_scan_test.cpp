// Remote scan: time-out clamps, the gate, index widths, the header's meaning, and the reader's
// overall deadline against a peer that trickles bytes.
#include "commands/remote_scan.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "os/resolver.h"
#include "os/socket.h"

namespace {

// From these rows the clamps are as follows: the defaults are 5000 and 100 ms, the transaction
// time-out lies in 1000..15000 and the remote one in 1..5000, e.g. 500 becomes 1000 and 9000
// becomes 5000.
TEST(RemoteScan, TimeoutClamps) {
  struct {
    std::optional<uint32_t> transaction, remote;
    uint32_t transactionMs, remoteMs;
  } cases[] = {
      {std::nullopt, std::nullopt, 5000, 100},
      {500, 0, 1000, 1},
      {60000, 9000, 15000, 5000},
      {1000, 5000, 1000, 5000},
      {15000, 1, 15000, 1},
  };
  for (const auto& c : cases) {
    const cw::RemoteScanTimeouts t = cw::ClampRemoteScanTimeouts(c.transaction, c.remote);
    EXPECT_EQ(t.transactionMs, c.transactionMs);
    EXPECT_EQ(t.remoteReceiveMs, c.remoteMs);
  }
}

// Only flag value 1 with bit 0x20, and a version from 20220411 on, passes the gate.
TEST(RemoteScan, GateAndWidths) {
  cw::AuditRecord r;
  r.nodeFlags = 0x20 | 1;
  r.versionText = "5.2.b.20220411";
  EXPECT_TRUE(cw::RemoteScanAllowed(r));
  r.versionText = "5.2.b.20220410";
  EXPECT_FALSE(cw::RemoteScanAllowed(r));
  r.versionText = "5.2.b.20220411";
  r.nodeFlags = 0x20 | 4;
  EXPECT_FALSE(cw::RemoteScanAllowed(r));
  r.nodeFlags = 0x400 | 1;  // CWLinux
  EXPECT_FALSE(cw::RemoteScanAllowed(r));
  // The width steps up just past each power of ten: counts up to 10 need 2, 11..100 need 3,
  // 101..1000 need 4.
  const std::pair<uint32_t, int> widths[] = {{0, 2}, {10, 2}, {11, 3}, {100, 3}, {101, 4}, {1000, 4}, {1001, 5}};
  for (auto [count, width] : widths) EXPECT_EQ(cw::RemoteScanIndexWidth(count), width) << count;
}

// A full header is 28 bytes, with status 0 at offset 0 and the count at offset 8.
TEST(RemoteScan, HeaderMeaning) {
  std::vector<uint8_t> ok(28, 0);
  ok[8] = 150;
  std::vector<uint8_t> serverStatus = ok;
  serverStatus[0] = 87;
  struct {
    std::vector<uint8_t> header;
    uint32_t receive, status, count;
  } cases[] = {
      {ok, 0, 0, 150},
      {serverStatus, 0, 87, 0},
      {{0x0D, 0x36, 0, 0}, 0, 13837, 0},      // a refusal, then the close
      {{0x0D, 0x36, 0, 0}, 10060, 10060, 0},  // four bytes and then nothing: no refusal
      {{0, 0, 0, 0}, 0, 10060, 0},
      {std::vector<uint8_t>(20, 0), 0, 10060, 0},
      {{}, 10054, 5, 0},
      {{}, 10053, 10053, 0},
  };
  for (const auto& c : cases) {
    // Starting from 99 shows that every failing case writes 0.
    uint32_t count = 99;
    EXPECT_EQ(cw::JudgeRemoteScanHeader(c.header, c.receive, count), c.status) << c.header.size() << " " << c.receive;
    EXPECT_EQ(count, c.count);
  }
}

// The peer sends one byte every 100 ms for 2.5 s, so a 1000 ms wait per receive never expires;
// only the overall deadline of one second can end the read.
TEST(RemoteScan, TheRecordsDeadlineHoldsAgainstATricklingPeer) {
  os::SocketAddress local;
  os::Socket listener, client, server;
  ASSERT_EQ(os::ParseNumericAddress("127.0.0.1", os::kFamilyIPv4, local), 0u);
  ASSERT_EQ(os::Socket::Create(os::kFamilyIPv4, true, listener), 0u);
  ASSERT_EQ(listener.Bind(local), 0u);
  ASSERT_EQ(listener.Listen(1), 0u);
  ASSERT_EQ(listener.LocalAddress(local), 0u);
  ASSERT_EQ(os::Socket::Create(os::kFamilyIPv4, true, client), 0u);
  ASSERT_EQ(client.Connect(local, 2000), 0u);
  ASSERT_EQ(listener.Accept(server), 0u);
  std::thread feeder([&server] {
    for (int i = 0; i < 25; ++i) {
      size_t sent = 0;
      if (server.Send("x", 1, sent) != 0) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  std::vector<uint8_t> record(cw::kRemoteScanRecordSize);
  size_t got = 0;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(cw::ReceiveUpTo(client, record.data(), record.size(), 1000, start + std::chrono::seconds(1), got), 10060u);
  // The bound of 1900 ms leaves margin over the 1 s deadline.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1900));
  EXPECT_GT(got, 0u);
  EXPECT_LT(got, record.size());
  feeder.join();
}

}  // namespace
