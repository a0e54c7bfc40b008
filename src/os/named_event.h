#pragma once
// Named events shared between processes (the time service publishes some, this program creates
// others). Windows: CreateEventA/OpenEventA with the "Global\\" or "Local\\" name. Linux: a small
// POSIX shared-memory object (shm_open) holding a process-shared mutex, condition and state; the
// object is named after the event without its "Global\\"/"Local\\" prefix, with the value of
// CHRONWELL_SHM_PREFIX (default empty) in front so tests can keep to names of their own. The object
// counts its users and disappears with the last one, like a Windows kernel object.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace os {

class NamedEvent {
 public:
  NamedEvent();
  ~NamedEvent();
  NamedEvent(NamedEvent&&) noexcept;
  NamedEvent& operator=(NamedEvent&&) noexcept;
  NamedEvent(const NamedEvent&) = delete;
  NamedEvent& operator=(const NamedEvent&) = delete;

  // Creates the event, not signalled, or opens it when it exists (`existed` tells which). Events
  // this program creates are open to its own user and the administrator.
  static uint32_t Create(const std::string& name, bool manualReset, NamedEvent& out, bool& existed);
  // Opens an existing event; 2 when there is none.
  static uint32_t Open(const std::string& name, NamedEvent& out);

  bool IsOpen() const;
  void Close();
  uint32_t Set();
  uint32_t Reset();
  // 0 when signalled (an auto-reset event is reset by it), 258 (wait timeout) otherwise.
  uint32_t Wait(uint32_t timeoutMs);

  struct Impl;

 private:
  friend uint32_t WaitAny(NamedEvent* const* events, size_t count, uint32_t timeoutMs, size_t& index);
  std::unique_ptr<Impl> impl_;
};

// Waits up to `timeoutMs` for any of `count` open events (at most 64). 0 with `index` set to the
// lowest signalled one, of which alone an auto-reset event is consumed; 258 on time-out; 87 for
// no events, too many or one not open. Windows: WaitForMultipleObjects. Linux: each event is
// tried without waiting in index order, then 10 ms of sleep, until the time-out.
uint32_t WaitAny(NamedEvent* const* events, size_t count, uint32_t timeoutMs, size_t& index);

// The shared-memory name an event name maps to (Linux form; the Windows name on Windows).
std::string SharedObjectName(const std::string& eventName);

}  // namespace os
