// Break handling on Windows: a console control handler runs the hook, then answers FALSE so that
// the next handler (in the end the system's default) still acts.
#include <windows.h>

#include <atomic>
#include <mutex>

#include "os/console.h"

namespace os {

namespace {

std::atomic<void (*)()> breakHook{nullptr};

BOOL WINAPI OnConsoleControl(DWORD) {
  if (void (*hook)() = breakHook.load()) hook();
  return FALSE;
}

}  // namespace

void SetBreakHook(void (*hook)()) {
  breakHook.store(hook);
  static std::once_flag installed;
  std::call_once(installed, [] { SetConsoleCtrlHandler(OnConsoleControl, TRUE); });
}

void ClearBreakHook() { breakHook.store(nullptr); }

}  // namespace os
