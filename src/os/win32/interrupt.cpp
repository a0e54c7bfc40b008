/*
 * Routes the first Ctrl+C or Ctrl+Break to a callback through a console control handler. Later
 * events, and close, logoff or shutdown, fall back to the default handling.
 */
#include "os/interrupt.h"

#include <windows.h>

#include <atomic>

namespace os {

namespace {

std::atomic<void (*)()> callback{nullptr};
std::atomic<int> interrupts{0};

BOOL WINAPI OnControl(DWORD type) {
  if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;  // close, logoff, shutdown
  // The counter is never reset, so only the very first interrupt of the process reaches the
  // callback.
  if (interrupts.fetch_add(1) != 0) return FALSE;  // the second one: the default action
  auto* call = callback.load();
  if (call == nullptr) return FALSE;
  call();
  return TRUE;
}

}  // namespace

void CatchInterrupt(void (*onInterrupt)()) {
  static std::atomic<bool> installed{false};
  callback.store(onInterrupt);
  // The handler is registered once; later calls only replace the callback.
  if (!installed.exchange(true)) SetConsoleCtrlHandler(OnControl, TRUE);
}

}  // namespace os
