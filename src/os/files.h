#pragma once
// Plain files: sequential reading, whole-file reads, atomic replacement and wildcard expansion.
// Windows: CreateFileA (FILE_FLAG_SEQUENTIAL_SCAN), MoveFileExA, FindFirstFileA/FindNextFileA.
// Linux: open/read with posix_fadvise, a temporary file renamed over the old one, glob(3).
// Statuses: 0 success, 2 not found, 3 path not found, 5 access denied, others through the errno
// table of os/status.h.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace os {

class InputFile {
 public:
  InputFile() = default;
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Opens an existing regular file for reading; `sequential` hints a front-to-back scan.
  // A directory gives 5 (access denied), as on Windows.
  uint32_t Open(const std::string& path, bool sequential);
  // Reads up to `size` bytes; `got` 0 means the end of the file.
  uint32_t Read(void* buffer, size_t size, size_t& got);
  void Close();

 private:
  intptr_t handle_ = -1;  // a descriptor (Linux) or a HANDLE (Windows)
};

// Reads a whole file. A file larger than maxBytes gives 8 (not enough memory) and no data.
uint32_t ReadWholeFile(const std::string& path, std::string& out, size_t maxBytes);

// Replaces (or creates) a file with `data` through a temporary file in the same directory that is
// renamed over it: readers see the old or the new contents, never a half-written file, and a
// failure leaves the old file whole. An existing file keeps its permission bits.
uint32_t ReplaceFileAtomically(const std::string& path, const std::string& data);

struct FoundFile {
  std::string path;  // the directory part of the pattern joined with the name
  std::string name;  // the name as found
};
// Expands '*' and '?' in a pattern (no other character is special) and returns the regular files
// that match, directories skipped, in name order. No match is an empty list and status 0.
uint32_t FindFiles(const std::string& pattern, std::vector<FoundFile>& out);

}  // namespace os
