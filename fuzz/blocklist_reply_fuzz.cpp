// Any reply bytes through the block-list reader, every sort column and the report.
#include <cstddef>
#include <cstdint>
#include <span>

#include "commands/block_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> reply(data, size);
  cw::BlockList list;
  if (cw::ReadBlockList(reply, list) != 0) return 0;
  if (list.entries.size() > (size - cw::kBlockListHeaderSize) / cw::kBlockListEntrySize) __builtin_trap();
  const uint32_t column = size ? data[size - 1] % 6 : 1;
  if (cw::BlockListReport(list, {column, false, ""}).Plain().empty()) __builtin_trap();
  cw::JudgeClearReply(reply, 0);
  return 0;
}
