#pragma once
// Between the portable SocketAddress and the system's sockaddr forms (Linux side only).
#include <sys/socket.h>

#include "os/socket_address.h"

namespace os::posix {

// Fills `out` and its length; false for a family that is neither IPv4 nor IPv6.
bool ToSystem(const SocketAddress& in, sockaddr_storage& out, socklen_t& length);
// The portable form of a system address; an empty SocketAddress for other families.
SocketAddress FromSystem(const sockaddr* in, socklen_t length);

}  // namespace os::posix
