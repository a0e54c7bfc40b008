/*
 * Decides which received management messages answer this run's request and prints what they carry.
 * ClassifyPtpNodeReply checks message type, action, target identity and TLV type in the host-order
 * copy. PrintPtpNodeReply then either prints the error status or passes the management data,
 * bounded by PtpManagementData, to one of three printers chosen by managementId. The printers read
 * fixed offsets in that data and length-prefixed texts through ReadPtpText.
 * PtpSoftwareVersionNumber and the Windows helpers turn text fields into values for the derived
 * lines.
 */
#include "ptp/ptp_node_response.h"

#include <algorithm>
#include <cctype>

#include "common/os_description.h"
#include "common/peer_text.h"
#include "common/print.h"
#include "os/console.h"
#include "ptp/ptp_node_request.h"

namespace cw {
namespace {

// Offsets in the host-order message copy.
constexpr size_t kVersionOctet = 1;
constexpr size_t kDomainOctet = 4;
constexpr size_t kFlagOctet = 6;
constexpr size_t kTargetClock = 34;
constexpr size_t kTargetPort = 42;
constexpr size_t kActionOctet = 46;
constexpr size_t kTlvType = 48;
constexpr size_t kTlvLength = 50;
constexpr size_t kTlvValue = 52;
constexpr size_t kManagementData = 54;
constexpr size_t kErrorTlvIds = 4;  // managementErrorId and managementId

constexpr uint8_t kActionResponse = 2;
constexpr uint8_t kActionAcknowledge = 4;
constexpr uint16_t kManagementTlv = 1;
constexpr uint16_t kManagementErrorStatusTlv = 2;

constexpr size_t kMaxTextKept = 254;
constexpr size_t kMaxMasterName = 127;
constexpr size_t kMaxOsDescription = 63;
constexpr uint8_t kSlaveState = 9;
constexpr uint8_t kMasterState = 6;
constexpr uint8_t kAnyDomain = 255;
constexpr uint64_t kTruthfulSinceVersion = 5220171117ull;
constexpr uint64_t kVersionTailLimit = 9999999999ull;  // 10 digits
constexpr uint64_t kVersionScale = 100000000ull;
constexpr uint64_t kFirstLongVersion = 31;

const char* YesNo(bool on) { return on ? "Yes" : "No"; }

ByteReader MessageReader(const PtpCaptureRecord& record) { return ByteReader(record.message()); }

// A TimeInterval (nanoseconds x 2^16) in seconds, divided the way the nodes' own tools do.
double IntervalSeconds(int64_t interval) {
  // Integer division truncates toward zero in 100 ns steps before the floating division. For
  // example, 65536000000000 (one second) gives 10000000 / 1e7 = 1.0, and any magnitude under
  // 6553600 gives 0.
  return static_cast<double>(interval / 100 / 65536) / 10000000.0;
}

std::string Shown(const std::string& text) { return PeerText(text); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// "major.minor.build", each part decimal digits only.
bool ReadWindowsVersion(const std::string& text, uint32_t (&parts)[3]) {
  // Needs exactly three dot-separated runs of digits with nothing after them. "10.0.22631" fills
  // {10, 0, 22631}, while "10.0" and "10.0.1a" fail. Each part saturates at UINT32_MAX rather than
  // wrapping.
  size_t at = 0;
  for (int i = 0; i < 3; ++i) {
    if (at >= text.size() || !IsDigit(text[at])) return false;
    uint64_t v = 0;
    while (at < text.size() && IsDigit(text[at])) {
      v = std::min<uint64_t>(v * 10 + static_cast<uint64_t>(text[at] - '0'), UINT32_MAX);
      ++at;
    }
    parts[i] = static_cast<uint32_t>(v);
    if (i < 2) {
      if (at >= text.size() || text[at] != '.') return false;
      ++at;
    }
  }
  return at == text.size();
}

std::string WindowsNodeDescription(const std::string& hardware, const uint32_t (&version)[3]) {
  os::ProcessorArch arch = os::ProcessorArch::Unknown;
  // "64" is checked first, so hardware text that holds both "86" and "64" counts as X64.
  if (hardware.find("64") != std::string::npos) {
    arch = os::ProcessorArch::X64;
  } else if (hardware.find("86") != std::string::npos || hardware.find("32") != std::string::npos) {
    arch = os::ProcessorArch::X86;
  }
  constexpr uint32_t kFirstWindows11Build = 22000;
  std::string name;
  // Major 10 and above is named by build alone, with build 22000 or later called 11: 10.0.22631
  // gives "Windows 11, build 22631". Older majors print major.minor.
  if (version[0] >= 10) {
    name = Format("Windows %u, build %u", version[2] >= kFirstWindows11Build ? 11u : 10u, version[2]);
  } else {
    name = Format("Windows %u.%u, build %u", version[0], version[1], version[2]);
  }
  std::string text = ProcessorWord(arch) + name;
  // The processor word and the name together are cut to 63 characters.
  if (text.size() > kMaxOsDescription) text.resize(kMaxOsDescription);
  return text;
}

bool StartsWithWin(const std::string& text) {
  return text.size() >= 3 && std::tolower(static_cast<unsigned char>(text[0])) == 'w' &&
         std::tolower(static_cast<unsigned char>(text[1])) == 'i' &&
         std::tolower(static_cast<unsigned char>(text[2])) == 'n';
}

// A zero keyId means no key and prints as None.
std::string KeyIdText(uint32_t keyId) { return keyId ? Format("%u", keyId) : std::string("None"); }

}  // namespace

bool ReadPtpText(const ByteReader& data, size_t& offset, PtpText& out, const std::array<size_t, 3>& limits) {
  // out is reset first, so a failed read leaves every part empty. The result is false only when
  // the length octet or the declared text runs past the data; a zero length succeeds with empty
  // parts.
  out = PtpText{};
  if (!data.has(offset, 1)) return false;
  const size_t length = data.u8(offset);
  ++offset;
  if (length == 0) return true;
  if (!data.has(offset, length)) return false;
  const auto octets = data.bytes(offset, length);
  // The offset moves past the whole declared length even though only the first 254 octets are
  // kept, so the next field is still found.
  offset += length;
  std::string text(octets.begin(), octets.begin() + static_cast<std::ptrdiff_t>(std::min(length, kMaxTextKept)));
  size_t part = 0;
  size_t start = 0;
  // Splits at ';' into at most three parts, each cut to its limit. The last part also stops at a
  // ';', so "a;bc;d;e" gives "a", "bc" and "d", and "e" is dropped.
  while (part < out.parts.size()) {
    const size_t end = std::min(text.find(';', start), text.size());
    out.parts[part] = text.substr(start, std::min(end - start, limits[part]));
    ++part;
    if (end >= text.size()) break;
    start = end + 1;
  }
  return true;
}

uint64_t PtpSoftwareVersionNumber(const std::string& software) {
  const size_t dot = software.find('.');
  // The result is 0 unless the first dot has a digit on each side.
  if (dot == std::string::npos || dot == 0 || dot + 1 >= software.size()) return 0;
  if (!IsDigit(software[dot - 1]) || !IsDigit(software[dot + 1])) return 0;
  const uint64_t twoDigits = static_cast<uint64_t>(software[dot - 1] - '0') * 10 +
                             static_cast<uint64_t>(software[dot + 1] - '0');
  // The digit before and the digit after the first dot form two digits. Below 31 they are the
  // whole result: "1.2.345" gives 12.
  if (twoDigits < kFirstLongVersion) return twoDigits;
  uint64_t tail = 0;
  // From 31 up, the digits after the last dot are appended below kVersionScale: "3.5.17" gives 35
  // × 100000000 + 17 = 3500000017. More than ten digits make the tail 9999999999.
  for (size_t at = software.rfind('.') + 1, digits = 0; at < software.size() && IsDigit(software[at]); ++at) {
    if (++digits > 10) {
      tail = kVersionTailLimit;
      break;
    }
    tail = tail * 10 + static_cast<uint64_t>(software[at] - '0');
  }
  return twoDigits * kVersionScale + tail;
}

const char* PtpVendorOuiName(uint32_t oui) {
  struct Vendor {
    uint32_t oui;
    const char* name;
  };
  static constexpr Vendor kVendors[] = {{0x000A68, "Solarflare"},       {0x000F53, "Solarflare"},
                                        {kParentOuiFirst, "Brightmoor"}, {kParentOuiSecond, "Brightmoor"},
                                        {kSuiteOui, "Ashgrove"},         {0xFFFFFF, "Unspecified"}};
  // Entries are searched in order and the first match wins; an OUI not in the table gives
  // "Unknown".
  for (const Vendor& v : kVendors) {
    if (v.oui == oui) return v.name;
  }
  return "Unknown";
}

PtpNodeReplyKind ClassifyPtpNodeReply(const PtpCaptureRecord& record, const PtpPortIdentity& ours) {
  const ByteReader m = MessageReader(record);
  const size_t received = record.packetLength();
  // A message of fewer than 54 received octets cannot hold the TLV header and the managementId, so
  // it is ignored.
  if (record.messageType() != kPtpManagement || received < kManagementData) return PtpNodeReplyKind::kIgnored;
  const uint8_t action = m.u8(kActionOctet);
  if (action != kActionResponse && action != kActionAcknowledge) return PtpNodeReplyKind::kIgnored;
  // The target port identity must equal the identity this run sent from, so answers meant for
  // other requesters on the same port are dropped.
  const auto target = m.bytes(kTargetClock, ours.clockIdentity.size());
  if (!std::equal(target.begin(), target.end(), ours.clockIdentity.begin(), ours.clockIdentity.end()) ||
      m.u16(kTargetPort) != ours.portNumber) {
    return PtpNodeReplyKind::kIgnored;
  }
  const uint16_t type = m.u16(kTlvType);
  const uint16_t length = m.u16(kTlvLength);
  // A management TLV needs a length of at least 2 for its managementId. An error-status TLV also
  // needs both of its ids inside the received octets, which means 56 of them.
  if (type == kManagementTlv && length >= 2) return PtpNodeReplyKind::kData;
  if (type == kManagementErrorStatusTlv && length >= kErrorTlvIds && received >= kTlvValue + kErrorTlvIds) {
    return PtpNodeReplyKind::kError;
  }
  return PtpNodeReplyKind::kIgnored;
}

ByteReader PtpManagementData(const PtpCaptureRecord& record) {
  // The data starts after the managementId at octet 54. It is bounded both by the TLV length minus
  // the managementId and by what arrived, capped at the capacity. For example, a TLV length of 10
  // with 60 octets received gives min(8, 6) = 6 octets.
  const size_t received = std::min<size_t>(record.packetLength(), kPtpMessageCapacity);
  const size_t available = received > kManagementData ? received - kManagementData : 0;
  const size_t length = MessageReader(record).u16(kTlvLength);
  const size_t budget = std::min(length >= 2 ? length - 2 : 0, available);
  return ByteReader(record.message().subspan(kManagementData, budget));
}

PtpPortIdentity PtpResponderIdentity(const PtpCaptureRecord& record) {
  return PtpPortIdentity{record.sourceClockIdentity(), record.sourcePort()};
}

void PrintPtpNodeReply(const PtpCaptureRecord& record, PtpNodeReplyKind kind, const std::string& senderText) {
  const ByteReader m = MessageReader(record);
  const std::string portIdentity = PtpPortIdentityText(PtpResponderIdentity(record));
  // The error TLV value holds the error id at its start and the managementId two octets later;
  // PtpManagementErrorText takes the managementId first.
  if (kind == PtpNodeReplyKind::kError) {
    PrintColoured(os::kColourError, "\n%s ERROR\n  portIdentity:          %s\n  errorResponse:         %s\n",
                  senderText.c_str(), portIdentity.c_str(),
                  PtpManagementErrorText(m.u16(kTlvValue + 2), m.u16(kTlvValue)).c_str());
    FlushOutput();
    return;
  }
  PrintColoured(os::kColourGood, "\n%s\n", senderText.c_str());
  FlushOutput();
  const ByteReader data = PtpManagementData(record);
  // In data replies the TLV value begins with the managementId, which picks the printer. An
  // unknown id prints only the sender line.
  switch (m.u16(kTlvValue)) {
    case kPtpKeysetProperties: return PrintKeysetProperties(data, record, portIdentity);
    case kPtpAllowedMasterList: return PrintAllowedMasterList(data, record, portIdentity);
    case kPtpChronwellProperties: return PrintChronwellProperties(data, record, portIdentity);
    default: return;
  }
}

void PrintAllowedMasterList(const ByteReader& data, const PtpCaptureRecord&, const std::string& portIdentity) {
  constexpr uint8_t kListInForce = 0x20;
  Print("  portIdentity:          %s\n", portIdentity.c_str());
  // Octet 0 holds the flags and octet 1 the count; length-prefixed names follow from octet 2.
  const uint8_t flags = data.u8(0);
  const uint8_t count = data.u8(1);
  // A zero count, or the in-force bit 0x20 clear, means no list applies.
  if (count == 0 || !(flags & kListInForce)) {
    Print("  allowedMaster:         Any\n");
    return;
  }
  size_t at = 2;
  for (uint8_t i = 0; i < count; ++i) {
    const size_t length = data.u8(at);
    // A zero length, or an entry running past the data, ends the list quietly; the names already
    // printed stay.
    if (length == 0 || !data.has(at + 1, length)) return;
    // Names longer than 127 octets are shortened, but the cursor still moves past the full entry.
    std::string name = data.text(at + 1, std::min(length, kMaxMasterName));
    at += 1 + length;
    if (name.empty()) return;
    Print("  allowedMaster:         %s\n", Shown(name).c_str());
  }
}

void PrintKeysetProperties(const ByteReader& data, const PtpCaptureRecord&, const std::string& portIdentity) {
  constexpr uint8_t kSlaveSecurity = 0x01, kMasterSecurity = 0x02, kCanBeMaster = 0x08, kPreferences = 0x10,
                    kPreferSigned = 0x20, kRequireSigned = 0x40;
  // The layout is port state at 0, SPP at 1, flags at 2 and domain at 3, then six 4-octet keyIds
  // from octet 4.
  const uint8_t flags = data.u8(2);
  Print("  portIdentity:          %s\n", portIdentity.c_str());
  Print("  portState:             %s\n", PtpPortStateName(data.u8(0)));
  Print("  domainNumber:          %u\n", data.u8(3));
  Print("  SPP:                   %u\n", data.u8(1));
  Print("  SlaveSecurityEnabled:  %s\n", YesNo(flags & kSlaveSecurity));
  if (flags & kPreferences) {
    Print("    Prefer Signed:       %s\n", YesNo(flags & kPreferSigned));
    Print("    Require Signed:      %s\n", YesNo(flags & kRequireSigned));
  }
  // keyIds in order: Announce, Sync, Delay_Resp, Pdelay_Resp, Delay_Req, Pdelay_Req.
  auto keyId = [&data](size_t index) { return KeyIdText(data.be32(4 + 4 * index)); };
  // keyId(n) reads at 4 + 4n, so index 4 is octet 20 and index 5 is octet 24.
  if (flags & kSlaveSecurity) {
    Print("    Delay Req KeyId:     %s\n", keyId(4).c_str());
    Print("    PDelay Req KeyId:    %s\n", keyId(5).c_str());
  }
  // Without the can-be-master bit, master security and its four keyIds are not shown.
  if (flags & kCanBeMaster) {
    Print("  MasterSecurityEnabled: %s\n", YesNo(flags & kMasterSecurity));
    Print("    Announce KeyId:      %s\n", keyId(0).c_str());
    Print("    Sync KeyId:          %s\n", keyId(1).c_str());
    Print("    Delay Resp KeyId:    %s\n", keyId(2).c_str());
    Print("    PDelay Resp KeyId:   %s\n", keyId(3).c_str());
  } else {
    Print("  MasterSecurityEnabled: N/A (Slave-Only)\n");
  }
}

void PrintChronwellProperties(const ByteReader& d, const PtpCaptureRecord& record, const std::string& portIdentity) {
  const uint8_t version = d.u8(0);
  Print("  Properties version:    %u%s\n", version, version == 1 ? "" : " (not understood)");
  Print("  portIdentity:          %s\n", portIdentity.c_str());
  // Only properties version 1 is decoded; for any other version just the version and the identity
  // print.
  if (version != 1) return;

  const ByteReader header = MessageReader(record);
  const uint8_t portState = d.u8(1);
  const uint8_t defaultDomain = d.u8(3);
  PtpPortIdentity parent;
  // The parent identity is taken only when all 10 octets, 8 of clock and 2 of port, are present;
  // otherwise it keeps its default.
  if (d.has(4, 10)) {
    const auto id = d.bytes(4, 8);
    std::copy(id.begin(), id.end(), parent.clockIdentity.begin());
    parent.portNumber = d.be16(12);
  }
  const uint8_t timeFlags = d.u8(34);
  const uint8_t nodeFlags = d.u8(41);
  // be32 at 41 spans nodeFlags and OUI octets 42 to 44, and the mask keeps the OUI. Short data
  // gives 0, which suppresses the OUI line.
  const uint32_t oui = d.has(42, 3) ? static_cast<uint32_t>(d.be32(41) & 0xFFFFFF) : 0;
  std::array<uint8_t, 6> profile{};
  // The profile and the grandmaster identity stay zero when the data is too short for them.
  if (d.has(46, 6)) std::copy_n(d.bytes(46, 6).begin(), 6, profile.begin());
  std::array<uint8_t, 8> grandmaster{};
  if (d.has(52, 8)) std::copy_n(d.bytes(52, 8).begin(), 8, grandmaster.begin());
  // Four octets at 63 carry class, accuracy and the 16-bit variance, which all stay zero when
  // absent.
  const bool gmQuality = d.has(63, 4);
  const uint8_t gmClass = gmQuality ? d.u8(63) : 0;
  const uint8_t gmAccuracy = gmQuality ? d.u8(64) : 0;
  const uint16_t gmVariance = gmQuality ? d.be16(65) : 0;

  size_t at = 67;
  PtpText product, revision, user;
  // Texts start at octet 67. The revision is read only when the product read succeeds, and the
  // user text only when both succeed; a failure leaves the remaining texts empty.
  if (ReadPtpText(d, at, product) && ReadPtpText(d, at, revision)) ReadPtpText(d, at, user, kPtpUserDescriptionLimits);
  const std::string& hardware = revision.parts[0];
  const std::string& firmware = revision.parts[1];
  const std::string& software = revision.parts[2];

  const uint64_t versionNumber = PtpSoftwareVersionNumber(software);
  // Node flag 0x40 gives Yes directly. Without it, software at or above kTruthfulSinceVersion
  // gives No, and older or unparsable software, which yields 0, gives Unknown.
  const char* truthful = (nodeFlags & 0x40)                        ? "Yes"
                         : versionNumber >= kTruthfulSinceVersion ? "No"
                                                                  : "Unknown";
  // A default domain of 255 means any domain.
  const std::string domainText = defaultDomain == kAnyDomain ? std::string("Any") : Format("%u", defaultDomain);

  Print("  portState:             %s\n", PtpPortStateName(portState));
  // The low nibble of header octet 1 is printed before the high nibble.
  Print("  ptpVersion:            %u.%u\n", header.u8(kVersionOctet) & 0x0F, header.u8(kVersionOctet) >> 4);
  // The parent is printed only while the node reports the slave state.
  if (portState == kSlaveState) Print("  parentPortIdentity:    %s\n", PtpPortIdentityText(parent).c_str());
  Print("  clockType:             %s\n  defaultDomain:         %s\n  operatingDomain:       %u\n"
        "  dynamicDomain:         %sabled\n  hasAllowedMasterList:  %s\n  currentDSTruthful:     %s\n",
        PtpClockTypeText(d.u8(2)).c_str(), domainText.c_str(), header.u8(kDomainOctet),
        (nodeFlags & 0x10) ? "En" : "Dis", YesNo(nodeFlags & 0x20), truthful);

  const uint8_t timeSource = d.u8(35);
  // The fields sit at fixed offsets: stepsRemoved at 14, offset from master at 16, mean path delay
  // at 24, UTC offset at 32, time flags at 34 and time source at 35.
  Print("  stepsRemoved:          %u\n  offsetFromMaster:      %+1.7f\n  meanPathDelay:         %1.7f\n"
        "  utcOffset:             %d (%svalid)\n  timeScale:             %s\n  leap59:                %s\n"
        "  leap61:                %s\n  frequencyTraceable:    %s\n  timeTraceable:         %s\n"
        "  timeSource:            0x%02x (%s)\n",
        d.be16(14), IntervalSeconds(static_cast<int64_t>(d.be64(16))),
        IntervalSeconds(static_cast<int64_t>(d.be64(24))), static_cast<int>(d.be16(32)),
        (timeFlags & 0x04) ? "" : "in", (timeFlags & 0x08) ? "PTP" : "ARBitrary", YesNo(timeFlags & 0x02),
        YesNo(timeFlags & 0x01), YesNo(timeFlags & 0x20), YesNo(timeFlags & 0x10), timeSource,
        PtpTimeSourceName(timeSource));

  Print("  Manufacturer:          %s\n", Shown(product.parts[0]).c_str());
  Print("  Model:                 %s\n", Shown(product.parts[1]).c_str());
  Print("  Serial:                %s\n", Shown(product.parts[2]).c_str());
  Print("  Hardware:              %s\n", Shown(hardware).c_str());
  Print("  Firmware:              %s\n", Shown(firmware).c_str());
  Print("  Software:              %s\n", Shown(software).c_str());
  Print("  Node Name:             %s\n", Shown(user.parts[0]).c_str());
  Print("  Location:              %s\n", Shown(user.parts[1]).c_str());

  uint32_t windowsVersion[3] = {};
  // The operating system line appears only when the hardware text starts with "win" in any case
  // and the firmware parses as major.minor.build.
  if (StartsWithWin(hardware) && ReadWindowsVersion(firmware, windowsVersion)) {
    Print("  Operating System:      %s\n", WindowsNodeDescription(hardware, windowsVersion).c_str());
  }
  if (oui != 0) {
    Print("  OUI:                   %02X-%02X-%02X (%s)\n", oui >> 16, (oui >> 8) & 0xFF, oui & 0xFF,
          PtpVendorOuiName(oui));
  }
  // This one profile is named here; every other profile id goes to PtpProfileName.
  constexpr std::array<uint8_t, 6> kEndToEnd = {0x00, 0x1B, 0x19, 0x00, 0x01, 0x00};
  Print("  Profile Id:            %02x-%02x-%02x-%02x-%02x-%02x (%s)\n", profile[0], profile[1], profile[2],
        profile[3], profile[4], profile[5], profile == kEndToEnd ? "End-to-End" : PtpProfileName(profile));

  // The intervals are signed log2 values, so an octet of 0xFE reads as -2 and prints as 2^-2.
  const auto minDelayReq = static_cast<int8_t>(d.u8(36));
  const auto announce = static_cast<int8_t>(d.u8(37));
  const auto sync = static_cast<int8_t>(d.u8(38));
  const uint8_t mechanism = d.u8(40);
  // If bit 0x20 of header octet 6 is clear, the transport is "Not specified". Otherwise a node in
  // the master state shows "Unicast only" and any other state "Unicast".
  const char* transport = !(header.u8(kFlagOctet) & 0x20) ? "Not specified"
                          : portState == kMasterState      ? "Unicast only"
                                                           : "Unicast";
  Print("  logMinDelReqInterval:  2^%d (%s)\n  logAnnounceInterval:   2^%d (%s)\n  logSyncInterval:       2^%d (%s)\n"
        "  announceRcptTimeout:   %u\n  delayMechanism:        0x%02x (%s)\n  delayTransport:        %s\n"
        "  twoStep:               %s\n  slaveOnly:             %s\n  masterOnly:            %s\n"
        "  hybridMode:            %s\n",
        minDelayReq, PtpIntervalName(minDelayReq), announce, PtpIntervalName(announce), sync, PtpIntervalName(sync),
        d.u8(39), mechanism, PtpDelayMechanismName(mechanism), transport, YesNo(nodeFlags & 0x01),
        YesNo(nodeFlags & 0x02), YesNo(nodeFlags & 0x04), YesNo(nodeFlags & 0x08));

  // Octets 60 and 61 carry the two grandmaster priorities, printed as a pair.
  Print("  GM Priority:           %u/%u\n  GM clockClass:         0x%02x (%s)\n  GM clockAccuracy:      0x%02x (%s)\n"
        "  GM ofsScaledLogVar:    0x%04X\n  GM clockIdentity:      %02x%02x%02x-%02x%02x-%02x%02x%02x\n",
        d.u8(60), d.u8(61), gmClass, PtpClockClassName(gmClass), gmAccuracy, PtpClockAccuracyName(gmAccuracy),
        gmVariance, grandmaster[0], grandmaster[1], grandmaster[2], grandmaster[3], grandmaster[4], grandmaster[5],
        grandmaster[6], grandmaster[7]);
}

}  // namespace cw
