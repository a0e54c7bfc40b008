#pragma once
// Winsock must be started before any socket or resolver call; starting it again is harmless
// (the system counts), so each user asks for it on first use.
#include <winsock2.h>

namespace os::win32 {

inline bool WinsockStarted() {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

}  // namespace os::win32
