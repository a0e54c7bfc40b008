// The shared counter of cooperating processes: changes from two parties at once are never lost
// and never take it below 0.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>

#if !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "os/shared_memory.h"

namespace {

using os::SectionAccess;
using os::SharedSection;

std::string UniqueName() {
  std::random_device random;
  return std::string("Global\\cwtest-") + std::to_string(random()) + "-counter";
}

TEST(SharedCounter, AddsAndClampsAtBothEnds) {
  const std::string name = UniqueName();
  SharedSection s;
  ASSERT_EQ(SharedSection::Create(name, 16, SectionAccess::ReadWrite, s), 0u);
  struct Case {
    uint32_t start;
    int32_t delta;
    uint32_t expected;
  };
  for (const Case& c : {Case{0, 1, 1}, Case{5, -3, 2}, Case{0, -1, 0}, Case{2, -7, 0},
                        Case{0xFFFFFFFEu, 5, 0xFFFFFFFFu}, Case{0x80000000u, -1, 0x7FFFFFFFu}}) {
    ASSERT_TRUE(s.StoreU32(4, c.start));
    uint32_t after = 12345;
    EXPECT_TRUE(s.AtomicAddClampedU32(4, c.delta, &after));
    EXPECT_EQ(after, c.expected) << c.start << " " << c.delta;
    EXPECT_EQ(s.LoadU32(4), c.expected);
  }
  EXPECT_FALSE(s.AtomicAddClampedU32(2, 1));   // not aligned
  EXPECT_FALSE(s.AtomicAddClampedU32(16, 1));  // past the end
  SharedSection reader;
  ASSERT_EQ(SharedSection::Open(name, 16, SectionAccess::ReadOnly, reader), 0u);
  EXPECT_FALSE(reader.AtomicAddClampedU32(4, 1));
  SharedSection::Remove(name);
}

// Runs `body` in another process where the system can fork (Linux), else in another thread;
// either way through its own view of the section.
template <typename Body>
void InOtherParty(Body body, bool& ok) {
#if !defined(_WIN32)
  pid_t pid = fork();
  if (pid == 0) _exit(body() ? 0 : 1);
  int status = 0;
  waitpid(pid, &status, 0);
  ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
#else
  ok = body();
#endif
}

TEST(SharedCounter, TwoPartiesRacingLoseNothing) {
  const std::string name = UniqueName();
  SharedSection mine;
  ASSERT_EQ(SharedSection::Create(name, 4, SectionAccess::ReadWrite, mine), 0u);
  constexpr int kRounds = 200000;
  ASSERT_TRUE(mine.StoreU32(0, kRounds));
  // One party adds 3 each round, the other takes 1: the counter never comes near 0, so any lost
  // change shows in the end value.
  auto party = [&](int32_t delta) {
    SharedSection view;
    if (SharedSection::Open(name, 4, SectionAccess::ReadWrite, view) != 0) return false;
    for (int i = 0; i < kRounds; ++i) {
      if (!view.AtomicAddClampedU32(0, delta)) return false;
    }
    return true;
  };
  bool otherOk = false;
  std::thread other([&] { InOtherParty([&] { return party(-1); }, otherOk); });
  EXPECT_TRUE(party(3));
  other.join();
  EXPECT_TRUE(otherOk);
  EXPECT_EQ(mine.LoadU32(0), static_cast<uint32_t>(kRounds) * 3);

  // Both take more than there is: the counter stops at 0 and does not wrap.
  bool secondOk = false;
  std::thread second([&] { InOtherParty([&] { return party(-2); }, secondOk); });
  EXPECT_TRUE(party(-2));
  second.join();
  EXPECT_TRUE(secondOk);
  EXPECT_EQ(mine.LoadU32(0), 0u);
  SharedSection::Remove(name);
}

#if !defined(_WIN32)
TEST(SharedCounter, OwnNameCanBeRemovedWithoutAllocating) {
  const std::string name = UniqueName();
  SharedSection s, reader;
  ASSERT_EQ(SharedSection::Create(name, 4, SectionAccess::ReadWrite, s), 0u);
  s.RemoveOwnName();
  EXPECT_EQ(SharedSection::Open(name, 4, SectionAccess::ReadOnly, reader), 2u);
  EXPECT_TRUE(s.StoreU32(0, 7));  // the view stays usable
}
#endif

}  // namespace
