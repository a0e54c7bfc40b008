// Any sequence of datagrams (sender, reported length, size, cut, arrival time) through the
// broadcast collector's rules: a kept record always fits, the counts add up, and the collection
// always ends by its deadline.
#include <cstddef>
#include <cstdint>

#include "common/byte_io.h"
#include "cw2/reply_collector.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  cw::ByteReader in(data, size);
  if (size < 2) return 0;
  const uint32_t timeout = in.u16(0);
  constexpr size_t kCapacity = 1024;
  cw::ReplyCollector collector(timeout, 1000, kCapacity);
  uint64_t now = 1000;
  uint32_t offered = 0;
  uint32_t kept = 0;
  for (size_t at = 2; in.has(at, 8); at += 8) {
    os::SocketAddress sender;
    sender.setFamily(in.u8(at) & 1 ? os::kFamilyIPv6 : os::kFamilyIPv4);
    sender.bytes[4 + (in.u8(at + 1) & 15)] = in.u8(at + 2);
    const size_t count = in.u16(at + 3) & 0x7FF;
    const bool cut = in.u8(at + 5) & 1;
    now += in.u16(at + 6) & 0x3FF;
    if (collector.WaitMs(now) == 0) break;
    ++offered;
    const auto verdict = collector.Offer(sender, in.u8(at + 1) & 0x10 ? 16 : 0, count, cut, now);
    if (verdict == cw::ReplyCollector::Verdict::Kept) {
      ++kept;
      if (count > kCapacity || cut) __builtin_trap();
    }
  }
  if (kept != collector.kept() || collector.kept() + collector.overLong() > offered) __builtin_trap();
  const uint64_t deadline = 1000 + uint64_t{timeout ? timeout : 1u} * cw::kCollectionDeadlineFactor;
  if (collector.WaitMs(deadline) != 0) __builtin_trap();
  return 0;
}
