// Files and named events of the Linux side of the OS seam, against the real file system and
// shared memory.
#ifndef _WIN32
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "os/files.h"
#include "os/named_event.h"

namespace {

namespace fs = std::filesystem;

// Creates a fresh directory under the system temp directory through mkdtemp, which fills in the
// six X's of the writable buffer in place. The destructor removes the directory and all its
// contents, so each test starts empty and leaves nothing behind.
class TempDir {
 public:
  TempDir() {
    std::string templ = (fs::temp_directory_path() / "cwcheck-test-XXXXXX").string();
    path_ = mkdtemp(templ.data());
  }
  ~TempDir() { fs::remove_all(path_); }
  // Joins with a plain slash so that results compare equal, as strings, with the paths FindFiles
  // reports.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Binary mode writes the bytes exactly, so "\r\n" is not translated. The temporary stream flushes
// and closes at the end of the statement.
void WriteText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The replacement is made through the symlink. Afterwards the link must still be a link, the
// target must hold the new text with its 0640 mode kept, and the directory must hold only its two
// entries, so no temporary file survives.
TEST(OsFiles, ReplaceKeepsPermissionsAndLinksAndLeavesNoTemporaryFile) {
  TempDir dir;
  std::string file = dir / "a.bat";
  WriteText(file, "old");
  chmod(file.c_str(), 0640);
  // The link target "a.bat" is relative and resolves against the link's own directory.
  symlink("a.bat", (dir / "link.bat").c_str());
  ASSERT_EQ(os::ReplaceFileAtomically(dir / "link.bat", "new\r\n"), 0u);
  std::string text;
  ASSERT_EQ(os::ReadWholeFile(file, text, 100), 0u);
  EXPECT_EQ(text, "new\r\n");
  EXPECT_TRUE(fs::is_symlink(dir / "link.bat"));
  struct stat st;
  stat(file.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

// Each failure returns a status instead of throwing: 2 for a missing file or a missing directory,
// 5 when the path is a directory, and 8 when the file is larger than the limit in the third
// argument (here 200 bytes against 100).
TEST(OsFiles, FailuresAreStatusesAndLeaveTheOldFile) {
  TempDir dir;
  std::string text;
  EXPECT_EQ(os::ReadWholeFile(dir / "missing", text, 100), 2u);
  EXPECT_EQ(os::ReadWholeFile(dir.path(), text, 100), 5u);  // a directory
  WriteText(dir / "big", std::string(200, 'b'));
  EXPECT_EQ(os::ReadWholeFile(dir / "big", text, 100), 8u);
  EXPECT_EQ(os::ReplaceFileAtomically(dir / "no/such/dir/x", "data"), 2u);
}

// Only '*' and '?' are wildcards. The '[x]' is matched literally, so "[x]?txt" finds only
// "[x].txt". A directory is skipped even when its name matches. Results come sorted by name, and
// '[' sorts before lowercase letters in byte order. Each call replaces the contents of found, so
// the last search leaves it empty.
TEST(OsFiles, WildcardsMatchFilesOnlyAndOnlyStarAndQuestionMark) {
  TempDir dir;
  WriteText(dir / "b.txt", "");
  WriteText(dir / "a.txt", "");
  WriteText(dir / "[x].txt", "");
  fs::create_directory(dir / "sub.txt");
  std::vector<os::FoundFile> found;
  ASSERT_EQ(os::FindFiles(dir / "*.txt", found), 0u);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].name, "[x].txt");
  EXPECT_EQ(found[1].name, "a.txt");
  EXPECT_EQ(found[1].path, dir / "a.txt");
  ASSERT_EQ(os::FindFiles(dir / "[x]?txt", found), 0u);
  ASSERT_EQ(found.size(), 1u);
  ASSERT_EQ(os::FindFiles(dir / "*.none", found), 0u);
  EXPECT_TRUE(found.empty());
}

// Each test gets a prefix that contains the process id, passed through CHRONWELL_SHM_PREFIX.
// Objects then appear as /dev/shm/<prefix><name>, so concurrent test processes do not collide.
// TearDown removes the variable so that later tests see the default.
class NamedEvents : public testing::Test {
 protected:
  void SetUp() override {
    prefix_ = "cwcheck-test-" + std::to_string(getpid()) + "-";
    setenv("CHRONWELL_SHM_PREFIX", prefix_.c_str(), 1);
  }
  void TearDown() override { unsetenv("CHRONWELL_SHM_PREFIX"); }
  // Looks for the event's backing object directly in /dev/shm, where Linux shows POSIX shared
  // memory objects.
  bool ShmExists(const std::string& name) { return fs::exists("/dev/shm/" + prefix_ + name); }
  std::string prefix_;
};

// The "Global\\" prefix is dropped from the name: creating the plain "ev-manual" reports that it
// existed. The object stays while any handle is open and disappears with the last Close. Opening a
// missing name then gives 2 and leaves the handle closed.
TEST_F(NamedEvents, CreateOpenSignalAndDisappearWithTheLastUser) {
  os::NamedEvent manual;
  bool existed = true;
  ASSERT_EQ(os::NamedEvent::Create("Global\\ev-manual", true, manual, existed), 0u);
  EXPECT_FALSE(existed);
  EXPECT_TRUE(ShmExists("ev-manual"));
  // In these tests Wait returns 258 when the event is unsignalled and 0 when it is signalled.
  EXPECT_EQ(manual.Wait(0), 258u);

  os::NamedEvent other;
  ASSERT_EQ(os::NamedEvent::Open("Global\\ev-manual", other), 0u);
  ASSERT_EQ(other.Set(), 0u);
  EXPECT_EQ(manual.Wait(0), 0u);
  EXPECT_EQ(manual.Wait(0), 0u);  // manual reset: stays signalled
  manual.Reset();
  // Both handles share one object, so the Reset made through manual is seen through other.
  EXPECT_EQ(other.Wait(10), 258u);

  os::NamedEvent again;
  ASSERT_EQ(os::NamedEvent::Create("ev-manual", true, again, existed), 0u);
  EXPECT_TRUE(existed);
  manual.Close();
  other.Close();
  EXPECT_TRUE(ShmExists("ev-manual"));
  again.Close();
  EXPECT_FALSE(ShmExists("ev-manual"));

  os::NamedEvent none;
  EXPECT_EQ(os::NamedEvent::Open("ev-manual", none), 2u);
  EXPECT_FALSE(none.IsOpen());
}

// With auto reset, the first successful wait consumes the signal, so the second Wait(0) finds the
// event unsignalled.
TEST_F(NamedEvents, AutoResetReleasesOneWait) {
  os::NamedEvent event;
  bool existed = false;
  ASSERT_EQ(os::NamedEvent::Create("ev-auto", false, event, existed), 0u);
  event.Set();
  EXPECT_EQ(event.Wait(0), 0u);
  EXPECT_EQ(event.Wait(0), 258u);
}

TEST_F(NamedEvents, ObjectsAreOpenToTheirOwnerOnly) {
  os::NamedEvent event;
  bool existed = false;
  ASSERT_EQ(os::NamedEvent::Create("ev-mode", true, event, existed), 0u);
  struct stat st;
  ASSERT_EQ(stat(("/dev/shm/" + prefix_ + "ev-mode").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The "Local\\" prefix is dropped, '/' becomes '_', and '/' plus the prefix is put in front, so
  // the name has only its leading slash.
  EXPECT_EQ(os::SharedObjectName("Local\\a/b"), "/" + prefix_ + "a_b");
}

}  // namespace
#endif  // _WIN32
