// The service control manager: one connection per ServiceManager, one service handle per call,
// each opened with only the access that call needs.
#include "os/service_control.h"

#include <windows.h>

#include "os/win32/system_entry.h"
#include "os/win32/wide_text.h"

namespace os {

namespace {

// Owns one SC_HANDLE and cannot be copied. Reset closes the old handle before taking the new one,
// even when the new one is null.
class ServiceHandle {
 public:
  ServiceHandle() = default;
  explicit ServiceHandle(SC_HANDLE h) : h_(h) {}
  ~ServiceHandle() {
    if (h_) CloseServiceHandle(h_);
  }
  ServiceHandle(const ServiceHandle&) = delete;
  ServiceHandle& operator=(const ServiceHandle&) = delete;
  void Reset(SC_HANDLE h) {
    if (h_) CloseServiceHandle(h_);
    h_ = h;
  }
  SC_HANDLE get() const { return h_; }

 private:
  SC_HANDLE h_ = nullptr;
};

using ControlServiceExAFn = BOOL(WINAPI*)(SC_HANDLE, DWORD, DWORD, PVOID);

}  // namespace

struct ServiceManager::Impl {
  // Stays null until Connect succeeds. Until then, every operation fails with
  // ERROR_INVALID_HANDLE.
  ServiceHandle manager;
  // Missing before Vista; looked up by name so the program still starts there.
  ControlServiceExAFn controlEx =
      win32::SystemEntry<ControlServiceExAFn>("advapi32.dll", "ControlServiceExA");

  uint32_t Open(const std::string& service, DWORD access, ServiceHandle& out) {
    if (!manager.get()) return ERROR_INVALID_HANDLE;
    std::wstring name;
    if (!win32::ToWide(service, name)) return ERROR_INVALID_NAME;
    // On failure out ends up null, and any handle it held before has been closed.
    out.Reset(OpenServiceW(manager.get(), name.c_str(), access));
    return out.get() ? 0 : GetLastError();
  }

  uint32_t Send(const std::string& service, DWORD access, DWORD control) {
    ServiceHandle handle;
    uint32_t st = Open(service, access, handle);
    if (st != 0) return st;
    SERVICE_STATUS status{};
    // The returned SERVICE_STATUS is not used. The service handle closes when Send returns.
    return ControlService(handle.get(), control, &status) ? 0 : GetLastError();
  }
};

// impl_ always exists, so every method may use it without a check.
ServiceManager::ServiceManager() : impl_(std::make_unique<Impl>()) {}
ServiceManager::~ServiceManager() = default;

uint32_t ServiceManager::Connect(const std::string& machine) {
  std::string target;
  // Empty means the local manager. "host" becomes "\\\\host", and a name already starting with a
  // backslash is kept as it is.
  if (!machine.empty()) target = machine[0] == '\\' ? machine : "\\\\" + machine;
  std::wstring wide;
  if (!win32::ToWide(target, wide)) return ERROR_INVALID_NAME;
  // Connecting is all OpenServiceW needs of the manager itself; each service handle then asks
  // for the rights of its own operation.
  impl_->manager.Reset(OpenSCManagerW(target.empty() ? nullptr : wide.c_str(), nullptr, SC_MANAGER_CONNECT));
  // A failed connect leaves manager null and closes any earlier connection.
  return impl_->manager.get() ? 0 : GetLastError();
}

uint32_t ServiceManager::Query(const std::string& service, ServiceStatus& out) {
  // out is reset before any call, so a failure returns default values.
  out = ServiceStatus{};
  ServiceHandle handle;
  // SERVICE_QUERY_CONFIG is requested along with status access, although only status is read here.
  uint32_t st = impl_->Open(service, SERVICE_QUERY_STATUS | SERVICE_QUERY_CONFIG, handle);
  if (st != 0) return st;
  SERVICE_STATUS_PROCESS status{};
  DWORD needed = 0;
  if (!QueryServiceStatusEx(handle.get(), SC_STATUS_PROCESS_INFO, reinterpret_cast<LPBYTE>(&status),
                            sizeof status, &needed)) {
    return GetLastError();
  }
  // dwCurrentState is copied raw, so the state uses the SERVICE_* state numbers.
  out.state = status.dwCurrentState;
  out.waitHintMs = status.dwWaitHint;
  // Lets callers find out, before calling Reload, whether the service takes the parameter-change
  // control.
  out.acceptsParamChange = (status.dwControlsAccepted & SERVICE_ACCEPT_PARAMCHANGE) != 0;
  return 0;
}

uint32_t ServiceManager::StopWithReason(const std::string& service, uint32_t reason,
                                        const std::string& comment) {
  // Checked before opening the service, so a system without the entry fails at once with
  // ERROR_PROC_NOT_FOUND.
  if (!impl_->controlEx) return ERROR_PROC_NOT_FOUND;
  ServiceHandle handle;
  uint32_t st = impl_->Open(service, SERVICE_QUERY_STATUS | SERVICE_STOP, handle);
  if (st != 0) return st;
  std::string text = comment;  // the call takes a writable text
  SERVICE_CONTROL_STATUS_REASON_PARAMSA params{};
  // The reason code is passed through unchecked; the service control manager validates it.
  params.dwReason = reason;
  params.pszComment = text.data();
  return impl_->controlEx(handle.get(), SERVICE_CONTROL_STOP, SERVICE_CONTROL_STATUS_REASON_INFO, &params)
             ? 0
             : GetLastError();
}

uint32_t ServiceManager::Stop(const std::string& service) {
  return impl_->Send(service, SERVICE_QUERY_STATUS | SERVICE_STOP, SERVICE_CONTROL_STOP);
}

uint32_t ServiceManager::Start(const std::string& service) {
  ServiceHandle handle;
  uint32_t st = impl_->Open(service, SERVICE_QUERY_STATUS | SERVICE_START, handle);
  if (st != 0) return st;
  // The service starts with no arguments.
  return StartServiceW(handle.get(), 0, nullptr) ? 0 : GetLastError();
}

uint32_t ServiceManager::Reload(const std::string& service) {
  // The parameter-change control needs SERVICE_PAUSE_CONTINUE access on the service.
  return impl_->Send(service, SERVICE_QUERY_STATUS | SERVICE_PAUSE_CONTINUE, SERVICE_CONTROL_PARAMCHANGE);
}

uint32_t ServiceManager::Control(const std::string& service, uint32_t code) {
  // code is sent as it is; the service control manager accepts only the user-defined range 128 to
  // 255.
  return impl_->Send(service, SERVICE_QUERY_STATUS | SERVICE_USER_DEFINED_CONTROL, code);
}

}  // namespace os

namespace os {
// On this side, suite services are always reached through the service control manager.
bool FindsSuiteServicesThroughManager() { return true; }
}  // namespace os
