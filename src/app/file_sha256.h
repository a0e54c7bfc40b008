#pragma once
// SHA-256 of whole files, read in 1 MiB blocks that the hasher owns and reuses from file to file.
#include <cstdint>
#include <memory>
#include <string>

namespace cw {

inline constexpr size_t kHashBlockSize = 0x100000;  // 1 MiB

class FileSha256 {
 public:
  // With `overlapReading` a helper thread reads the next block while this one hashes the last
  // (two blocks); without it the file is read and hashed in turn through one block.
  explicit FileSha256(bool overlapReading) : overlap_(overlapReading) {}
  FileSha256(FileSha256&&) = default;

  // The 64-character lower-case hexadecimal digest of the file's contents; an empty text when
  // the file could not be read or no block could be had, with the reason in `status`.
  std::string Hash(const std::string& path, uint32_t& status);

 private:
  bool overlap_;
  std::unique_ptr<uint8_t[]> blocks_[2];
};

// One file, as fast as the hash allows (reading overlapped with hashing).
std::string HashFileSha256(const std::string& path, uint32_t& status);

}  // namespace cw
