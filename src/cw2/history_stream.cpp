/*
 * Splits a streamed reply into header-plus-data segments as bytes arrive in chunks of any size.
 * Write collects each 20-byte header across calls and StartSegment classifies it. The data bytes
 * are then either forwarded to the sink between Begin and End or skipped. The first failure is
 * latched in status_ and returned by every later Write or Finish.
 */
#include "cw2/history_stream.h"

#include <algorithm>
#include <cstring>

#include "common/byte_io.h"

namespace cw {

uint32_t HistoryStream::Fail(HistoryFault fault, uint32_t status) {
  fault_ = fault;
  status_ = status;
  return status;
}

uint32_t HistoryStream::StartSegment() {
  ByteReader r(header_.data(), header_.size());
  if (r.u32(0) != kHistorySignature) return Fail(HistoryFault::Signature, kStatusBadFormat);
  left_ = r.u32(8);
  const uint32_t type = r.u32(12);
  stored_ = false;
  switch (type) {
    case kSegmentError:
      if (uint32_t code = r.u32(16)) return Fail(HistoryFault::ErrorSegment, code);
      break;  // a report of success: its data, if any, are skipped
    case kSegmentEphemeral:
      break;  // not stored
    case kSegmentDrift:
    case kSegmentDriftIndex:
    case kSegmentPtpDrift:
      stored_ = true;
      if (uint32_t st = out_.Begin(type, left_)) return Fail(HistoryFault::Output, st);
      break;
    default:
      return Fail(HistoryFault::UnknownType, kStatusUnknownType);
  }
  inData_ = true;
  return 0;
}

uint32_t HistoryStream::Write(const uint8_t* data, size_t size) {
  if (status_) return status_;
  // The cap is checked before any byte of the chunk is parsed, and min keeps the subtraction from
  // wrapping. Example: with a cap of 100, 90 bytes received and a 20-byte chunk, 20 > 10, so the
  // result is TooLarge.
  if (size > maxBytes_ - std::min(received_, maxBytes_)) return Fail(HistoryFault::TooLarge, kStatusHistoryTooLarge);
  received_ += size;
  size_t at = 0;
  while (at < size) {
    if (!inData_) {
      size_t take = std::min(size - at, kHistoryHeaderSize - headerGot_);
      std::memcpy(header_.data() + headerGot_, data + at, take);
      headerGot_ += take;
      at += take;
      if (headerGot_ < kHistoryHeaderSize) break;
      if (uint32_t st = StartSegment()) return st;
    }
    size_t take = static_cast<size_t>(std::min<uint64_t>(size - at, left_));
    if (stored_ && take) {
      if (uint32_t st = out_.Data({data + at, take})) return Fail(HistoryFault::Output, st);
    }
    at += take;
    left_ -= take;
    // A zero-size segment gets here straight after its header, so a stored one sees Begin and then
    // End with no Data.
    if (left_ == 0) {
      if (stored_) {
        if (uint32_t st = out_.End()) return Fail(HistoryFault::Output, st);
      }
      inData_ = false;
      stored_ = false;
      headerGot_ = 0;
    }
  }
  return 0;
}

uint32_t HistoryStream::Finish() {
  if (status_) return status_;
  if (inData_ || headerGot_ != 0) return Fail(HistoryFault::Truncated, kStatusBadFormat);
  return 0;
}

}  // namespace cw
