#pragma once
// The reply to Get History Data (message type 220), split into its segments as it streams in,
// apart from the socket so that tests and fuzzers can feed it. Each segment is a 20-byte header
// (signature 0xDAD0DAD0, reserved, data size, type, error code) followed by its data.
//
// The split is judged strictly: a bad signature or a stream that ends inside a header or inside
// a segment's data is a damaged reply (605), not the end of the list; the whole reply is capped,
// so a peer cannot fill the disk; sizes are 64-bit counts, never buffer sizes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "cw2/client_socket.h"

namespace cw {

inline constexpr uint8_t kHistoryMessageType = 220;
inline constexpr uint32_t kHistorySignature = 0xDAD0DAD0;
inline constexpr size_t kHistoryHeaderSize = 20;
inline constexpr uint64_t kHistoryMaxBytes = 1ull << 30;

enum HistorySegmentType : uint32_t {
  kSegmentError = 0,
  kSegmentDrift = 1,
  kSegmentEphemeral = 2,
  kSegmentDriftIndex = 4,
  kSegmentPtpDrift = 8,
};

inline constexpr uint32_t kStatusBadFormat = 605;  // ERROR_INVALID_DATA-like: the reply is damaged
inline constexpr uint32_t kStatusUnknownType = 2;
inline constexpr uint32_t kStatusHistoryTooLarge = 223;

// Where stored segments go (drift records, drift index, PTP drift records). Error and ephemeral
// segments never reach it.
class HistorySegmentSink {
 public:
  virtual ~HistorySegmentSink() = default;
  virtual uint32_t Begin(uint32_t type, uint64_t size) = 0;
  virtual uint32_t Data(std::span<const uint8_t> data) = 0;
  virtual uint32_t End() = 0;
};

// What went wrong, for the message that names it.
enum class HistoryFault {
  None,
  Signature,     // 605
  UnknownType,   // 2
  Truncated,     // 605: the reply ended inside a header or inside data
  ErrorSegment,  // the service's error code
  TooLarge,      // 223
  Output,        // the sink's failure
};

class HistoryStream : public ReplySink {
 public:
  explicit HistoryStream(HistorySegmentSink& out, uint64_t maxBytes = kHistoryMaxBytes)
      : out_(out), maxBytes_(maxBytes) {}

  // The next bytes of the reply; a non-zero status ends the transfer (see fault()).
  uint32_t Write(const uint8_t* data, size_t size) override;
  // The reply ended: 0 when it ended at a segment boundary, else 605 (Truncated).
  uint32_t Finish();

  uint64_t received() const { return received_; }
  HistoryFault fault() const { return fault_; }
  uint32_t status() const { return status_; }
  // The first bytes of the reply, while fewer than a header came (a 4-byte refusal).
  std::span<const uint8_t> head() const { return {header_.data(), headerGot_}; }

 private:
  uint32_t Fail(HistoryFault fault, uint32_t status);
  uint32_t StartSegment();

  HistorySegmentSink& out_;
  uint64_t maxBytes_;
  uint64_t received_ = 0;
  std::array<uint8_t, kHistoryHeaderSize> header_{};
  size_t headerGot_ = 0;
  bool inData_ = false;
  bool stored_ = false;  // the current segment goes to the sink
  uint64_t left_ = 0;
  HistoryFault fault_ = HistoryFault::None;
  uint32_t status_ = 0;
};

}  // namespace cw
