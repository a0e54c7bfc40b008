// The sync-status view against objects that a stand-in service creates or that the view creates.
#ifndef _WIN32
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

#include "clock/sync_status_view.h"
#include "common/object_names.h"

namespace {

// The status that Wait returns when the event is not signalled.
constexpr uint32_t kWaitTimeout = 258;

class SyncStatusObjects : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    // Sets a random CHRONWELL_SHM_PREFIX before anything is created; TearDown removes the status
    // section and unsets the variable.
    setenv("CHRONWELL_SHM_PREFIX", ("cwtest-" + std::to_string(random()) + "-").c_str(), 1);
  }
  void TearDown() override {
    os::SharedSection::Remove(cw::kSyncStatusSectionName);
    unsetenv("CHRONWELL_SHM_PREFIX");
  }
};

TEST_F(SyncStatusObjects, ViewCreatesWhatIsMissingAndReadsTheServiceRecord) {
  // The service has only its notify event and the record so far.
  os::NamedEvent serviceNotify;
  bool existed = true;
  ASSERT_EQ(os::NamedEvent::Create(cw::KernelObjectName(cw::kSyncNotifyEventName), false,
                                   serviceNotify, existed), 0u);
  os::SharedSection serviceRecord;
  ASSERT_EQ(os::SharedSection::Create(cw::kSyncStatusSectionName, cw::kSyncStatusSize,
                                      os::SectionAccess::ReadWrite, serviceRecord), 0u);
  // Eight 32-bit words at offsets 0 to 28; words 1 to 7 come back as running, role, the two
  // version parts, the two build parts and status.
  const uint32_t words[8] = {0, 1, 2, 5, 2, 2024, 101, 3};
  for (size_t i = 0; i < 8; ++i) serviceRecord.StoreU32(4 * i, words[i]);

  cw::SyncStatusView view;
  cw::SyncStatusRecord record;
  // Read fails until Open succeeds, and a second Open on a view that is already open also returns
  // 0.
  EXPECT_FALSE(view.Read(record));
  ASSERT_EQ(view.Open(), 0u);
  ASSERT_EQ(view.Open(), 0u);  // already open
  ASSERT_TRUE(view.Read(record));
  EXPECT_EQ(record.running(), 1u);
  EXPECT_EQ(record.role(), 2u);
  EXPECT_EQ(record.versionMajor(), 5u);
  EXPECT_EQ(record.versionMinor(), 2u);
  EXPECT_EQ(record.buildHigh(), 2024u);
  EXPECT_EQ(record.buildLow(), 101);
  EXPECT_EQ(record.status(), 3u);

  // The events it created are manual-reset and start clear; the service's one is shared.
  EXPECT_EQ(view.Synchronized().Wait(0), kWaitTimeout);
  os::NamedEvent serviceSync;
  ASSERT_EQ(os::NamedEvent::Open(cw::KernelObjectName(cw::kSyncSynchronizedEventName), serviceSync),
            0u);
  serviceSync.Set();
  // Both zero-timeout waits succeed after a single Set, so the event stays signalled: it is
  // manual-reset.
  EXPECT_EQ(view.Synchronized().Wait(0), 0u);
  EXPECT_EQ(view.Synchronized().Wait(0), 0u);
  serviceNotify.Set();
  EXPECT_EQ(view.Notify().Wait(100), 0u);

  // A change the service makes after Open shows on the next Read, with no need to reopen.
  serviceRecord.StoreU32(28, 4);
  ASSERT_TRUE(view.Read(record));
  EXPECT_EQ(record.status(), 4u);

  // Release also closes the events that the view holds.
  view.Release();
  EXPECT_FALSE(view.IsOpen());
  EXPECT_FALSE(view.Read(record));
  EXPECT_FALSE(view.Notify().IsOpen());
}

TEST_F(SyncStatusObjects, WithoutAServiceTheRecordIsZero) {
  cw::SyncStatusView view;
  // With no service the view creates the section itself, and a fresh section reads as all zero.
  ASSERT_EQ(view.Open(), 0u);
  cw::SyncStatusRecord record;
  ASSERT_TRUE(view.Read(record));
  EXPECT_EQ(record.running(), 0u);
  EXPECT_EQ(record.status(), 0u);
}

}  // namespace
#endif
