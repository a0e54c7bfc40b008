#pragma once
// Streamed replies: a reply that a TCP connection sends piece by piece, each piece after its own
// pause, ending with a close or a reset, within a deadline of its own. The poll loop drives every
// stream without blocking the other connections.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace cwpeer {

struct StreamPiece {
  std::vector<uint8_t> bytes;
  uint32_t pauseMs = 0;  // before this piece is sent
};

class ReplyStream {
 public:
  virtual ~ReplyStream() = default;
  // The next piece; nothing once the reply is complete.
  virtual std::optional<StreamPiece> Next() = 0;
  // True: the connection ends with a reset (RST) instead of a close.
  virtual bool EndsWithReset() const { return false; }
  // The whole reply's time, after which the connection is dropped.
  virtual int DeadlineSeconds() const { return 300; }
};

}  // namespace cwpeer
