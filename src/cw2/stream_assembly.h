#pragma once
// Assembling a TCP reply from the chunks a connection delivers, apart from the socket itself, so
// that the rules can be driven by tests and fuzzers with chunks of their own.
//
// The reply ends when the peer closes the connection. A reply larger than the buffer is an error
// (10040, as over UDP), not a reply cut short; and the whole exchange has a deadline, so a peer
// that drips a byte now and then cannot hold a query for ever.
#include <cstddef>
#include <cstdint>

#include "cw2/client_socket.h"

namespace cw {

// Where the chunks come from.
class StreamSource {
 public:
  virtual ~StreamSource() = default;
  // Up to `room` bytes, waiting at most `waitMs` (at least 1). 0 bytes with status 0: the peer
  // closed the connection. A wait that runs out gives 10060.
  virtual uint32_t Receive(uint8_t* into, size_t room, size_t& received, uint32_t waitMs) = 0;
  // The error pending on the connection (0 when none).
  virtual uint32_t PendingError() = 0;
  // The process was told to stop.
  virtual bool Stopped() = 0;
  // A steady clock in milliseconds.
  virtual uint64_t NowMs() = 0;
};

struct StreamLimits {
  size_t capacity = 0;            // the buffer; with a sink, the size of each chunk
  ReplySink* sink = nullptr;      // when set, every chunk goes there and the total is unbounded
  uint32_t receiveTimeoutMs = 0;  // the longest wait for any one chunk
  uint32_t deadlineMs = 0;        // the longest the whole reply may take
};

// Record-sized replies get four receive time-outs in all; larger streams set their own.
inline constexpr uint32_t kRecordDeadlineFactor = 4;

// Receives the reply into `buffer` (or through the sink); `received` counts every byte taken.
// 0 when the peer closed after sending something (or, with the buffer exactly full, sent nothing
// more in time); 10040 when more came than the buffer holds; 10060 when a chunk or the deadline
// ran out; 10054 (or the pending error) when the peer closed without sending anything; a sink's
// write failure as it is. The bytes received so far stay in the buffer on every path.
uint32_t AssembleStream(StreamSource& source, const StreamLimits& limits, uint8_t* buffer, size_t& received);

}  // namespace cw
