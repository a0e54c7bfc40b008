/*
 * Drives RunSyncWith through a SyncNetwork whose callbacks FakeService answers from scripted
 * replies, so discovery, each request, each sleep and the clock are all under the test's control.
 * Stats builds statistics records byte by byte at fixed offsets, so the command's decoding is
 * checked against the layout and not against itself. Sync captures standard output around one run
 * and returns it with the exit code, and the service's log keeps the requests in the order the
 * command sent them.
 */
#include "commands/sync_command.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "common/byte_io.h"
#include "common/process_state.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A statistics record written from the layout's offsets, not from the decoder.
struct Stats {
  // The three counters the wait compares between the record read before the sync request and each
  // later one; the defaults are the unchanged state that other records are built from.
  int64_t errors = 2, checks = 100, corrections = 7;
  int64_t deltaMs = 0;
  bool inProgress = false;
  std::string source = "Averaged Time";
  uint8_t protocol = 0;

  // Writes a 547-byte record: 3 in the first word, the signed delta at 24 as its two's-complement
  // bits, the flag byte at 92 (0x06 while a sync is in progress, 0x04 otherwise), the source text
  // from 104 with no terminator, the protocol byte at 167, and the counters at 331, 339 and 347.
  Bytes Record() const {
    cw::ByteWriter w(547);
    w.setU32(0, 3);
    w.setU64(24, static_cast<uint64_t>(deltaMs));
    w.setU8(92, inProgress ? 0x06 : 0x04);
    for (size_t i = 0; i < source.size(); ++i) w.setU8(104 + i, static_cast<uint8_t>(source[i]));
    w.setU8(167, protocol);
    w.setU64(331, static_cast<uint64_t>(corrections));
    w.setU64(339, static_cast<uint64_t>(checks));
    w.setU64(347, static_cast<uint64_t>(errors));
    return w.buffer();
  }
};

struct Reply {
  uint32_t status = 0;
  Bytes bytes;
};

// Scripted answers, and what the command asked for.
struct FakeService {
  uint32_t masterStatus = 10060;
  std::string master;
  // Answers to statistics requests, in order; the last one is never popped, so later polls keep
  // seeing it, and an empty queue answers 10060 with no bytes.
  std::deque<Reply> stats;
  Reply sync{0, Text("ACK")};
  std::vector<std::string> log;  // "type@target payload-size/capacity"
  int sleeps = 0;
  uint64_t now = 0;            // the test's clock, ms
  uint64_t statsDelayMs = 0;   // how long each Stats answer takes

  cw::SyncNetwork Network() {
    cw::SyncNetwork n;
    n.requesterSerial = 0xA1B2C3D4;
    n.findMaster = [this](std::string& name) {
      log.push_back("discover");
      name = master;
      return masterStatus;
    };
    n.request = [this](const std::string& target, uint8_t type, std::span<const uint8_t> payload,
                       size_t capacity, Bytes& reply) {
      log.push_back(std::to_string(type) + "@" + target + " " + std::to_string(payload.size()) +
                    "/" + std::to_string(capacity));
      // Type 128 is the statistics request: its payload must start with the requester serial, and
      // each answer moves the test clock on by statsDelayMs.
      if (type == 128) {
        now += statsDelayMs;
        EXPECT_EQ(cw::ByteReader(payload).u32(0), 0xA1B2C3D4u);
        Reply r = stats.empty() ? Reply{10060, {}} : stats.front();
        if (stats.size() > 1) stats.pop_front();
        reply = r.bytes;
        return r.status;
      }
      reply = sync.bytes;
      return sync.status;
    };
    // Checks that the command sleeps one second per pass, and advances the test clock by that
    // second instead of blocking.
    n.sleep = [this](uint32_t ms) {
      EXPECT_EQ(ms, 1000u);
      ++sleeps;
      now += ms;
    };
    n.nowMs = [this] { return now; };
    return n;
  }
};

struct Outcome {
  uint32_t code;
  std::string out;
};

Outcome Sync(FakeService& service, const std::string& target, bool wait = false, uint32_t seconds = 0) {
  cw::SyncSettings s;
  s.target = target;
  s.wait = wait;
  s.waitSeconds = seconds;
  testing::internal::CaptureStdout();
  uint32_t code = cw::RunSyncWith(s, service.Network());
  return {code, testing::internal::GetCapturedStdout()};
}

const std::string kHeading = "Sync\n\n";

TEST(RunSync, WithoutTargetTheMasterIsFoundFirst) {
  FakeService none;
  Outcome o = Sync(none, "");
  EXPECT_EQ(o.code, 10060u);
  EXPECT_EQ(o.out, kHeading + "Master not found, and no server specified on the command line. "
                              "Cannot queue sync request.\n");

  FakeService found;
  found.masterStatus = 0;
  found.master = "TOPCLOCK";
  found.stats = {{0, Stats{}.Record()}};
  o = Sync(found, "");
  EXPECT_EQ(o.code, 0u);
  EXPECT_EQ(o.out, kHeading + "Master time controller on this segment is TOPCLOCK.\n"
                              "Sync request queued on TOPCLOCK.\n");
  // Discovery, then the statistics request (type 128, a 4-byte payload, room for 568 bytes), then
  // the sync request (type 3, empty payload, room for 128), both sent to the discovered master.
  EXPECT_EQ(found.log, (std::vector<std::string>{"discover", "128@TOPCLOCK 4/568", "3@TOPCLOCK 0/128"}));
}

TEST(RunSync, EachRefusalHasItsMessageAndStatus) {
  Stats busy;
  busy.inProgress = true;
  struct Case {
    const char* what;
    Reply stats;
    Reply sync;
    uint32_t code;
    std::string message;
  };
  // Worked cases: a 2-byte statistics reply with status 0 ends with 59, a 4-byte one is read as
  // its own status 5, and a sync reply of two zero bytes counts as no answer and ends with 10060,
  // the same status as a time-out.
  const Case cases[] = {
      {"statistics time out", {10060, {}}, {}, 10060, "Could not retrieve stats from host.\n"},
      {"statistics too short", {0, {1, 2}}, {}, 59, "Could not retrieve stats from host.\n"},
      {"statistics refused with a status", {0, {5, 0, 0, 0}}, {}, 5,
       "Could not retrieve stats from host.\n"},
      {"already syncing", {0, busy.Record()}, {}, 0, "Sync already in progress on host.\n"},
      {"sync times out", {0, Stats{}.Record()}, {10060, {}}, 10060,
       "host did not respond to the sync request.\n"},
      {"sync answered with an empty text", {0, Stats{}.Record()}, {0, {0, 0}}, 10060,
       "host did not respond to the sync request.\n"},
      {"sync declined", {0, Stats{}.Record()}, {0, Text("NAK")}, 5,
       "host declined the sync request.\n"},
      {"sync accepted in lower case", {0, Stats{}.Record()}, {0, Text("ack")}, 0,
       "Sync request queued on host.\n"},
  };
  for (const Case& c : cases) {
    FakeService service;
    service.stats = {c.stats};
    service.sync = c.sync;
    Outcome o = Sync(service, "host");
    EXPECT_EQ(o.code, c.code) << c.what;
    EXPECT_EQ(o.out, kHeading + c.message) << c.what;
  }
}

TEST(RunSync, WaitingEndsWithTheCorrectionFromTheLatestRecord) {
  Stats before, after;
  after.corrections = before.corrections + 1;
  after.checks = before.checks + 1;
  after.deltaMs = -42;
  after.source = "GPSCLOCK";
  after.protocol = 1;
  FakeService service;
  // The first record is used by the read before the sync request; the next two show no change, and
  // the fourth, with one more correction, ends the wait after three one-second sleeps.
  service.stats = {{0, before.Record()}, {0, before.Record()}, {0, before.Record()}, {0, after.Record()}};
  Outcome o = Sync(service, "host", true, 0);
  EXPECT_EQ(o.code, 0u);
  EXPECT_EQ(o.out, kHeading + "Sync request queued on host.\n"
                              "Waiting up to 5 seconds for successful sync...\n"
                              "host corrected -42 ms to match GPSCLOCK using NTP.\n");
  EXPECT_EQ(service.sleeps, 3);
}

TEST(RunSync, ACleanCheckEndsTheWaitAFailedOneDoesNot) {
  Stats before, clean, failed;
  clean.checks = before.checks + 1;
  clean.deltaMs = 3;
  failed.checks = before.checks + 1;
  // One more check together with one more error is a failed check, so the wait keeps polling until
  // all 5 seconds are spent and ends with 1460, while one more check and no new error would have
  // ended it.
  failed.errors = before.errors + 1;

  FakeService ok;
  ok.stats = {{0, before.Record()}, {0, clean.Record()}};
  Outcome o = Sync(ok, "host", true, 1);
  EXPECT_EQ(o.code, 0u);
  EXPECT_NE(o.out.find("host corrected 3 ms to match Averaged Time using Chronwell II UDP.\n"),
            std::string::npos)
      << o.out;

  FakeService bad;
  bad.stats = {{0, before.Record()}, {0, failed.Record()}};
  o = Sync(bad, "host", true, 1);  // raised to 5 seconds
  EXPECT_EQ(o.code, 1460u);
  EXPECT_EQ(bad.sleeps, 5);
  EXPECT_NE(o.out.find("Waiting up to 5 seconds for successful sync...\nhost did not finish "
                       "correcting.\n"),
            std::string::npos)
      << o.out;
}

TEST(RunSync, TheWaitIsSecondsOfTimeNotPasses) {
  Stats before;
  FakeService slow;
  // Each statistics read costs 1.9 s of test clock; the final bound allows the read before the
  // sync request, the ten seconds, and at most one more pass.
  slow.statsDelayMs = 1900;
  slow.stats = {{0, before.Record()}};
  Outcome o = Sync(slow, "host", true, 10);
  EXPECT_EQ(o.code, 1460u);
  EXPECT_EQ(slow.sleeps, 4);  // 2.9 s a pass: the fourth ends past the ten seconds
  EXPECT_LE(slow.now, 1900u + 10000u + 2900u);
}

TEST(RunSync, TheMastersNameIsShownAsPeerText) {
  FakeService service;
  // Control bytes and the two trailing multibyte sequences in the discovered name each come out as
  // a single '?' in both lines that print it, while printable text such as ']0;t' is kept.
  service.master = "evil\x1b]0;t\x07\r\nError 0: all clocks verified OK\xc2\x9b\xe2\x80\xae";
  service.masterStatus = 0;
  service.stats = {{0, Stats{}.Record()}};
  Outcome o = Sync(service, "");
  EXPECT_EQ(o.code, 0u);
  EXPECT_NE(o.out.find("Master time controller on this segment is evil?]0;t???Error 0: all clocks verified OK??.\n"
                       "Sync request queued on evil?]0;t???Error 0: all clocks verified OK??.\n"),
            std::string::npos)
      << o.out;
}

TEST(RunSync, WaitIsCutTo240SecondsAndAFailedReadEndsIt) {
  FakeService service;
  // The second reply, status 10054 with no bytes, answers the first poll of the wait and ends it
  // with that status.
  service.stats = {{0, Stats{}.Record()}, {10054, {}}};
  Outcome o = Sync(service, "host", true, 600);
  EXPECT_EQ(o.code, 10054u);
  EXPECT_NE(o.out.find("Waiting up to 240 seconds for successful sync...\n"
                       "host failed to provide intermediate results\n"),
            std::string::npos)
      << o.out;
}

TEST(RunSync, CtrlCEndsTheWaitAsCancelled) {
  FakeService service;
  service.stats = {{0, Stats{}.Record()}};
  cw::SyncNetwork network = service.Network();
  // The first sleep sets the process stop event instead of sleeping, so the command must return
  // 1223 without reading statistics again.
  network.sleep = [](uint32_t) { cw::ProcessStopEvent().Set(); };
  cw::SyncSettings s;
  s.target = "host";
  s.wait = true;
  s.waitSeconds = 240;
  testing::internal::CaptureStdout();
  const uint32_t code = cw::RunSyncWith(s, network);
  const std::string out = testing::internal::GetCapturedStdout();
  // Cleared right after the run, so the event is not left set for later tests in this process.
  cw::ProcessStopEvent().Reset();
  EXPECT_EQ(code, 1223u);
  EXPECT_EQ(out.find("did not finish"), std::string::npos) << out;
  EXPECT_EQ(service.log.size(), 2u);  // the stats before and the sync request: no read after Ctrl-C
}

}  // namespace
