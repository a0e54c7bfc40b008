/*
 * Checks that cw::FileSha256 and cw::HashFileSha256 return the lowercase hex SHA-256 of a file's
 * whole contents, compared with a digest that os::Hasher computes over the same bytes in one call.
 * A fixture makes a fresh temporary directory for each test, writes the files there and removes it
 * afterwards. One hasher object is reused across many files, and across unreadable paths, in both
 * overlap modes. Any state left over between calls, a dropped or repeated block, or a failure that
 * sticks therefore shows up in a later file's digest.
 */
#include "app/file_sha256.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "os/digest.h"

namespace {

namespace fs = std::filesystem;

class HashDir : public testing::Test {
 protected:
  void SetUp() override {
    // The random suffix gives each run its own directory, so runs at the same time do not share
    // files.
    dir_ = fs::path(testing::TempDir()) / ("cwcheck-sha256-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Write(const std::string& name, const std::string& bytes) {
    std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  fs::path dir_;
};

// Encodes each digest byte as two lowercase hex digits, high nibble first, to match the form Hash
// returns.
std::string Reference(const std::string& bytes) {
  os::Hasher hasher(os::DigestKind::Sha256);
  hasher.Update(bytes.data(), bytes.size());
  uint8_t digest[os::kMaxDigestSize];
  size_t size = hasher.Final(digest);
  std::string hex;
  for (size_t i = 0; i < size; ++i) {
    static const char kDigits[] = "0123456789abcdef";
    hex += kDigits[digest[i] >> 4];
    hex += kDigits[digest[i] & 15];
  }
  return hex;
}

// One hasher goes through files of every size around the block boundaries, in both modes: a
// block handed back too early, a short last block or state left from the last file shows here.
TEST_F(HashDir, EqualsTheDigestOfTheWholeContentsAroundBlockBoundaries) {
  // The fixed seed makes the file contents the same on every run, so a failure can be repeated.
  std::mt19937 random(31);
  const size_t sizes[] = {0, 1, cw::kHashBlockSize - 1, cw::kHashBlockSize, cw::kHashBlockSize + 1,
                          3 * cw::kHashBlockSize + 17};
  for (bool overlap : {false, true}) {
    cw::FileSha256 hasher(overlap);
    for (size_t size : sizes) {
      SCOPED_TRACE(testing::Message() << "overlap " << overlap << ", " << size << " bytes");
      std::string bytes(size, '\0');
      for (char& c : bytes) c = static_cast<char>(random());
      std::string path = Write("f" + std::to_string(size), bytes);
      // Starting `status` at 99 means the check for 0 passes only if Hash actually writes the
      // success status.
      uint32_t status = 99;
      EXPECT_EQ(hasher.Hash(path, status), Reference(bytes));
      EXPECT_EQ(status, 0u);
    }
  }
  uint32_t status = 99;
  // The expected hex is the standard SHA-256 digest of "abc".
  EXPECT_EQ(cw::HashFileSha256(Write("abc", "abc"), status),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// Each unreadable path must return an empty string with its own status: 2 for a missing file and 5
// for a directory. On non-Windows systems, 1117 is added for a read that fails right after the
// file opens. Hashing the good file after every failure shows that the same hasher still works.
TEST_F(HashDir, FilesThatCannotBeReadGiveTheirStatusAndTheHasherGoesOn) {
  fs::create_directories(dir_ / "folder");
  struct Case {
    std::string path;
    uint32_t status;
  } cases[] = {
      {(dir_ / "missing").string(), 2},
      {(dir_ / "folder").string(), 5},
#ifndef _WIN32
      {"/proc/self/mem", 1117},  // opens as a file, then the very first read fails (EIO)
#endif
  };
  std::string good = Write("good", std::string(cw::kHashBlockSize + 5, 'x'));
  for (bool overlap : {false, true}) {
    cw::FileSha256 hasher(overlap);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "overlap " << overlap << ", " << c.path);
      uint32_t status = 0;
      EXPECT_EQ(hasher.Hash(c.path, status), "");
      EXPECT_EQ(status, c.status);
      EXPECT_EQ(hasher.Hash(good, status), Reference(std::string(cw::kHashBlockSize + 5, 'x')));
    }
  }
}

}  // namespace
