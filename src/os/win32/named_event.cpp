/*
 * Wraps a Win32 named event in a NamedEvent whose handle sits in a heap Impl. A NamedEvent stays
 * empty until Create or Open fills it. Create attaches the restricted descriptor from
 * ObjectSecurity, and Open falls back to wait-only access when modify access is refused. Set,
 * Reset, Wait and WaitAny return 0 or a Win32 error code, and return ERROR_INVALID_HANDLE for an
 * empty object. Moving a NamedEvent hands over the Impl, and the handle is closed when that Impl
 * is destroyed by Close, reassignment or destruction.
 */
#include "os/named_event.h"

#include <windows.h>

#include "os/win32/object_security.h"

namespace os {

struct NamedEvent::Impl {
  HANDLE handle = nullptr;
  ~Impl() {
    if (handle) CloseHandle(handle);
  }
};

// The event name is used unchanged as the kernel object name.
std::string SharedObjectName(const std::string& eventName) { return eventName; }

NamedEvent::NamedEvent() = default;
NamedEvent::~NamedEvent() = default;
NamedEvent::NamedEvent(NamedEvent&&) noexcept = default;
NamedEvent& NamedEvent::operator=(NamedEvent&&) noexcept = default;

uint32_t NamedEvent::Create(const std::string& name, bool manualReset, NamedEvent& out, bool& existed) {
  win32::ObjectSecurity security(win32::ObjectKind::Event);
  if (!security.get()) return security.status();
  // Every event starts nonsignaled; manualReset picks whether it stays signaled after a wait
  // succeeds.
  HANDLE h = CreateEventA(security.get(), manualReset ? TRUE : FALSE, FALSE, name.c_str());
  if (!h) return GetLastError();
  // A successful call leaves ERROR_ALREADY_EXISTS when it opened an event another process made;
  // that event keeps its first creator's reset mode and security, and the arguments here are
  // ignored.
  existed = GetLastError() == ERROR_ALREADY_EXISTS;
  // out is replaced only on success, so on failure it keeps whatever it held before.
  out.impl_ = std::make_unique<Impl>();
  out.impl_->handle = h;
  return 0;
}

uint32_t NamedEvent::Open(const std::string& name, NamedEvent& out) {
  HANDLE h = OpenEventA(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, name.c_str());
  // A partner denied modify access may still wait: the retry asks for SYNCHRONIZE alone, and Set
  // and Reset on such a handle then fail with the API's own error.
  if (!h && GetLastError() == ERROR_ACCESS_DENIED) h = OpenEventA(SYNCHRONIZE, FALSE, name.c_str());
  if (!h) return GetLastError();
  out.impl_ = std::make_unique<Impl>();
  out.impl_->handle = h;
  return 0;
}

bool NamedEvent::IsOpen() const { return impl_ != nullptr; }
void NamedEvent::Close() { impl_.reset(); }

uint32_t NamedEvent::Set() {
  if (!impl_) return ERROR_INVALID_HANDLE;
  return SetEvent(impl_->handle) ? 0 : GetLastError();
}

uint32_t NamedEvent::Reset() {
  if (!impl_) return ERROR_INVALID_HANDLE;
  return ResetEvent(impl_->handle) ? 0 : GetLastError();
}

uint32_t NamedEvent::Wait(uint32_t timeoutMs) {
  if (!impl_) return ERROR_INVALID_HANDLE;
  DWORD rc = WaitForSingleObject(impl_->handle, timeoutMs);
  if (rc == WAIT_OBJECT_0) return 0;
  // A timeout comes back as the WAIT_TIMEOUT value itself, not as 0, so callers can tell it from
  // both success and failure.
  if (rc == WAIT_TIMEOUT) return WAIT_TIMEOUT;
  return GetLastError();
}

uint32_t WaitAny(NamedEvent* const* events, size_t count, uint32_t timeoutMs, size_t& index) {
  // An empty list or more than MAXIMUM_WAIT_OBJECTS handles is refused before any wait starts.
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS) return ERROR_INVALID_PARAMETER;
  HANDLE handles[MAXIMUM_WAIT_OBJECTS];
  for (size_t i = 0; i < count; ++i) {
    // A null pointer or an empty NamedEvent anywhere in the list fails the whole call.
    if (!events[i] || !events[i]->impl_) return ERROR_INVALID_PARAMETER;
    handles[i] = events[i]->impl_->handle;
  }
  DWORD rc = WaitForMultipleObjects(static_cast<DWORD>(count), handles, FALSE, timeoutMs);
  // With several signaled, the lowest index wins; for example count 3 with only the second
  // signaled gives rc = WAIT_OBJECT_0 + 1 and index 1. index is written only on this path.
  if (rc < WAIT_OBJECT_0 + count) {
    index = rc - WAIT_OBJECT_0;
    return 0;
  }
  if (rc == WAIT_TIMEOUT) return WAIT_TIMEOUT;
  return GetLastError();
}

}  // namespace os
