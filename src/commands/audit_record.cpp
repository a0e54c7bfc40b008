/*
 * Turns an audit reply into the native record layout, then into an AuditRecord. NativeAuditRecord
 * passes a reply of native size and version through unchanged and rebuilds an acceptable legacy
 * reply in the native layout with ConvertLegacy. DecodeAuditRecord then reads each field from a
 * fixed native offset, so every offset ConvertLegacy writes must match the one read there.
 * ParseAuditReply chains both steps and marks records that came in the legacy size.
 */
#include "commands/audit_record.h"

#include <limits>

#include "common/byte_io.h"
#include "common/time_stamp.h"
#include "common/peer_text.h"

namespace cw {
namespace {

// Native layout.
constexpr size_t kTextsOffset = 52;        // time zone, version, last set from: 32 + 32 + 64
constexpr size_t kTextsSize = 128;
constexpr size_t kMachineNameOffset = 180;
constexpr size_t kMachineNameSize = 32;
// Source entries are kAuditSourceSize bytes each, starting here; the category follows the eight
// entries, at 232 + 8 × 37 = 528.
constexpr size_t kSourcesOffset = 232;
constexpr size_t kCategoryOffset = 528;

// Legacy layout.
constexpr size_t kLegacyLocalTime = 14;
// Each legacy time is a 16-byte block of eight 16-bit fields, so the local time ends where this
// one starts and this one ends at 46.
constexpr size_t kLegacyUtcTime = 30;
constexpr size_t kLegacyTexts = 94;
constexpr size_t kLegacyMachineName = 222;
constexpr size_t kLegacyMachineNameEnd = 258;
constexpr size_t kLegacySources = 258;
constexpr size_t kLegacyComponents = 300;

constexpr int64_t kHnsPerMs = 10000;

// No range check is made here; SystemTimeToFileTime decides later whether the fields form a valid
// time.
SystemTime ReadSystemTime(const ByteReader& r, size_t at) {
  SystemTime st;
  st.year = r.u16(at);
  st.month = r.u16(at + 2);
  st.dayOfWeek = r.u16(at + 4);
  st.day = r.u16(at + 6);
  st.hour = r.u16(at + 8);
  st.minute = r.u16(at + 10);
  st.second = r.u16(at + 12);
  st.milliseconds = r.u16(at + 14);
  return st;
}

// Example: a legacy value of 5,000,000,000 becomes 2,147,483,647; values within range pass
// unchanged.
int32_t ClampToInt32(int64_t v) {
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

void PutBytes(ByteWriter& w, size_t at, std::span<const uint8_t> bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) w.setU8(at + i, bytes[i]);
}

void PutIpv4Source(ByteWriter& w, size_t index, uint8_t protocol, std::span<const uint8_t> addr,
                   int64_t delta) {
  // The protocol sits at +0, the family at +1, the address at +5 and the delta at +29, matching
  // DecodeAuditRecord; the stratum byte at +25 is not written.
  const size_t at = kSourcesOffset + index * kAuditSourceSize;
  w.setU8(at, protocol);
  w.setU16(at + 1, kFamilyIpv4);  // family, then port 0
  PutBytes(w, at + 5, addr);      // the address keeps its network byte order
  w.setU64(at + 29, static_cast<uint64_t>(delta));
}

bool LegacyAcceptable(const ByteReader& r) {
  // Only an exact 302-byte reply with a version up to kLegacyVersionWithDeltas qualifies. The UTC
  // year, the flags word, the first machine-name byte and the word at 82 must also be non-zero.
  return r.size() == kLegacyAuditRecordSize && r.u8(13) <= kLegacyVersionWithDeltas &&
         r.u16(kLegacyUtcTime) != 0 && r.u32(4) != 0 && r.u8(kLegacyMachineName) != 0 &&
         r.u32(82) != 0;
}

// Windows generations the node flags name, with the version and edition they stand for.
struct FlagPlatform {
  uint32_t bit;
  uint8_t major;
  uint8_t minor;
  uint32_t edition;
};
constexpr FlagPlatform kFlagPlatforms[] = {
    {1u << 19, 5, 1, 0x1000},  {1u << 20, 5, 2, 0x2000},  {1u << 26, 6, 0, 0x4000},
    {1u << 27, 6, 1, 0x8000},  {1u << 28, 6, 1, 0x10000}, {1u << 29, 6, 1, 0x20000},
    {1u << 9, 6, 2, 0x40000},  {1u << 11, 6, 2, 0x80000},
};

std::vector<uint8_t> ConvertLegacy(const ByteReader& r) {
  ByteWriter w(kAuditRecordSize);
  const uint32_t flags = r.u32(4);
  const uint8_t version = r.u8(13);
  w.setU32(0, r.u32(0));
  w.setU32(4, flags);
  w.setU8(12, r.u8(12));
  w.setU8(13, kAuditRecordVersion);
  w.setU16(14, r.u16(kLegacyComponents));
  // The 64-bit legacy counters at 46 to 70 are clamped to 32 bits. The first of them, the last
  // delta, is kept for the older source layout.
  const int32_t lastDelta = ClampToInt32(r.i64(46));
  w.setU32(16, static_cast<uint32_t>(lastDelta));
  w.setU32(24, static_cast<uint32_t>(ClampToInt32(r.i64(54))));
  w.setU32(28, static_cast<uint32_t>(ClampToInt32(r.i64(62))));
  w.setU32(32, static_cast<uint32_t>(ClampToInt32(r.i64(70))));
  w.setU32(36, r.u32(78));
  w.setU32(40, r.u32(82));
  w.setU32(44, r.u32(86));
  w.setU32(48, r.u32(90));

  // The service's local wall-clock time, counted like Unix seconds.
  uint64_t ft = 0;
  if (SystemTimeToFileTime(ReadSystemTime(r, kLegacyLocalTime), ft)) {
    const uint64_t seconds = ft / kHnsPerSecond;
    // Stored only when the time is at or after the Unix epoch and the seconds fit in 32 bits;
    // otherwise offset 20 keeps what the writer already holds.
    if (seconds >= kUnixEpochSeconds &&
        seconds - kUnixEpochSeconds <= std::numeric_limits<uint32_t>::max()) {
      w.setU32(20, static_cast<uint32_t>(seconds - kUnixEpochSeconds));
    }
  }
  // The same UTC file time fills three native slots; DecodeAuditRecord reads the one at 603 as
  // utcFileTime.
  if (SystemTimeToFileTime(ReadSystemTime(r, kLegacyUtcTime), ft)) {
    w.setU64(216, ft);
    w.setU64(224, ft);
    w.setU64(603, ft);
  }

  PutBytes(w, kTextsOffset, r.bytes(kLegacyTexts, kTextsSize));
  // The legacy machine name runs to its NUL within its field; the native field keeps room for one.
  const std::string name = r.text(kLegacyMachineName, kLegacyMachineNameEnd - kLegacyMachineName);
  // At most 31 bytes are copied, so the 32-byte native field keeps room for the terminator.
  const std::string cut = name.substr(0, kMachineNameSize - 1);
  PutBytes(w, kMachineNameOffset,
           std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(cut.data()), cut.size()));
  const std::string category = "Uncategorized";
  PutBytes(w, kCategoryOffset,
           std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(category.data()),
                                    category.size()));

  // Version-36 records use 9-byte slots with a per-source millisecond delta and skip slots with a
  // zero address. Older records use 5-byte slots, write every slot and give each one the record's
  // last delta. Example: 250 ms becomes 2,500,000 hns.
  for (size_t i = 0; i < 4; ++i) {
    if (version == kLegacyVersionWithDeltas) {
      const size_t at = kLegacySources + i * 9;
      if (r.u32(at + 1) == 0) continue;  // an empty slot stays empty
      PutIpv4Source(w, i, r.u8(at), r.bytes(at + 1, 4), int64_t{r.i32(at + 5)} * kHnsPerMs);
    } else {
      const size_t at = kLegacySources + i * 5;
      PutIpv4Source(w, i, r.u8(at), r.bytes(at + 1, 4), int64_t{lastDelta} * kHnsPerMs);
    }
  }

  // Written only when flag bit 5 is set. Offset 600 gets 2, or 3 with bit 25. The first table
  // entry whose bit is set supplies the version and edition; with no match, 10.0 and the default
  // edition are written.
  if (flags & (1u << 5)) {
    w.setU8(600, static_cast<uint8_t>(2 + ((flags & (1u << 25)) ? 1 : 0)));
    FlagPlatform p{0, 10, 0, 0x10000000};
    for (const FlagPlatform& candidate : kFlagPlatforms) {
      if (flags & candidate.bit) {
        p = candidate;
        break;
      }
    }
    w.setU8(601, p.major);
    w.setU8(602, p.minor);
    w.setU32(596, p.edition);
  }
  return w.buffer();
}

}  // namespace

std::optional<std::vector<uint8_t>> NativeAuditRecord(std::span<const uint8_t> reply) {
  const ByteReader r(reply);
  // A native-size reply with another version is passed to the legacy check, and its size then
  // rejects it.
  if (reply.size() == kAuditRecordSize && r.u8(13) == kAuditRecordVersion) {
    return std::vector<uint8_t>(reply.begin(), reply.end());
  }
  if (LegacyAcceptable(r)) return ConvertLegacy(r);
  return std::nullopt;
}

// Text fields pass through PeerText. Source addresses are copied as raw bytes, family first, which
// AuditSource::present checks later.
AuditRecord DecodeAuditRecord(std::span<const uint8_t> native) {
  const ByteReader r(native);
  AuditRecord a;
  a.serialNumber = r.u32(0);
  a.nodeFlags = r.u32(4);
  a.lastProtocol = r.u8(12);
  a.version = r.u8(13);
  a.components = r.u16(14);
  a.lastDeltaMs = r.i32(16);
  a.localSeconds = r.u32(20);
  a.corrections = r.u32(24);
  a.checks = r.u32(28);
  a.errors = r.u32(32);
  a.installDate = r.u32(36);
  a.currentTime = r.u32(40);
  a.lastSet = r.u32(44);
  a.lastStart = r.u32(48);
  a.timeZoneName = PeerText(r.text(52, 32));
  a.versionText = PeerText(r.text(84, 32));
  a.lastSetFrom = PeerText(r.text(116, 64));
  a.machineName = PeerText(r.text(kMachineNameOffset, kMachineNameSize));
  a.requestId = r.u32(212);
  for (size_t i = 0; i < kAuditSourceCount; ++i) {
    const size_t at = kSourcesOffset + i * kAuditSourceSize;
    AuditSource& s = a.sources[i];
    s.protocol = r.u8(at);
    const auto addr = r.bytes(at + 1, kAuditSourceAddressSize);
    for (size_t k = 0; k < addr.size(); ++k) s.address[k] = addr[k];
    s.stratum = r.u8(at + 25);
    s.delta = r.i64(at + 29);
  }
  a.category = PeerText(r.text(kCategoryOffset, 64));
  a.timeFlags = r.u8(592);
  a.effectiveStratum = r.u8(593);
  a.zoneHours = static_cast<int8_t>(r.u8(594));
  a.zoneMinutes = r.u8(595);
  a.osEdition = r.u32(596);
  a.platformPresent = r.u8(600);
  a.osMajor = r.u8(601);
  a.osMinor = r.u8(602);
  a.utcFileTime = r.u64(603);
  a.ptpPortState = r.u8(611);
  a.vendorWord = r.u32(616);
  a.preciseDelta = r.i32(620);
  return a;
}

std::optional<AuditRecord> ParseAuditReply(std::span<const uint8_t> reply) {
  auto native = NativeAuditRecord(reply);
  if (!native) return std::nullopt;
  AuditRecord a = DecodeAuditRecord(*native);
  // Size alone tells the form, since only a 302-byte reply can have been accepted as legacy.
  a.converted = reply.size() == kLegacyAuditRecordSize;
  return a;
}

}  // namespace cw
