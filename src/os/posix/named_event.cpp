#include "os/named_event.h"

#include <fcntl.h>
#include <signal.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <strings.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "os/posix/shm_trust.h"
#include "os/posix/unique_fd.h"
#include "os/status.h"

namespace os {

namespace {

constexpr uint32_t kOk = 0;
constexpr uint32_t kWaitTimeout = 258;
constexpr uint32_t kTimeout = 1460;
constexpr uint32_t kMagic = 0x43574557;  // "CWEW": the creator finished setting the object up
constexpr size_t kMaxHolders = 64;

// The shared object. Created zero-filled by ftruncate; `ready` is stored last.
struct SharedEvent {
  std::atomic<uint32_t> ready;
  pthread_mutex_t mutex;
  pthread_cond_t cond;
  uint32_t manualReset;
  uint32_t signalled;
  uint32_t users;  // open handles in all processes; the last one removes the name
  uint32_t gone;   // set with the name's removal: late openers must start again
  // The process of each open handle, so that the handles of a process that was killed can be
  // taken back by the next one who opens or closes the object.
  pid_t holders[kMaxHolders];
};

// Locks the mutex, taking over from a holder that died with it; false when it stays taken for
// longer than a live holder ever needs it.
bool Lock(SharedEvent* e) {
  timespec deadline{};
  clock_gettime(CLOCK_REALTIME, &deadline);
  deadline.tv_sec += kSharedLockWaitMs / 1000;
  deadline.tv_nsec += static_cast<long>(kSharedLockWaitMs % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  int rc = pthread_mutex_timedlock(&e->mutex, &deadline);
  if (rc == EOWNERDEAD) {
    pthread_mutex_consistent(&e->mutex);
    return true;
  }
  return rc == 0;
}
void Unlock(SharedEvent* e) { pthread_mutex_unlock(&e->mutex); }

void Pause() {
  timespec ts{0, 1000000};  // 1 ms
  nanosleep(&ts, nullptr);
}

void InitialiseShared(SharedEvent* e, bool manualReset) {
  pthread_mutexattr_t ma;
  pthread_mutexattr_init(&ma);
  pthread_mutexattr_setpshared(&ma, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&ma, PTHREAD_MUTEX_ROBUST);
  pthread_mutex_init(&e->mutex, &ma);
  pthread_mutexattr_destroy(&ma);
  pthread_condattr_t ca;
  pthread_condattr_init(&ca);
  pthread_condattr_setpshared(&ca, PTHREAD_PROCESS_SHARED);
  pthread_condattr_setclock(&ca, CLOCK_MONOTONIC);
  pthread_cond_init(&e->cond, &ca);
  pthread_condattr_destroy(&ca);
  e->manualReset = manualReset ? 1 : 0;
  e->signalled = 0;
  e->users = 1;
  e->gone = 0;
  e->holders[0] = getpid();
  e->ready.store(kMagic, std::memory_order_release);
}

// Under the lock: handles of processes that no longer exist are closed.
void ForgetDeadHolders(SharedEvent* e) {
  for (pid_t& pid : e->holders) {
    if (pid != 0 && kill(pid, 0) != 0 && errno == ESRCH) {
      pid = 0;
      if (e->users > 0) --e->users;
    }
  }
}

bool AddHolder(SharedEvent* e) {
  for (pid_t& pid : e->holders) {
    if (pid == 0) {
      pid = getpid();
      ++e->users;
      return true;
    }
  }
  return false;
}

void RemoveHolder(SharedEvent* e) {
  const pid_t self = getpid();
  for (pid_t& pid : e->holders) {
    if (pid == self) {
      pid = 0;
      if (e->users > 0) --e->users;
      return;
    }
  }
}

}  // namespace

struct NamedEvent::Impl {
  std::string shmName;
  SharedEvent* event = nullptr;

  ~Impl() {
    if (!event) return;
    if (Lock(event)) {
      RemoveHolder(event);
      ForgetDeadHolders(event);
      if (event->users == 0) {
        event->gone = 1;
        shm_unlink(shmName.c_str());
      }
      Unlock(event);
    }
    munmap(event, sizeof(SharedEvent));
  }
};

std::string SharedObjectName(const std::string& eventName) {
  std::string name = eventName;
  for (std::string_view prefix : {"Global\\", "Local\\"}) {
    if (name.size() >= prefix.size() && strncasecmp(name.c_str(), prefix.data(), prefix.size()) == 0) {
      name.erase(0, prefix.size());
      break;
    }
  }
  for (char& c : name) {
    if (c == '/' || c == '\\') c = '_';
  }
  const char* prefix = std::getenv("CHRONWELL_SHM_PREFIX");
  return "/" + std::string(prefix ? prefix : "") + name;
}

namespace {

enum class Attach { Done, Retry, Failed };

// Maps an object that someone else created and counts this process in. Retry when it went away
// or was left half made by a creator that died (then it is removed first).
Attach AttachExisting(int fd, NamedEvent::Impl& impl, uint32_t& status) {
  // Someone else's object, or one that others may write, is never mapped: it could hold a lock
  // forever or feed us anything.
  if ((status = CheckSharedObjectOwner(fd)) != kOk) return Attach::Failed;
  struct stat st;
  for (int i = 0; i < 1000; ++i) {  // the creator may still be sizing it
    if (fstat(fd, &st) != 0) {
      status = StatusFromErrno(errno);
      return Attach::Failed;
    }
    if (static_cast<size_t>(st.st_size) >= sizeof(SharedEvent)) break;
    Pause();
  }
  if (static_cast<size_t>(st.st_size) < sizeof(SharedEvent)) {
    shm_unlink(impl.shmName.c_str());  // abandoned by its creator (or of an older layout)
    return Attach::Retry;
  }
  void* p = mmap(nullptr, sizeof(SharedEvent), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) {
    status = StatusFromErrno(errno);
    return Attach::Failed;
  }
  auto* e = static_cast<SharedEvent*>(p);
  for (int i = 0; i < 1000 && e->ready.load(std::memory_order_acquire) != kMagic; ++i) Pause();
  if (e->ready.load(std::memory_order_acquire) != kMagic) {
    munmap(p, sizeof(SharedEvent));
    shm_unlink(impl.shmName.c_str());
    return Attach::Retry;
  }
  if (!Lock(e)) {
    munmap(p, sizeof(SharedEvent));
    status = kTimeout;
    return Attach::Failed;
  }
  ForgetDeadHolders(e);
  bool gone = e->gone != 0;
  bool added = !gone && AddHolder(e);
  Unlock(e);
  if (!added) {
    munmap(p, sizeof(SharedEvent));
    if (gone) return Attach::Retry;
    status = 1359;  // more open handles than the object keeps track of
    return Attach::Failed;
  }
  impl.event = e;
  return Attach::Done;
}

uint32_t OpenOrCreate(const std::string& name, bool create, bool manualReset, NamedEvent::Impl& impl,
                      bool& existed) {
  impl.shmName = SharedObjectName(name);
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (create) {
      posix::UniqueFd fd(shm_open(impl.shmName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
      if (fd.valid()) {
        void* p = MAP_FAILED;
        if (ftruncate(fd.get(), sizeof(SharedEvent)) == 0) {
          p = mmap(nullptr, sizeof(SharedEvent), PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
        }
        uint32_t status = p == MAP_FAILED ? StatusFromErrno(errno) : kOk;
        if (status != kOk) {
          shm_unlink(impl.shmName.c_str());
          return status;
        }
        impl.event = static_cast<SharedEvent*>(p);
        InitialiseShared(impl.event, manualReset);
        existed = false;
        return kOk;
      }
      if (errno != EEXIST) return StatusFromErrno(errno);
    }
    posix::UniqueFd fd(shm_open(impl.shmName.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0));
    if (!fd.valid()) {
      if (errno == ENOENT && create) continue;  // removed in between: create it after all
      return StatusFromErrno(errno);
    }
    uint32_t status = kOk;
    Attach result = AttachExisting(fd.get(), impl, status);
    if (result == Attach::Done) {
      existed = true;
      return kOk;
    }
    if (result == Attach::Failed) return status;
  }
  return 1359;
}

}  // namespace

NamedEvent::NamedEvent() = default;
NamedEvent::~NamedEvent() = default;
NamedEvent::NamedEvent(NamedEvent&&) noexcept = default;
NamedEvent& NamedEvent::operator=(NamedEvent&&) noexcept = default;

uint32_t NamedEvent::Create(const std::string& name, bool manualReset, NamedEvent& out, bool& existed) {
  auto impl = std::make_unique<Impl>();
  uint32_t status = OpenOrCreate(name, true, manualReset, *impl, existed);
  if (status == kOk) out.impl_ = std::move(impl);
  return status;
}

uint32_t NamedEvent::Open(const std::string& name, NamedEvent& out) {
  auto impl = std::make_unique<Impl>();
  bool existed = false;
  uint32_t status = OpenOrCreate(name, false, false, *impl, existed);
  if (status == kOk) out.impl_ = std::move(impl);
  return status;
}

bool NamedEvent::IsOpen() const { return impl_ != nullptr; }
void NamedEvent::Close() { impl_.reset(); }

uint32_t NamedEvent::Set() {
  if (!impl_) return 6;
  SharedEvent* e = impl_->event;
  if (!Lock(e)) return kTimeout;
  e->signalled = 1;
  if (e->manualReset) pthread_cond_broadcast(&e->cond);
  else pthread_cond_signal(&e->cond);
  Unlock(e);
  return kOk;
}

uint32_t NamedEvent::Reset() {
  if (!impl_) return 6;
  SharedEvent* e = impl_->event;
  if (!Lock(e)) return kTimeout;
  e->signalled = 0;
  Unlock(e);
  return kOk;
}

uint32_t NamedEvent::Wait(uint32_t timeoutMs) {
  if (!impl_) return 6;
  SharedEvent* e = impl_->event;
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += static_cast<time_t>(timeoutMs / 1000);
  deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  if (!Lock(e)) return kWaitTimeout;
  while (!e->signalled) {
    int rc = pthread_cond_timedwait(&e->cond, &e->mutex, &deadline);
    if (rc == EOWNERDEAD) pthread_mutex_consistent(&e->mutex);
    else if (rc == ETIMEDOUT) break;
  }
  bool signalled = e->signalled != 0;
  if (signalled && !e->manualReset) e->signalled = 0;
  Unlock(e);
  return signalled ? kOk : kWaitTimeout;
}

uint32_t WaitAny(NamedEvent* const* events, size_t count, uint32_t timeoutMs, size_t& index) {
  if (count == 0 || count > 64) return 87;
  for (size_t i = 0; i < count; ++i) {
    if (!events[i] || !events[i]->IsOpen()) return 87;
  }
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    for (size_t i = 0; i < count; ++i) {
      if (events[i]->Wait(0) == kOk) {
        index = i;
        return kOk;
      }
    }
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const int64_t elapsedMs = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
    if (elapsedMs >= static_cast<int64_t>(timeoutMs)) return kWaitTimeout;
    const int64_t left = static_cast<int64_t>(timeoutMs) - elapsedMs;
    timespec pause{0, static_cast<long>(left < 10 ? left : 10) * 1000000L};
    nanosleep(&pause, nullptr);
  }
}

}  // namespace os
