// Child programs on Linux: posix_spawnp with an argument vector, pipes for the three standard
// streams, and one poll loop that feeds standard input, drains both outputs and watches the
// child through a pidfd until it ends or the deadline passes.
#include "os/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "os/posix/unique_fd.h"
#include "os/status.h"

extern char** environ;

namespace os {

namespace {

using posix::UniqueFd;

constexpr uint32_t kTimeout = 1460;

struct Pipe {
  UniqueFd read;
  UniqueFd write;
  uint32_t Open() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return StatusFromErrno(errno);
    read.reset(fds[0]);
    write.reset(fds[1]);
    return 0;
  }
};

int64_t NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Reads what is there; false at the end of the stream (or an error, which ends it too).
bool Drain(int fd, std::string& kept, bool& cut, size_t cap) {
  char buffer[16384];
  ssize_t got = ::read(fd, buffer, sizeof buffer);
  if (got < 0) return errno == EINTR || errno == EAGAIN;
  if (got == 0) return false;
  size_t n = static_cast<size_t>(got);
  size_t room = kept.size() < cap ? cap - kept.size() : 0;
  kept.append(buffer, n < room ? n : room);
  if (n > room) cut = true;
  return true;
}

// Writes to the child's input without the process dying of SIGPIPE when the child has closed
// it: the signal is blocked on this thread around the write and a pending one taken back.
ssize_t WriteWithoutSigpipe(int fd, const char* data, size_t size) {
  sigset_t pipeOnly, previous;
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous);
  ssize_t wrote = ::write(fd, data, size);
  int writeError = errno;
  if (wrote < 0 && writeError == EPIPE) {
    timespec none{};
    while (sigtimedwait(&pipeOnly, nullptr, &none) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  errno = writeError;
  return wrote;
}

// Whether the child has ended, leaving it unreaped (a zombie keeps its pid and group reserved).
bool HasEnded(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid;
}

uint32_t ExitCodeOf(int waitStatus) {
  if (WIFEXITED(waitStatus)) return static_cast<uint32_t>(WEXITSTATUS(waitStatus));
  if (WIFSIGNALED(waitStatus)) return 128u + static_cast<uint32_t>(WTERMSIG(waitStatus));
  return 1359;
}

class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attr_);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attr_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  int Prepare(int in, int out, int err) {
    // dup2 clears close-on-exec on the three targets; everything else above them is closed.
    int rc = posix_spawn_file_actions_adddup2(&actions_, in, 0);
    if (rc == 0) rc = posix_spawn_file_actions_adddup2(&actions_, out, 1);
    if (rc == 0) rc = posix_spawn_file_actions_adddup2(&actions_, err, 2);
    if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&actions_, 3);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    if (rc == 0) rc = posix_spawnattr_setsigdefault(&attr_, &all);
    if (rc == 0) rc = posix_spawnattr_setsigmask(&attr_, &none);
    // A group of its own, so a kill at the deadline also takes what the child started.
    if (rc == 0) rc = posix_spawnattr_setpgroup(&attr_, 0);
    if (rc == 0) {
      rc = posix_spawnattr_setflags(
          &attr_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
    }
    return rc;
  }
  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attr() const { return &attr_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
};

}  // namespace

uint32_t RunChild(const ChildCommand& command, ChildOutcome& outcome) {
  outcome = ChildOutcome{};
  if (command.argv.empty() || command.argv[0].empty()) return 87;
  std::vector<char*> argv;
  for (const std::string& arg : command.argv) {
    if (arg.find('\0') != std::string::npos) return 87;
    argv.push_back(const_cast<char*>(arg.c_str()));
  }
  argv.push_back(nullptr);

  Pipe in, out, err;
  uint32_t status = out.Open();
  if (status == 0) status = err.Open();
  if (status == 0 && command.input) status = in.Open();
  if (status != 0) return status;
  UniqueFd nullInput;
  if (!command.input) {
    nullInput.reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (nullInput.get() < 0) return StatusFromErrno(errno);
  }

  SpawnSetup setup;
  int rc = setup.Prepare(command.input ? in.read.get() : nullInput.get(), out.write.get(),
                         err.write.get());
  pid_t pid = -1;
  if (rc == 0) rc = posix_spawnp(&pid, argv[0], setup.actions(), setup.attr(), argv.data(), environ);
  if (rc != 0) return rc == ENOENT ? 2 : StatusFromErrno(rc);
  // Only the child keeps the ends it uses.
  in.read.reset();
  out.write.reset();
  err.write.reset();
  nullInput.reset();

  UniqueFd pidfd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
  if (in.write.get() >= 0) fcntl(in.write.get(), F_SETFL, O_NONBLOCK);
  const std::string input = command.input.value_or(std::string());
  size_t inputSent = 0;
  if (command.input && input.empty()) in.write.reset();

  const int64_t deadline = NowMs() + command.deadlineMs;
  bool exited = false;
  int waitStatus = 0;
  for (;;) {
    if (!exited) exited = HasEnded(pid);
    if (exited && out.read.get() < 0 && err.read.get() < 0) break;
    int64_t left = deadline - NowMs();
    if (left <= 0) break;
    pollfd fds[4];
    nfds_t count = 0;
    auto watch = [&](int fd, short events) {
      if (fd >= 0) fds[count++] = pollfd{fd, events, 0};
    };
    watch(out.read.get(), POLLIN);
    watch(err.read.get(), POLLIN);
    watch(in.write.get(), POLLOUT);
    if (!exited) watch(pidfd.get(), POLLIN);
    // Without a pidfd (older kernels) the child's end is looked for every 20 ms.
    int wait = left > INT_MAX ? INT_MAX : static_cast<int>(left);
    if (!exited && pidfd.get() < 0 && wait > 20) wait = 20;
    if (count == 0) {
      // Both outputs closed and the child still running: sleep until it ends or time is up.
      fds[count++] = pollfd{-1, 0, 0};
    }
    int ready = ::poll(fds, count, wait);
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0 || fds[i].fd < 0) continue;
      if (fds[i].fd == out.read.get()) {
        if (!Drain(fds[i].fd, outcome.out, outcome.outCut, command.outputCap)) out.read.reset();
      } else if (fds[i].fd == err.read.get()) {
        if (!Drain(fds[i].fd, outcome.err, outcome.errCut, command.outputCap)) err.read.reset();
      } else if (fds[i].fd == in.write.get()) {
        ssize_t wrote = WriteWithoutSigpipe(fds[i].fd, input.data() + inputSent, input.size() - inputSent);
        if (wrote > 0) inputSent += static_cast<size_t>(wrote);
        if ((wrote < 0 && errno != EAGAIN && errno != EINTR) || inputSent == input.size()) {
          in.write.reset();
        }
      }
    }
  }

  // Out of time (the child, or something it started that holds its output open): the whole
  // group goes. The child is reaped only now, so its group id cannot have passed to another.
  const bool timedOut = !exited || out.read.get() >= 0 || err.read.get() >= 0;
  if (timedOut) ::kill(-pid, SIGKILL);
  while (waitpid(pid, &waitStatus, 0) < 0 && errno == EINTR) {
  }
  outcome.exitCode = ExitCodeOf(waitStatus);
  return timedOut ? kTimeout : 0;
}

}  // namespace os
