#pragma once
// Optional system entry points looked up by name (Windows side only): they are missing on older
// systems, and a static import would keep the program from starting there at all.
#include <windows.h>

namespace os::win32 {

// The address of `function` in an already loaded system module ("kernel32.dll", "ntdll.dll"),
// cast to the pointer type F; nullptr when the system has none.
template <typename F>
F SystemEntry(const char* module, const char* function) {
  HMODULE m = GetModuleHandleA(module);
  return m ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(m, function))) : nullptr;
}

}  // namespace os::win32
