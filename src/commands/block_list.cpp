/*
 * Builds the Stats request that shows or clears a time service's block list, reads a show reply
 * into a BlockList, judges a clear reply, and turns the list into report text. ReadBlockList fills
 * the header fields, then reads only as many 44-byte entries as both the stated count and the
 * reply's length allow. BlockListReport copies those entries, orders them with SortBlockList and
 * prints one row each. JudgeClearReply stands apart from the show path and needs only the raw
 * reply and the exchange status.
 */
#include "commands/block_list.h"

#include <algorithm>
#include <cinttypes>
#include <tuple>

#include "common/byte_io.h"
#include "common/time_stamp.h"
#include "common/win_status.h"
#include "cw2/refusal.h"
#include "cw2/targets.h"

namespace cw {
namespace {

// Address text is cut to this length; the table's %39s only pads shorter text, so an address of 40
// to 63 characters still widens its row.
constexpr size_t kAddressTextLimit = 63;

// The later of the ban time and its extension, so an entry never extended sorts by its ban time.
uint32_t LatestTime(const BlockListEntry& e) { return std::max(e.banned, e.extended); }
// An extension counts only when it lies after the ban time; an equal or zero extended time reads
// as not extended.
bool Extended(const BlockListEntry& e) { return e.extended > e.banned; }

// A total order for each column, so equal keys come out the same way every run.
auto SortKey(const BlockListEntry& e, uint32_t column) {
  // Every case builds the same tuple type (two uint64 words, then the address bytes), as the auto
  // return type requires. Tuples compare left to right, so the address bytes break every tie. For
  // column 3, an extended entry with 5 hits gives (0,5,…) and an unextended one with 2 hits gives
  // (1,2,…), so the extended one comes first; hits sort ascending.
  switch (column) {
    case 2:
      return std::make_tuple(uint64_t{0}, uint64_t{LatestTime(e)}, e.address.bytes);
    case 3:
      return std::make_tuple(uint64_t{Extended(e) ? 0u : 1u}, e.hits, e.address.bytes);
    case 4:
      return std::make_tuple(uint64_t{0}, e.hits, e.address.bytes);
    default:
      return std::make_tuple(uint64_t{0}, uint64_t{0}, e.address.bytes);
  }
}

std::string EntryAddressText(const os::SocketAddress& address) {
  std::string text = AddressToText(address, true, true);
  if (text.size() > kAddressTextLimit) text.resize(kAddressTextLimit);
  return text;
}

}  // namespace

std::vector<uint8_t> BlockListRequest(uint32_t requesterSerial, bool clear) {
  ByteWriter w;
  w.u32(requesterSerial).u32(kBlockListRequest).u32(clear ? kBlockListClear : kBlockListShow);
  return w.buffer();
}

uint32_t ReadBlockList(std::span<const uint8_t> reply, BlockList& out) {
  // Reset first, so a failed read leaves no stale entries or fields from an earlier call.
  out = BlockList{};
  // A service that rejects the request as an invalid parameter is reported as not supporting it.
  if (const uint32_t refusal = RefusalStatus(reply)) {
    return refusal == status::kInvalidParameter ? status::kNotSupported : refusal;
  }
  ByteReader r(reply);
  // The version at offset 4 is checked before the full 40-byte header is demanded, so a short
  // reply of another version still reports that version.
  if (!r.has(0, 8)) return status::kInvalidDataType;
  out.version = r.u32(4);
  if (out.version != kBlockListTableVersion) return kTableVersionNotSupported;
  if (!r.has(0, kBlockListHeaderSize)) return status::kInvalidDataType;
  out.thresholdRequests = r.u32(8);
  out.thresholdSeconds = r.u32(12);
  out.absolutionSeconds = r.u32(16);
  out.flags = r.u32(20);
  // Bytes 24 to 27 of the header are not read.
  out.total = r.u32(28);
  out.banned = r.u32(32);
  out.claimed = r.u32(36);
  // The reply is at least kBlockListHeaderSize long here, so the subtraction cannot wrap, and a
  // partial trailing entry is dropped. For example, 140 bytes hold (140-40)/44 = 2 entries; with
  // claimed 5, count is 2.
  const size_t held = (reply.size() - kBlockListHeaderSize) / kBlockListEntrySize;
  const size_t count = std::min<size_t>(out.claimed, held);
  out.entries.resize(count);
  for (size_t i = 0; i < count; ++i) {
    // Entry i starts at 40 + 44*i, so entry 2 is at 128; within it, hits are at 0, the ban time at
    // 8, the extension at 12 and the address at 16.
    const size_t at = kBlockListHeaderSize + i * kBlockListEntrySize;
    BlockListEntry& e = out.entries[i];
    e.hits = r.u64(at);
    e.banned = r.u32(at + 8);
    e.extended = r.u32(at + 12);
    const auto address = r.bytes(at + 16, os::kSocketAddressSize);
    std::copy(address.begin(), address.end(), e.address.bytes.begin());
  }
  return 0;
}

ClearOutcome JudgeClearReply(std::span<const uint8_t> reply, uint32_t exchangeStatus) {
  // An exchange failure passes straight through as not answered, so the caller prints no outcome
  // line.
  if (exchangeStatus != 0) return {exchangeStatus, false};
  // An empty reply after a successful exchange counts as a timeout.
  if (reply.empty()) return {status::kWsaTimedOut, false};
  // "ACK" is looked for first: its NUL-terminated form is 4 bytes too, and is no status word.
  const bool ack = reply.size() >= 3 && (reply[0] | 0x20) == 'a' && (reply[1] | 0x20) == 'c' &&
                   (reply[2] | 0x20) == 'k';
  // The check folds case with | 0x20, so any mix of upper and lower case counts, and bytes after
  // the third are ignored.
  if (ack) return {0, true};
  if (const uint32_t refusal = RefusalStatus(reply)) {
    return {refusal == status::kInvalidParameter ? status::kNotSupported : refusal, false};
  }
  // Any other reply is answered but with not-supported, so the caller prints "could not be
  // cleared".
  return {status::kNotSupported, true};
}

void SortBlockList(std::vector<BlockListEntry>& entries, uint32_t sortColumn) {
  // SortKey is rebuilt on every comparison; stability matters only for entries with identical
  // address bytes, which keep their reply order.
  std::stable_sort(entries.begin(), entries.end(), [sortColumn](const BlockListEntry& a, const BlockListEntry& b) {
    return SortKey(a, sortColumn) < SortKey(b, sortColumn);
  });
}

ColouredText BlockListReport(const BlockList& list, const BlockListView& view) {
  ColouredText out;
  // The count of rows actually read, which ReadBlockList bounds by the reply's length.
  const auto shown = static_cast<uint32_t>(list.entries.size());
  out.AddF("Total IPs in table:   %u\n", list.total);
  out.AddF("IPs currently banned: %u", list.banned);
  // For example, 300 banned with 250 rows read adds " (showing first 250)".
  if (shown < list.banned) out.AddF(" (showing first %u)", shown);
  out.Add("\n");
  out.AddF("DoS enabled:          %s\n", list.enabled() ? "Yes" : "No");
  out.AddF("DoS threshold:        %u requests within %u seconds\n", list.thresholdRequests, list.thresholdSeconds);
  out.AddF("DoS absolution:       %u seconds\n", list.absolutionSeconds);
  out.AddF("DoS auto-extend:      %s%s\n", list.autoExtend() ? "Enabled" : "Disabled",
           list.enabled() ? "" : " (when DoS enabled)");
  // With protection off, no table is drawn even when entries were read.
  if (!list.enabled()) {
    out.Add("\nDoS not enabled; no table to display\n");
    return out;
  }
  if (list.entries.empty()) {
    out.Add("\nNo IPs are banned; no table to display\n");
    return out;
  }
  // Sorted on a copy, so `list` stays const and in reply order.
  std::vector<BlockListEntry> rows = list.entries;
  SortBlockList(rows, view.sortColumn);
  out.AddF("Date/time column is:  %s\n\n", view.local ? view.zoneName.c_str() : "UTC");
  out.Add("                             IP Address  yyyy-mm-dd hh:mm:ss  Ext  HitCount\n");
  out.Add("---------------------------------------  -------------------  ---  --------\n");
  for (const BlockListEntry& e : rows) {
    // The extension time and its mark are used only with auto-extend on; otherwise the ban time is
    // shown, even for an extended entry.
    const bool extended = list.autoExtend() && Extended(e);
    uint64_t when = FileTimeFromUnix(extended ? e.extended : e.banned);
    // Converts `when` in place to local time.
    if (view.local) LocalFileTime(when, when);
    SystemTime t;
    FileTimeToSystemTime(when, t);
    // %39s right-aligns the address under the 39-dash column header.
    out.AddF("%39s  %04u-%02u-%02u %02u:%02u:%02u  %s  %" PRIu64 "\n", EntryAddressText(e.address).c_str(),
             unsigned{t.year}, unsigned{t.month}, unsigned{t.day}, unsigned{t.hour}, unsigned{t.minute},
             unsigned{t.second}, extended ? " * " : "   ", e.hits);
  }
  return out;
}

}  // namespace cw
