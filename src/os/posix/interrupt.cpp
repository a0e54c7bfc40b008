#include "os/interrupt.h"

#include <signal.h>

#include <atomic>

namespace os {

namespace {

std::atomic<void (*)()> callback{nullptr};
std::atomic<int> interrupts{0};

void OnInterrupt(int sig) {
  if (interrupts.fetch_add(1) == 0) {
    if (auto* call = callback.load()) {
      call();
      return;
    }
  }
  struct sigaction deflt = {};
  deflt.sa_handler = SIG_DFL;
  sigemptyset(&deflt.sa_mask);
  sigaction(sig, &deflt, nullptr);
  raise(sig);
}

}  // namespace

void CatchInterrupt(void (*onInterrupt)()) {
  callback.store(onInterrupt);
  struct sigaction old;
  if (sigaction(SIGINT, nullptr, &old) != 0) return;
  // Started with Ctrl-C ignored (in the background of a shell without job control): stay so.
  if (!(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_IGN) return;
  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
}

}  // namespace os
