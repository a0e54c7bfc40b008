#pragma once
// -remoteScan: a Windows time server scans its own network for CW2 machines and streams back
// what it found. The pure parts: the time-out settings, the gate, the header and record lines,
// and a reader that takes the stream off a socket within deadlines.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "commands/audit_record.h"
#include "os/socket.h"

namespace cw {

inline constexpr size_t kRemoteScanHeaderSize = 28;
inline constexpr size_t kRemoteScanRecordSize = 672;
inline constexpr uint64_t kRemoteScanMinimumBuild = 5220220411ull;
// A peer states its own record count; past this many the listing stops.
inline constexpr uint32_t kRemoteScanRecordCap = 100000;
inline constexpr uint32_t kRemoteScanRecordWaitMs = 1000;
inline constexpr auto kRemoteScanRecordsDeadline = std::chrono::seconds(120);
inline constexpr const char* kRemoteScanKey = "Software\\Ashgrove\\Chronwell II Manager\\Parameters";

struct RemoteScanTimeouts {
  uint32_t transactionMs = 5000;  // the local wait for the header
  uint32_t remoteReceiveMs = 100;  // how long the server waits for each machine it asks
};
// The stored values (nothing: not stored) clamped to their ranges.
RemoteScanTimeouts ClampRemoteScanTimeouts(std::optional<uint32_t> transactionMs,
                                           std::optional<uint32_t> remoteReceiveMs);
// The same, read from this machine's settings.
RemoteScanTimeouts ReadRemoteScanTimeouts();

// A Windows node of role 1-3 and at least build 5220220411 may be asked to scan.
bool RemoteScanAllowed(const AuditRecord& target);

// Index width: 2 below 11 records, 3 up to 100, 4 up to 1000, 5 above.
int RemoteScanIndexWidth(uint32_t count);
// "%*u. %-34s    %15s  %s\n" for one 672-byte record: index, category/machine, platform, address.
std::string RemoteScanRecordLine(std::span<const uint8_t> record, uint32_t index, int width);

// Receives until `size` bytes are in, the peer closes, a receive fails or `deadline` passes;
// each receive waits at most `perReceiveMs`. `got` is how many bytes came. 0 when complete or
// closed early (see `got`), else the socket's status (10060 at the deadline).
using SteadyDeadline = std::chrono::steady_clock::time_point;
uint32_t ReceiveUpTo(os::Socket& socket, uint8_t* out, size_t size, uint32_t perReceiveMs,
                     SteadyDeadline deadline, size_t& got);

// The header's meaning once it was received: `got` bytes of it (`receiveStatus` the reception's
// status). 0 with the record count; 5 for a reset; a refusal's status (4 bytes, then closed);
// 10060 for a short header; the server's non-zero status.
uint32_t JudgeRemoteScanHeader(std::span<const uint8_t> header, uint32_t receiveStatus, uint32_t& count);

}  // namespace cw
