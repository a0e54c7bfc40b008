#pragma once
// The CW2 requests that change a service's state: reset its statistics (129), reload its
// parameters (206, authenticated), change its serial number (205, authenticated) and reset its
// learned timings (a 102 "resettimings" message). Each prints its own outcome line and returns
// a status; the reply judges are pure so that every reply shape is tested without a network.
#include <cstdint>
#include <span>
#include <string>

namespace cw {

inline constexpr uint8_t kResetStatisticsType = 129;
inline constexpr uint8_t kChangeSerialType = 205;
inline constexpr uint8_t kReloadParametersType = 206;
inline constexpr uint8_t kMessageType = 102;
inline constexpr uint32_t kResetTimingsMessageWord = 0x400207D0;

// An authenticated request's reply: a 4-byte non-zero word is the service's refusal; anything
// else shorter than `needed` bytes, or whose first 8 bytes are not the request's header, is 1169;
// a non-zero word at offset 8 is the service's result.
uint32_t JudgeAuthenticatedReply(std::span<const uint8_t> reply, std::span<const uint8_t> header,
                                 size_t needed);

// The statistics reset's reply: 0 when it is a reply of at least 4 bytes that is not a refusal;
// the refusal's status; else 59 over UDP and 10043 over TCP (a service that ignores the reset
// over TCP answers with less).
uint32_t JudgeResetStatisticsReply(std::span<const uint8_t> reply, bool tcp);

// Type 129 with the requester's serial; prints "Stats reset on %s." or why not.
uint32_t ResetStatisticsViaCW2(const std::string& target, uint32_t timeoutMs, bool tcp);

// Type 206 over UDP (2000 ms), keyed with the target's serial; prints "... has been signalled".
uint32_t ReloadViaCW2(const std::string& target, uint32_t targetSerial);

// Type 205 over UDP (2000 ms); prints the old and the new serial.
uint32_t ChangeSerialViaCW2(const std::string& target, uint32_t targetSerial);

// Type 102 with the "resettimings" message over UDP: a reply of exactly 4 bytes holds the
// result (10060 for any other length); 0 prints "Timings reset on %s successfully.".
uint32_t ResetTimingsViaMessage(const std::string& target, uint32_t timeoutMs);

}  // namespace cw
