#pragma once
// CW2Transaction: one directed request and its one raw reply, over UDP or TCP, with precise send
// and receive times; SendCW2Request is the one-call form most commands use.
#include <cstddef>
#include <cstdint>
#include <string>

#include "cw2/client_socket.h"
#include "cw2/packet.h"

namespace cw {

// Directed requests wait at least this long for their reply.
inline constexpr uint32_t kMinimumDirectedTimeoutMs = 2000;
inline constexpr uint32_t kDirectedSendTimeoutMs = 1000;

class CW2Transaction {
 public:
  // Lays down the 8-byte header (fresh request id, the type, flags 0, length 8). The reply goes
  // into `reply` (capacity bytes; over TCP with a sink the buffer is the chunk buffer).
  CW2Transaction(std::string target, bool tcp, uint8_t messageType, uint8_t* reply, size_t capacity);
  virtual ~CW2Transaction() = default;
  CW2Transaction(const CW2Transaction&) = delete;
  CW2Transaction& operator=(const CW2Transaction&) = delete;

  // The packet to append payload to (appends beyond 1536 bytes are refused with 122), or to set
  // the authentication flag on.
  CW2Packet& packet() { return packet_; }
  // Streams a TCP reply into `sink` instead of keeping it (the socket forgets it on close).
  void SetReplySink(ReplySink* sink) { socket.sink = sink; }

  // Opens, sends, receives. `timeoutMs` below 2000 waits 2000 ms. Leaves the reply length and the
  // send and receive times in the object.
  uint32_t Execute(uint32_t timeoutMs);

  bool isTcp;
  CClientSocket socket;
  std::string target;
  std::string label;  // "target (address/udp)" for messages
  uint32_t status = 0;
  size_t replyLength = 0;
  uint64_t sendTime = 0;
  uint64_t receiveTime = 0;

 private:
  uint32_t ExchangeUdp();
  uint32_t ExchangeTcp();

  CW2Packet packet_;
  uint8_t* reply_;
  size_t capacity_;
};

// One directed exchange: builds the request with `payload` behind the header, executes it and
// stores the reply length (in: capacity, out: bytes received). `from`, when given, is zeroed and
// then receives the address the reply came from. Success with 0 bytes is left to the caller to
// judge (10060 over UDP, 10054 over TCP).
uint32_t SendCW2Request(const std::string& target, uint8_t messageType, const void* payload,
                        size_t payloadLength, uint8_t* reply, size_t& replyLength, uint32_t timeoutMs,
                        os::SocketAddress* from, bool tcp);

}  // namespace cw
