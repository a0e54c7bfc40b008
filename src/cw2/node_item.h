#pragma once
// The reply to a node-item fetch (message type 207), apart from the socket so that tests and
// fuzzers can feed it: a 16-byte header (status, the item selector echoed, the data size, the
// CRC-32 of the data as sent before scrambling), then the data, scrambled with a keystream.
//
// The keystream is obfuscation, not protection: its inputs travel in the request and it repeats
// within a few hundred bytes; the CRC only detects damage. It is kept byte for byte because the
// nodes scramble this way.
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/crc32.h"

namespace cw {

inline constexpr uint8_t kNodeItemMessageType = 207;
inline constexpr uint32_t kSettingsArchiveSelector = 6;
inline constexpr size_t kNodeItemHeaderSize = 16;
inline constexpr size_t kNodeItemRequestSize = 36;
// The largest item this program accepts; a larger size is refused before anything is kept.
inline constexpr uint64_t kNodeItemMaxSize = 64ull << 20;

inline constexpr uint32_t kStatusDataShort = 0x80090004;    // NTE_BAD_LEN
inline constexpr uint32_t kStatusChecksumWrong = 0x8009700D;
inline constexpr uint32_t kStatusSelectorWrong = 13;         // ERROR_INVALID_DATA
inline constexpr uint32_t kStatusTooLarge = 223;             // ERROR_FILE_TOO_LARGE

// The scrambling sequence: k0 = requester serial ^ key id ^ request id ^ node serial; for each
// byte k = ((k * 214013 + 2531011) mod 2^32 >> 16) & 0x7FFF, and the byte is XORed with k's
// low 8 bits.
class NodeKeystream {
 public:
  static uint32_t Start(uint32_t requesterSerial, uint32_t keyId, uint32_t requestId, uint32_t nodeSerial) {
    return requesterSerial ^ keyId ^ requestId ^ nodeSerial;
  }
  explicit NodeKeystream(uint32_t k0) : k_(k0) {}
  void Apply(uint8_t* data, size_t size) {
    for (size_t i = 0; i < size; ++i) {
      k_ = ((k_ * 214013u + 2531011u) >> 16) & 0x7FFFu;
      data[i] ^= static_cast<uint8_t>(k_);
    }
  }

 private:
  uint32_t k_;
};

// Where the descrambled data go, piece by piece.
class NodeItemOutput {
 public:
  virtual ~NodeItemOutput() = default;
  virtual uint32_t Data(std::span<const uint8_t> data) = 0;
};

class NodeItemReply {
 public:
  NodeItemReply(NodeItemOutput& out, uint32_t keystreamStart, uint32_t selector,
                uint64_t maxSize = kNodeItemMaxSize)
      : out_(out), keystream_(keystreamStart), selector_(selector), maxSize_(maxSize) {}

  // Takes the next bytes as they came. A non-zero result ends the fetch: the node's own status,
  // 13 for another selector, 223 for a size beyond the limit, or the output's failure. Bytes past
  // the data are not taken (`used` tells how many were).
  uint32_t Feed(std::span<const uint8_t> bytes, size_t& used);
  // All the data came (the CRC is judged by Finish).
  bool complete() const { return headerGot_ == kNodeItemHeaderSize && dataGot_ == dataSize_; }
  uint64_t dataSize() const { return dataSize_; }
  // The connection ended (or the data are complete): 0 for whole data with the right CRC; a
  // header cut short gives the status of a 4-byte refusal, else 10054; data cut short
  // 0x80090004; a CRC that differs 0x8009700D.
  uint32_t Finish() const;

 private:
  NodeItemOutput& out_;
  NodeKeystream keystream_;
  uint32_t selector_;
  uint64_t maxSize_;
  uint8_t header_[kNodeItemHeaderSize] = {};
  size_t headerGot_ = 0;
  uint64_t dataSize_ = 0;
  uint64_t dataGot_ = 0;
  uint32_t expectedCrc_ = 0;
  Crc32 crc_;
  uint8_t chunk_[4096] = {};
};

}  // namespace cw
