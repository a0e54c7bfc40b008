#pragma once
// Plain files: sequential reading, whole-file reads, atomic replacement, temporary files that
// become a named file only when whole, the current directory and wildcard expansion.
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

// Removes a name (a symbolic link itself, never its target); a name that is not there is 0.
uint32_t RemoveFile(const std::string& path);

// `name` in `directory`, with the system's separator unless the directory ends with one.
std::string PathInDirectory(const std::string& directory, const std::string& name);

// The process's current directory, without a trailing separator (status 0 or the system's error).
uint32_t CurrentDirectory(std::string& out);

// A file that holds data on its way somewhere and is never left behind by accident: it exists
// under no name of its own that anyone could predict or follow, and whatever was not committed
// is removed when the object goes away.
//   Anonymous: in the temporary directory (TMPDIR or /tmp; Windows GetTempPathW), unnamed on
//     Linux (O_TMPFILE, else mkstemp then unlink), delete-on-close on Windows. Cannot be committed.
//   In a directory: a fresh name in the destination directory (mkstemp, mode 0600; Windows
//     GetTempFileNameW), so that CommitAs is a rename within one volume.
class TempFile {
 public:
  TempFile() = default;
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  uint32_t CreateAnonymous();
  uint32_t CreateIn(const std::string& directory);

  bool isOpen() const { return handle_ != -1; }
  uint64_t size() const { return size_; }
  // The name it has until committed (empty for an anonymous file).
  const std::string& path() const { return path_; }

  // Appends every byte (0 or the first failure's status).
  uint32_t Write(const void* data, size_t size);
  // Reading back from the start: Rewind, then Read until `got` is 0.
  uint32_t Rewind();
  uint32_t Read(void* buffer, size_t size, size_t& got);

  // Makes the data durable and renames the file over `finalPath`, replacing what is there: a
  // read-only file, or a symbolic link (the link itself, never its target). On failure the old
  // file stays as it was and the temporary file is removed. After it the object is closed.
  uint32_t CommitAs(const std::string& finalPath);

  // The native handle, for facilities that work on an open file (os/file_stream.h).
  intptr_t handle() const { return handle_; }

 private:
  void Discard();

  intptr_t handle_ = -1;  // a descriptor (Linux) or a HANDLE (Windows)
  std::string path_;
  uint64_t size_ = 0;
};

struct FoundFile {
  std::string path;  // the directory part of the pattern joined with the name
  std::string name;  // the name as found
};
// Expands '*' and '?' in a pattern (no other character is special) and returns the regular files
// that match, directories skipped, in name order. No match is an empty list and status 0.
uint32_t FindFiles(const std::string& pattern, std::vector<FoundFile>& out);

}  // namespace os
