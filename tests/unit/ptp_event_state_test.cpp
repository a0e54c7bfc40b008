// The event monitor's pure words: the PTP state from the event states and the sync-status texts.
#include <gtest/gtest.h>

#include "ptp/ptp_event_state.h"

namespace {

using cw::PtpEventState;

// Each case gives the states {open, set} of the enabled, slave and master events. The result is
// Disabled unless all three events are open and enabled is set. After that, a set slave event
// gives Slave even when master is set, master alone gives Master, and neither gives Listening.
TEST(PtpStateFromEvents, Table) {
  const PtpEventState closed{false, false}, clear{true, false}, set{true, true};
  struct Case {
    PtpEventState enabled, slave, master;
    uint8_t state;
  } cases[] = {
      {set, clear, set, cw::kPtpStateMaster},
      {set, clear, clear, cw::kPtpStateListening},
      {set, set, set, cw::kPtpStateSlave},  // the slave event is read first
      {clear, set, set, cw::kPtpStateDisabled},
      {set, closed, set, cw::kPtpStateDisabled},  // one event missing: nothing is known
      {set, set, closed, cw::kPtpStateDisabled},
      {closed, clear, clear, cw::kPtpStateDisabled},
  };
  for (const Case& c : cases) {
    // The failure message prints flags of the failing case so that the row can be found.
    EXPECT_EQ(cw::PtpStateFromEvents({c.enabled, c.slave, c.master}), c.state)
        << int(c.enabled.set) << int(c.slave.open) << int(c.slave.set) << int(c.master.open);
  }
}

// A null record gets its own text. With words[7] at 3 but words[1] not yet 1, the record reads
// "Service not running". Once words[1] is 1, the words[7] values 1 to 4 map to their texts, and
// any other value, including 0 and 0xFFFFFFFF, reads "Service stopped".
TEST(SyncStatusText, NoRecordNotRunningAndEveryStatusWord) {
  EXPECT_STREQ(cw::SyncStatusText(nullptr), "Invalid memory pointer");
  cw::SyncStatusRecord record;
  record.words[7] = 3;
  EXPECT_STREQ(cw::SyncStatusText(&record), "Service not running");
  record.words[1] = 1;
  const std::pair<uint32_t, const char*> words[] = {
      {1, "Unknown/startup"}, {2, "Checking"}, {3, "Synchronized"}, {4, "Unsynchronized"},
      {0, "Service stopped"}, {5, "Service stopped"}, {7, "Service stopped"}, {0xFFFFFFFF, "Service stopped"}};
  for (const auto& [word, text] : words) {
    record.words[7] = word;
    EXPECT_STREQ(cw::SyncStatusText(&record), text) << word;
  }
}

// Words 3 and 4 give the major and minor parts, and words 5 and 6 give the build as two halves,
// the second padded to four digits: 2024 and 312 give "20240312". words[3] at 0x80000000 prints
// 2147483648, and words[6] holding the bits of -5 prints as "-005".
TEST(SyncStatusVersionText, BuildHalvesArePaddedAndUnsignedFieldsStayUnsigned) {
  cw::SyncStatusRecord record;
  record.words[3] = 2;
  record.words[4] = 10;
  record.words[5] = 2024;
  record.words[6] = 312;
  EXPECT_EQ(cw::SyncStatusVersionText(record), "2.10.b.20240312");
  record.words[3] = 0x80000000u;  // a u32 never prints negative
  record.words[6] = static_cast<uint32_t>(-5);
  EXPECT_EQ(cw::SyncStatusVersionText(record), "2147483648.10.b.2024-005");
}

}  // namespace
