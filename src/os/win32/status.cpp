// On Windows the codes are already the system's own: the last error is GetLastError, the
// resolver returns Winsock codes, and texts come from the system message table. errno only
// matters for the C runtime's own calls, mapped by the table both sides share (errno_status.cpp).
#include "os/status.h"

#include <windows.h>
#include <winnetwk.h>

namespace os {

// getaddrinfo/getnameinfo return Winsock codes on Windows.
uint32_t StatusFromResolver(int gaiError) {
  if (gaiError == 0) return 0;
  return gaiError > 0 ? static_cast<uint32_t>(gaiError) : 11003;
}

uint32_t LastStatus() { return GetLastError(); }

void SetLastStatus(uint32_t status) { SetLastError(status); }

bool SystemMessage(uint32_t code, std::string& text) {
  text.clear();
  char* buffer = nullptr;
  DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                               FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<LPSTR>(&buffer), 0, nullptr);
  if (n == 0 || !buffer) return false;
  text.assign(buffer, n);
  LocalFree(buffer);
  // The table's texts end in CR LF; the callers put them inside their own lines.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  return !text.empty();
}

bool NetworkProviderError(uint32_t& providerCode, std::string& text) {
  providerCode = 0;
  text.clear();
  DWORD code = 0;
  char description[1024] = {};
  char provider[256] = {};
  if (WNetGetLastErrorA(&code, description, sizeof description, provider, sizeof provider) != NO_ERROR)
    return false;
  if (code == 0 && description[0] == 0) return false;
  providerCode = code;
  text = description;
  return true;
}

}  // namespace os
