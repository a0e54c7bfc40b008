#pragma once
// CXCast: one CW2 packet to a broadcast address or a multicast group over UDP, and every reply
// that arrives until the replies pause for the receive time-out (see ReplyCollector for which
// datagrams count and when a collection ends).
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cw2/client_socket.h"

namespace cw {

// A record holds up to 1024 reply bytes and the NUL that always follows them.
inline constexpr size_t kReplyDataSize = 1024;
// With no maximum set, a collection still ends after this many replies (about 17 MB of records).
inline constexpr uint32_t kXCastOwnLimit = 16384;

struct CW2ReplyRecord {
  os::SocketAddress sender;
  uint32_t senderLength = 0;
  uint64_t sendTime = 0;
  uint64_t receiveTime = 0;
  uint32_t byteCount = 0;  // at most kReplyDataSize
  std::array<uint8_t, kReplyDataSize + 1> data{};
};

class CXCast {
 public:
  CXCast() = default;
  virtual ~CXCast() = default;
  CXCast(const CXCast&) = delete;
  CXCast& operator=(const CXCast&) = delete;

  // Creates and prepares the socket from the fields below; the bind status is the result.
  uint32_t Open();
  // Opens, sends the packet once, and collects replies into `replies` (in arrival order). 10060
  // when nothing came back; 0 with the replies when they were followed by silence (or the
  // collection reached its deadline). Datagrams too long for a record are skipped and counted in
  // `overLong`.
  uint32_t Exchange(const uint8_t* packet, size_t length);

  std::vector<CW2ReplyRecord> replies;
  CClientSocket socket;
  std::string group = "255.255.255.255";
  std::string bindAddress;
  bool multicast = false;
  uint16_t localPort = 0;
  uint16_t port = 0;
  uint32_t receiveTimeout = 500;
  uint32_t maximumReplies = 0;
  uint32_t overLong = 0;

 private:
  os::SocketAddress destination_;
};

}  // namespace cw
