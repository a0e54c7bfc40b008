/*
 * Checks the sync command's pure helpers one at a time: taking the master's name from a discovery
 * reply, classifying the answer to a sync request, clamping the wait, and deciding from two sets
 * of counters whether a wait has finished.
 */
#include "commands/sync_request.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

TEST(MasterName, FirstNameUpToItsNulAndAtMost127Characters) {
  // The name ends at its first NUL; a reply without one is taken whole, an empty reply gives an
  // empty name, and 300 characters are cut to 127.
  EXPECT_EQ(cw::MasterNameFromReply(Bytes(std::string("MASTER1\0SLAVE2\0\0", 16))), "MASTER1");
  EXPECT_EQ(cw::MasterNameFromReply(Bytes("NONUL")), "NONUL");
  EXPECT_EQ(cw::MasterNameFromReply({}), "");
  EXPECT_EQ(cw::MasterNameFromReply(Bytes(std::string(300, 'm'))), std::string(127, 'm'));
}

TEST(SyncReply, AckInAnyCaseIsAcceptedEmptyIsNoAnswer) {
  struct Case {
    std::string reply;
    cw::SyncAnswer expected;
  };
  // A reply that starts with ACK in any case is accepted, so 'AC' is too short and is declined; a
  // reply of only zero bytes counts as no answer.
  const Case cases[] = {
      {"ACK", cw::SyncAnswer::Accepted},
      {"ack", cw::SyncAnswer::Accepted},
      {"AcKnowledged", cw::SyncAnswer::Accepted},
      {"NAK", cw::SyncAnswer::Declined},
      {"AC", cw::SyncAnswer::Declined},
      {std::string("\0\0\0\0", 4), cw::SyncAnswer::NoResponse},
      {"", cw::SyncAnswer::NoResponse},
      {std::string("\x05\0\0\0", 4), cw::SyncAnswer::Declined},  // a 4-byte refusal status
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cw::ClassifySyncReply(Bytes(c.reply)), c.expected) << c.reply;
  }
}

TEST(SyncWait, ClampedToFiveThroughTwoHundredForty) {
  EXPECT_EQ(cw::ClampSyncWaitSeconds(0), 5u);  // -wait alone
  EXPECT_EQ(cw::ClampSyncWaitSeconds(1), 5u);
  EXPECT_EQ(cw::ClampSyncWaitSeconds(30), 30u);
  EXPECT_EQ(cw::ClampSyncWaitSeconds(240), 240u);
  EXPECT_EQ(cw::ClampSyncWaitSeconds(600), 240u);
}

TEST(SyncFinished, CorrectionOrCleanCheckEndsTheWaitAFailedCheckDoesNot) {
  // Fields are errors, checks and corrections, in that order; counters reset to zero also end the
  // wait.
  const cw::SyncCounters before{2, 10, 4};
  struct Case {
    const char* what;
    cw::SyncCounters now;
    bool finished;
  };
  const Case cases[] = {
      {"nothing happened", {2, 10, 4}, false},
      {"a correction", {2, 11, 5}, true},
      {"a correction counted with an error", {3, 11, 5}, true},
      {"a check within limits", {2, 11, 4}, true},
      {"a failed check", {3, 11, 4}, false},
      {"only an error", {3, 10, 4}, false},
      {"statistics reset under us", {0, 0, 0}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(cw::SyncFinished(before, c.now), c.finished) << c.what;
}

}  // namespace
