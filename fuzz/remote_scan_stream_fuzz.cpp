// Any stream bytes as a remote-scan reply: the header judged, then each whole record as a line.
#include <cstddef>
#include <cstdint>
#include <span>

#include "commands/remote_scan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> stream(data, size);
  const size_t headerSize = size < cw::kRemoteScanHeaderSize ? size : cw::kRemoteScanHeaderSize;
  uint32_t count = 0;
  if (cw::JudgeRemoteScanHeader(stream.first(headerSize), 0, count) != 0) return 0;
  const int width = cw::RemoteScanIndexWidth(count);
  uint32_t index = 0;
  for (size_t at = headerSize; at + cw::kRemoteScanRecordSize <= size && index < count; at += cw::kRemoteScanRecordSize) {
    if (cw::RemoteScanRecordLine(stream.subspan(at, cw::kRemoteScanRecordSize), ++index, width).empty()) __builtin_trap();
  }
  return 0;
}
