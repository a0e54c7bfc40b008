/*
 * Thin wrappers over Win32 process calls: identifiers, tick count, privilege enabling, priority,
 * processor facts and a library-path probe, each returning 0 or a Win32 error code where it can
 * fail.
 */
#include "os/process.h"

#include <windows.h>

namespace os {

uint32_t ProcessId() { return GetCurrentProcessId(); }
uint32_t ThreadId() { return GetCurrentThreadId(); }
// GetTickCount wraps to 0 after about 49.7 days, so callers compare differences, not absolute
// values.
uint32_t TickCountMs() { return GetTickCount(); }

uint32_t EnablePrivilege(const char* name) {
  HANDLE token = nullptr;
  // The token needs query as well as adjust rights; it is closed on every path past this line.
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return GetLastError();
  TOKEN_PRIVILEGES privileges{};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  uint32_t status = 0;
  if (!LookupPrivilegeValueA(nullptr, name, &privileges.Privileges[0].Luid)) {
    status = GetLastError();
  } else {
    // Success needs the call to succeed and to have assigned the privilege: last error 0 after it
    // (ERROR_NOT_ALL_ASSIGNED otherwise).
    SetLastError(0);
    // The return value is ignored because only the last error tells a full success from a partial
    // one.
    AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
    status = GetLastError();
  }
  CloseHandle(token);
  return status;
}

// Failure is ignored; the process simply keeps its current class.
void RaiseProcessPriority() { SetPriorityClass(GetCurrentProcess(), REALTIME_PRIORITY_CLASS); }

int ExitCodeFromStatus(uint32_t status) { return static_cast<int>(status); }

ProcessorFacts GatherProcessorFacts() {
  ProcessorFacts facts;
  DWORD_PTR process = 0, system = 0;
  // On failure both masks keep the defaults ProcessorFacts was built with.
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) {
    facts.processAffinityMask = process;
    facts.systemAffinityMask = system;
  }
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  facts.numberOfProcessors = info.dwNumberOfProcessors;
  facts.pageSize = info.dwPageSize;
  return facts;
}

uint32_t LoadLibraryProbe(const std::string& name, std::string& fullPath, std::string& detail) {
  detail.clear();
  // Loading runs the library's initialization; the module is freed again once its resolved path is
  // read.
  HMODULE module = LoadLibraryA(name.c_str());
  if (!module) return GetLastError();
  char path[MAX_PATH + 1] = {};
  // length is the number of characters copied, so a path longer than the buffer comes back cut at
  // MAX_PATH + 1 characters.
  DWORD length = GetModuleFileNameA(module, path, MAX_PATH + 1);
  fullPath.assign(path, length);
  FreeLibrary(module);
  return 0;
}

}  // namespace os
