/*
 * Answers questions about the local host through Winsock: its host and computer names, whether UDP
 * sockets of a family can be made, and the addresses of its interfaces. The Winsock calls are made
 * only once WinsockStarted reports true. InterfaceAddresses collects the IPv4 list first and then
 * the IPv6 one, each read from a throwaway UDP socket of that family.
 */
#include "os/local_host.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <cstring>
#include <vector>

#include "os/win32/winsock_start.h"

namespace os {

namespace {

int SystemFamily(uint16_t family) {
  // Any family other than the two known ones maps to -1, which callers treat as unsupported.
  return family == kFamilyIPv4 ? AF_INET : family == kFamilyIPv6 ? AF_INET6 : -1;
}

// SIO_ADDRESS_LIST_QUERY on a socket of one family: a 256-byte buffer first, then once more
// with the size the system asks for.
void AddressList(int family, std::vector<SocketAddress>& out) {
  SOCKET s = socket(family, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) return;
  std::vector<char> buf(256);
  DWORD needed = 0;
  int rc = WSAIoctl(s, SIO_ADDRESS_LIST_QUERY, nullptr, 0, buf.data(), static_cast<DWORD>(buf.size()), &needed,
                    nullptr, nullptr);
  // A retry happens only when the first call failed for lack of room and the system named a larger
  // size.
  if (rc != 0 && WSAGetLastError() == WSAEFAULT && needed > buf.size()) {
    buf.resize(needed);
    rc = WSAIoctl(s, SIO_ADDRESS_LIST_QUERY, nullptr, 0, buf.data(), static_cast<DWORD>(buf.size()), &needed,
                  nullptr, nullptr);
  }
  closesocket(s);
  if (rc != 0) return;
  const auto* list = reinterpret_cast<const SOCKET_ADDRESS_LIST*>(buf.data());
  for (INT i = 0; i < list->iAddressCount; ++i) {
    const SOCKET_ADDRESS& a = list->Address[i];
    if (!a.lpSockaddr || (a.lpSockaddr->sa_family != AF_INET && a.lpSockaddr->sa_family != AF_INET6)) continue;
    SocketAddress sa;
    size_t n = static_cast<size_t>(a.iSockaddrLength);
    // A longer system address is cut to the size of bytes rather than overflowing it.
    std::memcpy(sa.bytes.data(), a.lpSockaddr, n < sa.bytes.size() ? n : sa.bytes.size());
    // Interface addresses carry no port, so the port is set to 0.
    sa.setPort(0);
    out.push_back(sa);
  }
}

}  // namespace

bool HostName(std::string& name) {
  name.clear();
  if (!win32::WinsockStarted()) return false;
  char buf[kMaxHostNameLength + 1] = {};
  if (gethostname(buf, static_cast<int>(sizeof buf - 1)) != 0 || buf[0] == 0) return false;
  name = buf;
  return true;
}

std::string ComputerName() {
  char buf[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = sizeof buf;
  // On success, size holds the length without the terminator.
  return GetComputerNameA(buf, &size) ? std::string(buf, size) : std::string();
}

bool CanCreateUdpSocket(uint16_t family) {
  int sysFamily = SystemFamily(family);
  if (sysFamily < 0 || !win32::WinsockStarted()) return false;
  // The socket exists only as a probe, showing whether the family is usable, and is closed at
  // once.
  SOCKET s = socket(sysFamily, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) return false;
  closesocket(s);
  return true;
}

uint32_t InterfaceAddresses(std::vector<SocketAddress>& out) {
  out.clear();
  if (!win32::WinsockStarted()) return WSANOTINITIALISED;
  AddressList(AF_INET, out);
  // A family whose query fails simply adds nothing, so the result is 0 once Winsock is started.
  AddressList(AF_INET6, out);
  return 0;
}

}  // namespace os
