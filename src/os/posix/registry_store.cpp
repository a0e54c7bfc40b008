#include "os/posix/registry_store.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <mutex>
#include <utility>

#include "os/registry.h"
#include "os/posix/write_all.h"
#include "os/posix/unique_fd.h"
#include "os/status.h"

namespace os::registry_store {

namespace {

using posix::UniqueFd;

constexpr uint32_t kOk = 0;
constexpr uint32_t kAccessDenied = 5;
constexpr uint32_t kLockViolation = 33;
constexpr uint32_t kBadDb = 1009;
// A writer holds the lock for one rewrite; a lock held longer belongs to a stuck or hostile
// holder, and no run may hang on it.
constexpr long kLockWaitMs = 10000;
constexpr long kLockPollMs = 2;
// File times are only as fine as the file system keeps them: a file changed within one step of
// that clock could change again without its times moving, so its bytes are compared before the
// parsed copy is used. Times with nanoseconds move with the kernel's tick (at most 10 ms); times
// in whole seconds may be as coarse as two.
constexpr int64_t kFineStepNs = 20'000'000;
constexpr int64_t kCoarseStepNs = 2'000'000'000;

uint32_t ErrnoStatus() { return StatusFromErrno(errno); }

uint32_t Refuse(std::string* reason, const char* text) {
  if (reason) *reason = text;
  return kBadDb;
}

const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory, not a regular file";
  if (S_ISFIFO(mode)) return "a FIFO, not a regular file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device, not a regular file";
  if (S_ISSOCK(mode)) return "a socket, not a regular file";
  if (S_ISLNK(mode)) return "a symbolic link where a regular file was";
  return "not a regular file";
}

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

uint32_t MakeDirectories(const std::string& dir) {
  struct stat st;
  if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? kOk : StatusFromErrno(ENOTDIR);
  if (errno != ENOENT) return ErrnoStatus();
  std::string parent = DirectoryOf(dir);
  if (parent != dir) {
    uint32_t status = MakeDirectories(parent);
    if (status != kOk) return status;
  }
  if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return ErrnoStatus();
  return kOk;
}

// Where the store is: the regular file itself (a link followed), or where a missing one goes.
struct Location {
  std::string path;
  bool exists = false;
  struct stat st {};
};

uint32_t Locate(Location& out, std::string* reason) {
  out = Location{};
  out.path = RegistryStorePath();
  if (lstat(out.path.c_str(), &out.st) != 0) return errno == ENOENT ? kOk : ErrnoStatus();
  if (S_ISLNK(out.st.st_mode)) {
    char resolved[PATH_MAX];
    if (!realpath(out.path.c_str(), resolved)) {
      if (errno == ELOOP) return Refuse(reason, "a loop of symbolic links");
      if (errno == ENOENT) return Refuse(reason, "a symbolic link to nothing");
      return ErrnoStatus();
    }
    out.path = resolved;
    if (lstat(out.path.c_str(), &out.st) != 0) return ErrnoStatus();
  }
  if (!S_ISREG(out.st.st_mode)) return Refuse(reason, KindOf(out.st.st_mode));
  out.exists = true;
  return kOk;
}

struct Identity {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = -1;
  timespec mtime{}, ctime{};

  static Identity Of(const struct stat& st) { return {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim}; }
  bool operator==(const Identity& o) const {
    return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
  }
};

int64_t Nanoseconds(const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

bool ChangedRecently(const struct stat& st) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const int64_t newest = std::max(Nanoseconds(st.st_mtim), Nanoseconds(st.st_ctim));
  const bool fine = st.st_mtim.tv_nsec != 0 || st.st_ctim.tv_nsec != 0;
  return Nanoseconds(now) - newest < (fine ? kFineStepNs : kCoarseStepNs);
}

// The store parsed once per process and kept while the file stays the same (device, inode, size,
// modification and change times), so a run reads and parses it once however often it looks.
struct Cache {
  std::mutex mutex;
  std::string path;  // empty: nothing kept yet
  Identity id;
  bool recent = true;
  std::string text;  // the bytes, kept only while `recent`, to tell an unchanged file from a new one
  uint32_t status = kOk;
  std::string reason;
  std::shared_ptr<const RegDocument> doc;
};

Cache& TheCache() {
  static Cache& cache = *new Cache;  // never torn down: freeing a large store at exit is wasted time
  return cache;
}

std::shared_ptr<const RegDocument> EmptyDocument() {
  static const auto empty = std::make_shared<const RegDocument>();
  return empty;
}

uint32_t Kept(const Cache& c, std::shared_ptr<const RegDocument>& doc, std::string* reason) {
  if (c.status != kOk) {
    if (reason) *reason = c.reason;
    return c.status;
  }
  doc = c.doc;
  return kOk;
}

// Up to `limit` bytes; false when the file holds more.
uint32_t ReadAll(int fd, size_t limit, std::string& out, bool& tooLarge) {
  out.clear();
  tooLarge = false;
  char buffer[65536];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ErrnoStatus();
    if (n == 0) return kOk;
    if (out.size() + static_cast<size_t>(n) > limit) {
      tooLarge = true;
      out.clear();
      return kOk;
    }
    out.append(buffer, static_cast<size_t>(n));
  }
}

// Text of two-byte characters without the byte-order mark that says so: the header reads as
// letters and NULs.
bool LooksLikeBareUtf16(const std::string& text) { return text.size() >= 4 && text[1] == '\0' && text[3] == '\0'; }

std::string ParseFailure(bool bareUtf16, size_t line) {
  if (bareUtf16) return "UTF-16 text without a byte-order mark";
  char buf[48];
  std::snprintf(buf, sizeof buf, "at line %zu", line);
  return buf;
}

uint32_t LoadLocked(Cache& c, const Location& loc, std::shared_ptr<const RegDocument>& doc, std::string* reason) {
  if (!loc.exists) {
    doc = EmptyDocument();
    return kOk;
  }
  // Non-blocking, so a FIFO put in the file's place since it was looked at cannot hang the run.
  UniqueFd fd(open(loc.path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ELOOP) return Refuse(reason, KindOf(S_IFLNK));
    return ErrnoStatus();
  }
  struct stat st;
  if (fstat(fd.get(), &st) != 0) return ErrnoStatus();
  if (!S_ISREG(st.st_mode)) return Refuse(reason, KindOf(st.st_mode));
  const Identity id = Identity::Of(st);
  const bool same = !c.path.empty() && c.path == loc.path && c.id == id;
  if (same && !c.recent) return Kept(c, doc, reason);

  std::string text;
  bool tooLarge = static_cast<uint64_t>(st.st_size) > kMaxRegTextSize;
  if (!tooLarge) {
    uint32_t status = ReadAll(fd.get(), kMaxRegTextSize, text, tooLarge);
    if (status != kOk) return status;
  }
  if (same && !tooLarge && text == c.text) {
    c.recent = ChangedRecently(st);
    if (!c.recent) c.text.clear();
    return Kept(c, doc, reason);
  }
  c.path = loc.path;
  c.id = id;
  c.recent = ChangedRecently(st);
  c.doc.reset();
  c.reason.clear();
  if (tooLarge) {
    c.status = kBadDb;
    c.reason = "larger than 32 MiB";
  } else {
    RegDocument parsed;
    size_t line = 0;
    const bool bareUtf16 = LooksLikeBareUtf16(text);
    c.status = ParseOwnedRegText(c.recent ? text : std::move(text), parsed, &line);
    if (c.status == kOk) {
      c.doc = std::make_shared<const RegDocument>(std::move(parsed));
    } else {
      c.reason = ParseFailure(bareUtf16, line);
    }
  }
  c.text = c.recent ? std::move(text) : std::string();
  return Kept(c, doc, reason);
}

uint32_t Load(const Location& loc, std::shared_ptr<const RegDocument>& doc, std::string* reason) {
  Cache& c = TheCache();
  std::lock_guard<std::mutex> hold(c.mutex);
  return LoadLocked(c, loc, doc, reason);
}

// After our own rewrite the parsed copy is the one just written; its bytes tell it apart from a
// later change that leaves the times alone.
void Remember(const std::string& path, RegDocument doc, std::string text) {
  Cache& c = TheCache();
  std::lock_guard<std::mutex> hold(c.mutex);
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) {
    c.path.clear();
    return;
  }
  c.path = path;
  c.id = Identity::Of(st);
  c.recent = true;
  c.text = std::move(text);
  c.status = kOk;
  c.reason.clear();
  c.doc = std::make_shared<const RegDocument>(std::move(doc));
}

uint32_t WritableAt(const Location& loc) {
  if (loc.exists) return faccessat(AT_FDCWD, loc.path.c_str(), W_OK, AT_EACCESS) == 0 ? kOk : ErrnoStatus();
  std::string dir = DirectoryOf(loc.path);
  if (faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) == 0 || errno == ENOENT) return kOk;
  return ErrnoStatus();
}

// The side file "<store>.lock": a regular file (never a link followed or a FIFO opened), locked
// exclusively within a bounded wait.
uint32_t TakeLock(const std::string& path, UniqueFd& lock) {
  struct stat st;
  if (lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return kBadDb;
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
  if (fd.get() < 0) return errno == ELOOP ? kBadDb : ErrnoStatus();
  if (fstat(fd.get(), &st) != 0) return ErrnoStatus();
  if (!S_ISREG(st.st_mode)) return kBadDb;
  for (long waited = 0;; waited += kLockPollMs) {
    if (flock(fd.get(), LOCK_EX | LOCK_NB) == 0) break;
    if (errno != EWOULDBLOCK && errno != EINTR) return ErrnoStatus();
    if (waited >= kLockWaitMs) return kLockViolation;
    timespec pause{0, kLockPollMs * 1000000L};
    nanosleep(&pause, nullptr);
  }
  lock.reset(fd.release());
  return kOk;
}

// SIGINT, SIGTERM, SIGHUP and SIGQUIT wait while a temporary file exists, so an interrupted
// rewrite never leaves one behind; a signal that came meanwhile is delivered at the end.
class HeldSignals {
 public:
  HeldSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&set, s);
    pthread_sigmask(SIG_BLOCK, &set, &old_);
  }
  ~HeldSignals() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;

 private:
  sigset_t old_;
};

mode_t NewFileMode() {
  mode_t mask = umask(0);  // what open(2) would give a new file
  umask(mask);
  return 0666 & ~mask;
}

// The new file gets the old one's owner, group and mode; a caller who cannot give it them may
// not replace the file (else a store in a shared directory would change hands).
uint32_t Fill(int fd, const Location& loc, const std::string& text) {
  mode_t mode = NewFileMode();
  if (loc.exists) {
    struct stat mine;
    if (fstat(fd, &mine) != 0) return ErrnoStatus();
    if ((mine.st_uid != loc.st.st_uid || mine.st_gid != loc.st.st_gid) &&
        fchown(fd, loc.st.st_uid, loc.st.st_gid) != 0)
      return kAccessDenied;
    mode = loc.st.st_mode & 07777;
  }
  if (fchmod(fd, mode) != 0) return ErrnoStatus();
  uint32_t status = WriteAll(fd, text);
  if (status == kOk && fsync(fd) != 0) status = ErrnoStatus();
  return status;
}

// Only a regular file (or nothing) is ever renamed over.
uint32_t StillRegularOrAbsent(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return errno == ENOENT ? kOk : ErrnoStatus();
  return S_ISREG(st.st_mode) ? kOk : kBadDb;
}

uint32_t Replace(const Location& loc, const std::string& text) {
  HeldSignals held;
  std::string temp = loc.path + ".tmp-XXXXXX";
  UniqueFd fd(mkostemp(temp.data(), O_CLOEXEC));
  if (fd.get() < 0) return ErrnoStatus();
  uint32_t status = Fill(fd.get(), loc, text);
  if (status == kOk && close(fd.release()) != 0) status = ErrnoStatus();
  if (status == kOk) status = StillRegularOrAbsent(loc.path);
  if (status == kOk && rename(temp.c_str(), loc.path.c_str()) != 0) status = ErrnoStatus();
  if (status != kOk) {
    unlink(temp.c_str());
    return status;
  }
  UniqueFd dir(open(DirectoryOf(loc.path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) fsync(dir.get());  // makes the rename durable; best effort
  return kOk;
}

}  // namespace

uint32_t Current(std::shared_ptr<const RegDocument>& doc, std::string* reason) {
  Location loc;
  uint32_t status = Locate(loc, reason);
  if (status != kOk) return status;
  return Load(loc, doc, reason);
}

uint32_t CheckWritable() {
  Location loc;
  uint32_t status = Locate(loc, nullptr);
  return status != kOk ? status : WritableAt(loc);
}

uint32_t Change(const std::function<uint32_t(RegDocument&, bool&)>& change) {
  Location loc;
  uint32_t status = Locate(loc, nullptr);
  if (status != kOk) return status;
  std::shared_ptr<const RegDocument> current;
  // A store that cannot be read is left alone: not even a lock file appears beside it.
  if ((status = Load(loc, current, nullptr)) != kOk) return status;
  if ((status = WritableAt(loc)) != kOk) return status;
  if (!loc.exists && (status = MakeDirectories(DirectoryOf(loc.path))) != kOk) return status;
  UniqueFd lock;
  if ((status = TakeLock(loc.path + ".lock", lock)) != kOk) return status;
  // Under the lock the store is what the last writer left: look again.
  if ((status = Locate(loc, nullptr)) != kOk) return status;
  if ((status = Load(loc, current, nullptr)) != kOk) return status;
  RegDocument doc = *current;
  bool changed = false;
  status = change(doc, changed);
  if (status != kOk || !changed) return status;
  std::string text = SerialiseRegText(doc);
  if ((status = Replace(loc, text)) != kOk) return status;
  Remember(loc.path, std::move(doc), std::move(text));
  return kOk;  // the lock goes when `lock` closes
}

}  // namespace os::registry_store
