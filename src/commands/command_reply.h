#pragma once
// The display of one reply to a single CW2 command: a header with the responder's name, then a
// body whose form depends on the message type. Pure: everything the display needs from the
// machine comes in through the context.
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "common/coloured_text.h"

namespace cw {

struct ReplyContext {
  uint8_t messageType = 0;
  // This machine's RequesterSerial (a time-zone reply echoes it).
  uint32_t localSerial = 0;
  // Seconds since 1970 as a UTC date ("Thu Jan 01 1970 00:00:00 UTC").
  std::function<std::string(uint32_t)> formatUnixUtc;
  // A socket address as a service sends it (family u16 first, Windows layout) as text.
  std::function<std::string(std::span<const uint8_t>)> addressText;
  // The text of a status code.
  std::function<std::string(uint32_t)> statusText;
};

struct ReplyDisplay {
  ColouredText text;
  // 0, or the status the reply amounts to: the service's own status word, or 59 for a reply too
  // short for the fields its form needs (the text then says so).
  uint32_t status = 0;
};

// The message types whose reply is a fixed record: a 4-byte reply to them is a status word.
bool ExpectsRecordReply(uint8_t messageType);

// When `reply` is exactly a 4-byte status word in place of the record the type expects.
bool ReplyStatusWord(uint8_t messageType, std::span<const uint8_t> reply, uint32_t* status);

// The service's refusal: "\n<responder>: " padded as below, then "Error N: <suite text>".
ReplyDisplay FormatRefusal(const ReplyContext& context, const std::string& responder, uint32_t refusal);

// "\n<responder>: " padded with spaces to 30 characters, then the body.
ReplyDisplay FormatCommandReply(const ReplyContext& context, const std::string& responder,
                                std::span<const uint8_t> reply);

// Prints the display and returns its status.
uint32_t ShowCommandReply(const ReplyContext& context, const std::string& responder,
                          std::span<const uint8_t> reply);

}  // namespace cw
