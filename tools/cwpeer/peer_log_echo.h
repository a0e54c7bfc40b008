#pragma once
// cwpeer's log echo (message type 209): a start request (word 1) is answered by streaming the
// lines of a text file, one every interval, round and round; a stop request (word 0) on another
// connection is only logged, as the client expects no answer.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "cwpeer/peer_stream.h"

namespace cwpeer {

inline constexpr uint8_t kLogEchoType = 209;

struct LogEchoBehaviour {
  std::string textFile;            // --log-text FILE
  uint32_t intervalMs = 200;       // --log-interval MS
  std::optional<uint32_t> silentAfter;  // --log-silent-after N: N lines, then nothing
  std::optional<uint32_t> closeAfter;   // --log-close-after N: N lines, then the connection closes
};

// The stream for a start request; without a text file (or with an empty one) it sends nothing
// and keeps the connection open, as a node whose log is quiet.
std::unique_ptr<ReplyStream> LogEchoStream(const LogEchoBehaviour& how);

}  // namespace cwpeer
