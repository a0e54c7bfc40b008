/*
 * Implements POSIX file access: atomic whole-file replacement, read-only input files, temporary
 * files that stay anonymous or are committed under a final name by rename, path helpers and
 * wildcard search. Failures become status codes through StatusFromErrno, and the read and write
 * loops retry on EINTR. A TempFile holds a descriptor, an optional path and a byte count:
 * CreateAnonymous or CreateIn starts it, Write, Rewind and Read use it, and CommitAs or Discard
 * ends it.
 */
#include "os/files.h"

#include <fcntl.h>
#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "os/posix/write_all.h"
#include "os/posix/unique_fd.h"
#include "os/status.h"

namespace os {

namespace {

using posix::UniqueFd;

constexpr uint32_t kOk = 0;
constexpr uint32_t kAccessDenied = 5;
constexpr uint32_t kNotEnoughMemory = 8;

// Must run straight after the failing call, before anything else can change errno.
uint32_t ErrnoStatus() { return StatusFromErrno(errno); }

// Examples: "a/b" gives "a", "/x" gives "/", and "x" gives ".".
std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Only '*' and '?' are wildcards: glob's other special characters are taken literally.
std::string EscapeForGlob(const std::string& pattern) {
  std::string out;
  for (char c : pattern) {
    // Example: "[ab]*" becomes "\[ab\]*", so only the star still matches.
    if (c == '[' || c == ']' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

// Loops over short writes until every byte is out; empty data writes nothing and returns kOk.
uint32_t WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ErrnoStatus();
    done += static_cast<size_t>(n);
  }
  return kOk;
}

InputFile::~InputFile() { Close(); }

void InputFile::Close() {
  if (handle_ >= 0) close(static_cast<int>(handle_));
  // Setting -1 makes a second Close, or the destructor after Close, do nothing.
  handle_ = -1;
}

namespace {
// One read(2), restarted when a signal interrupts it; 0 bytes means the end of the file.
uint32_t ReadOnce(intptr_t handle, void* buffer, size_t size, size_t& got) {
  got = 0;
  for (;;) {
    ssize_t n = read(static_cast<int>(handle), buffer, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ErrnoStatus();
    got = static_cast<size_t>(n);
    return kOk;
  }
}

}  // namespace

uint32_t InputFile::Open(const std::string& path, bool sequential) {
  // Any file already open is closed first, so reopening never keeps two handles.
  Close();
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return ErrnoStatus();
  struct stat st;
  if (fstat(fd.get(), &st) != 0) return ErrnoStatus();
  // Opening a directory read-only succeeds, so fstat is what turns it away.
  if (S_ISDIR(st.st_mode)) return kAccessDenied;
  if (sequential) posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);  // a hint; failure is harmless
  // Ownership passes to handle_ only at the end; on every earlier return UniqueFd closes the
  // descriptor.
  handle_ = fd.release();
  return kOk;
}

uint32_t InputFile::Read(void* buffer, size_t size, size_t& got) {
  return ReadOnce(handle_, buffer, size, got);
}

uint32_t ReplaceFileAtomically(const std::string& givenPath, const std::string& data) {
  // A symbolic link stays a link: its target is what gets replaced.
  std::string path = givenPath;
  char resolved[PATH_MAX];
  // When realpath fails, for example because the file does not exist yet, the given path is used
  // as written.
  if (realpath(givenPath.c_str(), resolved)) path = resolved;

  // The temporary file sits beside the target, so the rename stays inside one file system, where
  // it is atomic.
  std::string temp = path + ".tmp-XXXXXX";
  UniqueFd fd(mkostemp(temp.data(), O_CLOEXEC));
  if (fd.get() < 0) return ErrnoStatus();
  struct stat st;
  mode_t mode;
  if (stat(path.c_str(), &st) == 0) {
    // An existing file keeps its permission bits, including setuid, setgid and sticky.
    mode = st.st_mode & 07777;
  } else {
    // umask can only be read by setting it, so it is set to 0 and restored at once.
    mode_t mask = umask(0);  // a new file gets what open(2) would have given it
    umask(mask);
    mode = 0666 & ~mask;
  }
  uint32_t status = kOk;
  if (fchmod(fd.get(), mode) != 0) status = ErrnoStatus();
  if (status == kOk) status = WriteAll(fd.get(), data);
  // The data reaches disk before the rename, so the name never points at a partly written file.
  if (status == kOk && fsync(fd.get()) != 0) status = ErrnoStatus();
  if (status == kOk && close(fd.release()) != 0) status = ErrnoStatus();
  if (status == kOk && rename(temp.c_str(), path.c_str()) != 0) status = ErrnoStatus();
  if (status != kOk) {
    // On any failure the temporary file is removed and the target stays untouched.
    unlink(temp.c_str());
    return status;
  }
  UniqueFd dir(open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) fsync(dir.get());  // makes the rename durable; best effort
  return kOk;
}

// Example: "d" and "f" give "d/f", "d/" and "f" give "d/f", and an empty directory gives "f"
// alone.
std::string PathInDirectory(const std::string& d, const std::string& name) {
  if (d.empty()) return name;
  return (d.back() == '/') ? d + name : d + '/' + name;
}

uint32_t RemoveFile(const std::string& path) {
  // A file that is already gone counts as removed.
  if (unlink(path.c_str()) == 0 || errno == ENOENT) return kOk;
  return ErrnoStatus();
}

uint32_t CurrentDirectory(std::string& out) {
  out.clear();
  std::vector<char> buffer(PATH_MAX);
  for (;;) {
    if (getcwd(buffer.data(), buffer.size())) break;
    // The buffer starts at PATH_MAX and doubles on ERANGE; past 1 MiB the ERANGE status is
    // returned.
    if (errno != ERANGE || buffer.size() > (1u << 20)) return ErrnoStatus();
    buffer.resize(buffer.size() * 2);
  }
  out = buffer.data();
  // Trailing slash dropped, except for the root "/" itself.
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return kOk;
}

namespace {

std::string TemporaryDirectory() {
  const char* dir = getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  return dir && *dir ? dir : "/tmp";
}

}  // namespace

TempFile::~TempFile() { Discard(); }

// Closes the descriptor and unlinks a named file; each step checks its state, so a second call
// does nothing.
void TempFile::Discard() {
  if (handle_ >= 0) close(static_cast<int>(handle_));
  if (!path_.empty()) unlink(path_.c_str());
  handle_ = -1;
  path_.clear();
  size_ = 0;
}

uint32_t TempFile::CreateAnonymous() {
  Discard();
  std::string dir = TemporaryDirectory();
  // An O_TMPFILE file has no name at all, so nothing is left behind if the process dies.
  int fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    // File systems without O_TMPFILE: a private name, unlinked at once.
    std::string name = dir + "/cwcheck-XXXXXX";
    fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return ErrnoStatus();
    // path_ stays empty: the file lives on through the descriptor only, so Discard has no name to
    // unlink and CommitAs refuses it.
    unlink(name.c_str());
  }
  handle_ = fd;
  return kOk;
}

uint32_t TempFile::CreateIn(const std::string& directory) {
  Discard();
  // The named file is created in the target's own directory, so that CommitAs can rename it into
  // place within one file system.
  std::string name = (directory.empty() ? std::string(".") : directory) + "/.cwcheck-XXXXXX";
  int fd = mkostemp(name.data(), O_CLOEXEC);  // mode 0600, never an existing name
  if (fd < 0) return ErrnoStatus();
  handle_ = fd;
  path_ = name;
  return kOk;
}

uint32_t TempFile::Write(const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  size_t done = 0;
  while (done < size) {
    ssize_t n = write(static_cast<int>(handle_), p + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ErrnoStatus();
    done += static_cast<size_t>(n);
  }
  // size_ grows only once every byte is written; after an error it still excludes the bytes
  // written before it.
  size_ += size;
  return kOk;
}

uint32_t TempFile::Rewind() {
  // Moves back to the start so that Read returns what Write put in.
  return lseek(static_cast<int>(handle_), 0, SEEK_SET) == 0 ? kOk : ErrnoStatus();
}

uint32_t TempFile::Read(void* buffer, size_t size, size_t& got) {
  return ReadOnce(handle_, buffer, size, got);
}

uint32_t TempFile::CommitAs(const std::string& finalPath) {
  // Only a file from CreateIn can be committed; an anonymous one has no path to rename.
  if (handle_ < 0 || path_.empty()) return 6;  // invalid handle: nothing to commit
  uint32_t status = kOk;
  if (fsync(static_cast<int>(handle_)) != 0) status = ErrnoStatus();
  // rename(2) replaces the name itself: a read-only file or a symbolic link is swapped out, and
  // a link's target is never written.
  if (status == kOk && rename(path_.c_str(), finalPath.c_str()) != 0) status = ErrnoStatus();
  if (status != kOk) {
    // On failure Discard closes and unlinks the temporary file, so nothing is left behind.
    Discard();
    return status;
  }
  close(static_cast<int>(handle_));
  handle_ = -1;
  // path_ is cleared so that the destructor's Discard never unlinks the committed file.
  path_.clear();
  UniqueFd dir(open(DirectoryOf(finalPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) fsync(dir.get());  // makes the rename durable; best effort
  return kOk;
}

uint32_t FindFiles(const std::string& pattern, std::vector<FoundFile>& out) {
  out.clear();
  glob_t matches{};
  // Results come unsorted and are sorted by path below, so the order does not depend on the file
  // system.
  int rc = glob(EscapeForGlob(pattern).c_str(), GLOB_NOSORT, nullptr, &matches);
  uint32_t status = kOk;
  if (rc == 0) {
    for (size_t i = 0; i < matches.gl_pathc; ++i) {
      std::string path = matches.gl_pathv[i];
      struct stat st;
      // Directories are skipped, and so is any entry that stat cannot read.
      if (stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
      size_t slash = path.rfind('/');
      // The name part is the text after the last slash.
      out.push_back({path, slash == std::string::npos ? path : path.substr(slash + 1)});
    }
  } else if (rc == GLOB_NOSPACE) {
    status = kNotEnoughMemory;
  } else if (rc == GLOB_ABORTED) {
    status = kAccessDenied;
  }  // GLOB_NOMATCH: an empty list
  // Freed on every outcome; any glob result not handled above also returns kOk with an empty list.
  globfree(&matches);
  std::sort(out.begin(), out.end(), [](const FoundFile& a, const FoundFile& b) { return a.path < b.path; });
  return status;
}

}  // namespace os
