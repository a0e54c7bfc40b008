// Break handling on Linux: the hook runs from the handler of the signals that end the program at
// the user's request, and the signal's earlier disposition follows.
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <mutex>

#include "os/console.h"

namespace os {

namespace {

constexpr int kBreakSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr size_t kBreakCount = sizeof kBreakSignals / sizeof kBreakSignals[0];

std::atomic<void (*)()> breakHook{nullptr};
struct sigaction earlier[kBreakCount];

void OnBreak(int sig) {
  int savedErrno = errno;
  if (void (*hook)() = breakHook.load()) hook();
  errno = savedErrno;
  for (size_t i = 0; i < kBreakCount; ++i) {
    if (kBreakSignals[i] != sig) continue;
    const struct sigaction& old = earlier[i];
    if (old.sa_flags & SA_SIGINFO) {
      siginfo_t info{};
      info.si_signo = sig;
      old.sa_sigaction(sig, &info, nullptr);
      return;
    }
    if (old.sa_handler != SIG_DFL) {
      old.sa_handler(sig);
      return;
    }
    // The default action: put it back and deliver the signal again once this handler returns.
    sigaction(sig, &old, nullptr);
    raise(sig);
    return;
  }
}

void InstallOnce() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    for (size_t i = 0; i < kBreakCount; ++i) {
      struct sigaction old;
      if (sigaction(kBreakSignals[i], nullptr, &old) != 0) continue;
      if (!(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_IGN) continue;  // stays ignored
      struct sigaction action = {};
      action.sa_handler = OnBreak;
      sigemptyset(&action.sa_mask);
      action.sa_flags = SA_RESTART;
      sigaction(kBreakSignals[i], &action, &earlier[i]);
    }
  });
}

}  // namespace

void SetBreakHook(void (*hook)()) {
  breakHook.store(hook);
  InstallOnce();
}

void ClearBreakHook() { breakHook.store(nullptr); }

}  // namespace os
