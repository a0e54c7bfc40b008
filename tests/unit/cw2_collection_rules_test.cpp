// The rules of a broadcast collection and of a TCP reply, driven without sockets: scripted
// datagrams and chunks on a clock of the test's own.
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "common/win_status.h"
#include "cw2/reply_collector.h"
#include "cw2/stream_assembly.h"

namespace {

os::SocketAddress Node(uint8_t last) {
  const uint8_t a[4] = {10, 0, 0, last};
  return os::SocketAddress::IPv4(a, 9909);
}

using V = cw::ReplyCollector::Verdict;

TEST(ReplyCollector, RepeatsAndOverLongDatagramsNeitherCountNorKeepTheCollectionAlive) {
  cw::ReplyCollector c(1000, 0, 1024);
  EXPECT_EQ(c.WaitMs(0), 1000u);
  EXPECT_EQ(c.Offer(Node(1), 16, 1024, false, 100), V::Kept);  // a full 1024-byte record
  EXPECT_EQ(c.WaitMs(100), 1000u);
  // The same node every 100 ms: dropped, and the wait runs on from its first reply.
  for (uint64_t t = 200; t < 1100; t += 100) {
    EXPECT_EQ(c.Offer(Node(1), 16, 40, false, t), V::Repeat) << t;
  }
  EXPECT_EQ(c.WaitMs(1050), 50u);
  EXPECT_EQ(c.Offer(Node(2), 16, 1025, false, 1060), V::OverLong);
  EXPECT_EQ(c.Offer(Node(2), 16, 1024, true, 1070), V::OverLong);
  EXPECT_EQ(c.WaitMs(1100), 0u);
  // Interleaved senders are each kept (the duplicate rule is "twice in a row").
  EXPECT_EQ(c.Offer(Node(2), 16, 40, false, 1080), V::Kept);
  EXPECT_EQ(c.Offer(Node(1), 16, 40, false, 1090), V::Kept);
  EXPECT_EQ(c.kept(), 3u);
  EXPECT_EQ(c.overLong(), 2u);
}

TEST(ReplyCollector, EndsAtItsDeadlineWhateverKeepsArriving) {
  cw::ReplyCollector c(100, 5000, 1024);
  uint64_t t = 5000;
  uint8_t n = 0;
  while (c.WaitMs(t) > 0) {
    c.Offer(Node(static_cast<uint8_t>(n++ % 2)), 16, 8, false, t);  // alternating: every one kept
    t += 50;
  }
  EXPECT_EQ(t, 5000u + 100 * cw::kCollectionDeadlineFactor);
}

TEST(ReplyCollector, ATimeOutOfZeroStillEnds) {
  cw::ReplyCollector c(0, 7, 1024);
  EXPECT_EQ(c.WaitMs(7), 1u);
  EXPECT_EQ(c.WaitMs(8), 0u);
}

// A scripted connection: each step is a chunk of bytes, a close, or a wait that runs out; every
// receive moves the clock by the step's delay.
struct Step {
  size_t bytes;      // 0: the peer closes
  uint64_t delayMs;  // when the step arrives after the receive began
  uint32_t status = 0;
};

class ScriptedSource : public cw::StreamSource {
 public:
  explicit ScriptedSource(std::deque<Step> steps) : steps_(std::move(steps)) {}
  uint32_t Receive(uint8_t* into, size_t room, size_t& received, uint32_t waitMs) override {
    received = 0;
    waits.push_back(waitMs);
    if (steps_.empty() || steps_.front().delayMs > waitMs) {
      now_ += waitMs;
      if (!steps_.empty()) steps_.front().delayMs -= waitMs;
      return cw::status::kWsaTimedOut;
    }
    Step& s = steps_.front();
    now_ += s.delayMs;
    s.delayMs = 0;
    if (s.status) {
      steps_.pop_front();
      return s.status;
    }
    received = std::min(room, s.bytes);
    for (size_t i = 0; i < received; ++i) into[i] = static_cast<uint8_t>(i);
    s.bytes -= received;
    if (s.bytes == 0 || received == 0) steps_.pop_front();
    return 0;
  }
  uint32_t PendingError() override { return 0; }
  bool Stopped() override { return false; }
  uint64_t NowMs() override { return now_; }
  std::vector<uint32_t> waits;

 private:
  std::deque<Step> steps_;
  uint64_t now_ = 0;
};

TEST(StreamAssembly, OutcomesOfAReply) {
  struct Case {
    const char* what;
    std::deque<Step> steps;
    size_t capacity;
    uint32_t status;
    size_t received;
  } cases[] = {
      {"chunks then close", {{100, 5}, {468, 5}, {0, 1}}, 568, 0, 568},
      {"exactly full, then close", {{568, 1}, {0, 1}}, 568, 0, 568},
      {"exactly full, then silence", {{568, 1}}, 568, 0, 568},
      {"one byte too many", {{569, 1}, {0, 1}}, 568, cw::status::kWsaMessageSize, 568},
      {"oversized in two chunks", {{500, 1}, {100, 1}}, 568, cw::status::kWsaMessageSize, 568},
      {"close without data", {{0, 1}}, 568, cw::status::kWsaConnReset, 0},
      {"reset mid-reply", {{10, 1}, {0, 1, cw::status::kWsaConnReset}}, 568, cw::status::kWsaConnReset, 10},
      {"silent past the chunk wait", {{10, 1}, {10, 2500}}, 568, cw::status::kWsaTimedOut, 10},
  };
  for (auto& c : cases) {
    ScriptedSource source(c.steps);
    std::vector<uint8_t> buffer(c.capacity);
    size_t received = 0;
    const uint32_t st = cw::AssembleStream(source, {c.capacity, nullptr, 2000, 8000}, buffer.data(), received);
    EXPECT_EQ(st, c.status) << c.what;
    EXPECT_EQ(received, c.received) << c.what;
  }
}

TEST(StreamAssembly, ADrippingPeerRunsIntoTheDeadline) {
  std::deque<Step> drip;
  for (int i = 0; i < 100; ++i) drip.push_back({1, 1900});
  ScriptedSource source(drip);
  std::vector<uint8_t> buffer(568);
  size_t received = 0;
  EXPECT_EQ(cw::AssembleStream(source, {568, nullptr, 2000, 8000}, buffer.data(), received),
            cw::status::kWsaTimedOut);
  EXPECT_EQ(source.NowMs(), 8000u);
  EXPECT_EQ(received, 4u);
  EXPECT_EQ(source.waits.back(), 400u);  // the last wait is what the deadline leaves
}

class CountingSink : public cw::ReplySink {
 public:
  uint32_t Write(const uint8_t*, size_t size) override {
    total += size;
    return total > limit ? 223u : 0u;
  }
  size_t total = 0;
  size_t limit = SIZE_MAX;
};

TEST(StreamAssembly, ASinkTakesAnyLengthAndItsFailureEndsTheReply) {
  CountingSink sink;
  ScriptedSource big({{10000, 1}, {5000, 1}, {0, 1}});
  std::vector<uint8_t> chunk(512);
  size_t received = 0;
  EXPECT_EQ(cw::AssembleStream(big, {chunk.size(), &sink, 2000, 60000}, chunk.data(), received), 0u);
  EXPECT_EQ(received, 15000u);
  EXPECT_EQ(sink.total, 15000u);

  CountingSink full;
  full.limit = 1000;
  ScriptedSource more({{10000, 1}, {0, 1}});
  EXPECT_EQ(cw::AssembleStream(more, {chunk.size(), &full, 2000, 60000}, chunk.data(), received), 223u);
}

}  // namespace
