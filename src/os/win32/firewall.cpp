/*
 * Names the Windows Firewall as the system firewall and builds the path of its command-line tool,
 * netsh.exe, inside the system directory, which is asked for twice to size the buffer.
 */
#include "os/firewall.h"

#include <windows.h>

#include <vector>

#include "os/win32/wide_text.h"

namespace os {

FirewallKind SystemFirewallKind() { return FirewallKind::WindowsFirewall; }

uint32_t FirewallProgramPath(std::string& path) {
  path.clear();
  UINT needed = GetSystemDirectoryW(nullptr, 0);
  if (needed == 0) return GetLastError();
  std::vector<wchar_t> buffer(needed + 1);
  UINT got = GetSystemDirectoryW(buffer.data(), static_cast<UINT>(buffer.size()));
  if (got == 0) return GetLastError();
  // The directory may have grown between the two calls; the result then does not fit and is not
  // used.
  if (got >= buffer.size()) return ERROR_INSUFFICIENT_BUFFER;
  path = win32::ToUtf8(std::wstring_view(buffer.data(), got)) + "\\netsh.exe";
  return 0;
}

}  // namespace os
