#pragma once
// Conversion of the system's own error numbers into the Win32/Winsock statuses the program
// reports, and the thread's "last error". On Windows the codes are already native.
#include <cstdint>
#include <string>

namespace os {

// The one table from errno to Win32/Winsock codes (ETIMEDOUT/EAGAIN -> 10060, ECONNREFUSED ->
// 10061, ECONNRESET -> 10054, EACCES -> 5, ENOENT -> 2, ...). `forSocket` picks the Winsock form
// where errno has both meanings (EACCES -> 10013 on a socket, 5 on a file). Unknown values map
// to 1359 (internal error) rather than to success.
uint32_t StatusFromErrno(int err, bool forSocket = false);

// getaddrinfo/getnameinfo result -> 11001/11002/11003/11004/10047/... (EAI_SYSTEM uses errno).
uint32_t StatusFromResolver(int gaiError);

// The thread's last error, as GetLastError/SetLastError on Windows.
uint32_t LastStatus();
void SetLastStatus(uint32_t status);

// The system's message text for a Win32 code, or false when the system has none. On Windows this
// is FormatMessageA from the system table; on Linux a short text of our own for the Win32 codes
// this program itself returns.
bool SystemMessage(uint32_t code, std::string& text);

// The network provider's extended error (WNetGetLastErrorA); false where there is none.
bool NetworkProviderError(uint32_t& providerCode, std::string& text);

}  // namespace os
