// Temporary files that become named files only when whole, against the real file system.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "os/file_stream.h"
#include "os/files.h"

namespace {

namespace fs = std::filesystem;

// Makes a directory whose name combines a random number with a per-process counter, so two Dir
// objects in one test never share a path. The destructor removes the tree. entries() counts the
// direct entries, which the tests use to show that temporary files vanished or were renamed into
// place.
class Dir {
 public:
  Dir() {
    static int counter = 0;
    path_ = (fs::temp_directory_path() /
             ("cwcheck-tmpfile-" + std::to_string(std::random_device{}()) + "-" + std::to_string(++counter)))
                .string();
    fs::create_directories(path_);
  }
  ~Dir() { fs::remove_all(path_); }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }
  size_t entries() const { return static_cast<size_t>(std::distance(fs::directory_iterator(path_), {})); }

 private:
  std::string path_;
};

// Reads the whole file in binary mode through its stream buffer and returns the bytes as a string.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Both systems: a read-only file of the final name is replaced, what is not committed vanishes.
TEST(TempFile, CommitReplacesAReadOnlyFileAndAnUncommittedFileVanishes) {
  Dir dir;
  std::string final = dir / "a.cw";
  std::ofstream(final) << "old";
  // The old file is made read-only, so the commit has to replace the directory entry rather than
  // write into the file.
  fs::permissions(final, fs::perms::owner_read);
  {
    os::TempFile dropped;
    ASSERT_EQ(dropped.CreateIn(dir.path()), 0u);
    ASSERT_EQ(dropped.Write("never", 5), 0u);
    // Two entries: the old file and the temporary one, which is created in the same directory.
    EXPECT_EQ(dir.entries(), 2u);
  }
  // Leaving the scope without CommitAs removes the temporary file.
  EXPECT_EQ(dir.entries(), 1u);
  os::TempFile file;
  ASSERT_EQ(file.CreateIn(dir.path()), 0u);
  ASSERT_EQ(file.Write("new data", 8), 0u);
  ASSERT_EQ(file.CommitAs(final), 0u);
  EXPECT_EQ(ReadText(final), "new data");
  EXPECT_EQ(dir.entries(), 1u);
  // Write permission is restored so that the Dir destructor can remove the file.
  fs::permissions(final, fs::perms::owner_all);
}

#ifndef _WIN32
// Committing over a symlink replaces the link itself with a regular file and leaves its target, in
// the other directory, untouched. Both results have mode 0600 whatever the old mode was (here
// 0444), and the TempFile is closed once it is committed.
TEST(TempFile, CommitReplacesReadOnlyFilesAndLinksNotTheirTargets) {
  Dir dir, elsewhere;
  std::string target = elsewhere / "victim";
  std::ofstream(target) << "untouched";
  std::string readOnly = dir / "a.cw";
  std::ofstream(readOnly) << "old";
  chmod(readOnly.c_str(), 0444);
  std::string link = dir / "b.cw";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);

  for (const std::string& final : {readOnly, link}) {
    os::TempFile file;
    ASSERT_EQ(file.CreateIn(dir.path()), 0u);
    ASSERT_EQ(file.Write("new data", 8), 0u);
    EXPECT_EQ(file.size(), 8u);
    ASSERT_EQ(file.CommitAs(final), 0u);
    EXPECT_FALSE(file.isOpen());
    struct stat st;
    // lstat, not stat, so the check sees the entry itself and does not follow a link.
    ASSERT_EQ(lstat(final.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(ReadText(final), "new data");
  }
  EXPECT_EQ(ReadText(target), "untouched");
  EXPECT_EQ(dir.entries(), 2u);  // nothing but the two final files
}

// TMPDIR points at a private directory to show that an anonymous file leaves no entry there.
// CommitAs refuses an anonymous file with status 6. A commit into a missing directory fails, keeps
// the old file and removes the temporary one. TMPDIR is restored at the end.
TEST(TempFile, WhatIsNotCommittedLeavesNothingAndAFailedCommitKeepsTheOldFile) {
  Dir dir, tmp;
  const char* saved = getenv("TMPDIR");
  std::string savedText = saved ? saved : "";
  setenv("TMPDIR", tmp.path().c_str(), 1);
  {
    os::TempFile named, anonymous;
    ASSERT_EQ(named.CreateIn(dir.path()), 0u);
    ASSERT_EQ(anonymous.CreateAnonymous(), 0u);
    ASSERT_EQ(anonymous.Write("0123456789", 10), 0u);
    // Rewind goes back to the start, so Read returns the ten bytes just written.
    ASSERT_EQ(anonymous.Rewind(), 0u);
    char back[16] = {};
    size_t got = 0;
    ASSERT_EQ(anonymous.Read(back, sizeof back, got), 0u);
    EXPECT_EQ(std::string(back, got), "0123456789");
    EXPECT_EQ(anonymous.CommitAs(dir / "x"), 6u);  // an anonymous file has no name to rename
    EXPECT_EQ(dir.entries(), 1u);
    EXPECT_EQ(tmp.entries(), 0u);
  }
  // Both objects are destroyed at the end of the block; the named one was the only entry in dir,
  // and it is gone.
  EXPECT_EQ(dir.entries(), 0u);

  std::string old = dir / "old";
  std::ofstream(old) << "keep";
  os::TempFile file;
  ASSERT_EQ(file.CreateIn(dir.path()), 0u);
  ASSERT_EQ(file.Write("x", 1), 0u);
  EXPECT_NE(file.CommitAs(dir / "missing-dir/old"), 0u);
  EXPECT_EQ(ReadText(old), "keep");
  // The single entry left is "old"; the temporary file from the failed commit is gone.
  EXPECT_EQ(dir.entries(), 1u);
  if (saved) setenv("TMPDIR", savedText.c_str(), 1); else unsetenv("TMPDIR");
}

// The block is written under "DriftEx", read back as the attribute "user.DriftEx", and survives
// CommitAs. Status 50 skips the test on file systems without user attributes. RemoveFile on a
// symlink removes only the link, and removing it again still gives 0.
TEST(TempFile, StreamTravelsWithTheCommitAndRemoveFileTakesLinksOnly) {
  Dir dir;
  os::TempFile file;
  ASSERT_EQ(file.CreateIn(dir.path()), 0u);
  // The first and last bytes are set so that a truncated or shifted copy would differ.
  std::vector<uint8_t> block(256, 0);
  block[0] = 2;
  block[255] = 7;
  uint32_t status = os::WriteFileStream(file, "DriftEx", block);
  if (status == 50) GTEST_SKIP() << "no user extended attributes on this file system";
  ASSERT_EQ(status, 0u);
  ASSERT_EQ(file.CommitAs(dir / "f.cw"), 0u);
  std::vector<uint8_t> back(300);
  // The buffer holds 300 bytes, more than the 256 stored, so n reports the stored length exactly.
  ssize_t n = getxattr((dir / "f.cw").c_str(), "user.DriftEx", back.data(), back.size());
  ASSERT_EQ(n, 256);
  back.resize(256);
  EXPECT_EQ(back, block);

  std::string link = dir / "l";
  ASSERT_EQ(symlink((dir / "f.cw").c_str(), link.c_str()), 0);
  EXPECT_EQ(os::RemoveFile(link), 0u);
  EXPECT_EQ(os::RemoveFile(link), 0u);  // already gone
  EXPECT_TRUE(fs::exists(dir / "f.cw"));

  std::string cwd;
  ASSERT_EQ(os::CurrentDirectory(cwd), 0u);
  EXPECT_EQ(cwd, fs::current_path().string());
}

#endif

}  // namespace
