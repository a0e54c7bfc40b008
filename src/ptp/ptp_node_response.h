#pragma once
// One suite node's answer to the PTP node list's Management GET: which answers count, the bounded
// view of their data, and the three reports (properties, allowed masters, key set). Pure apart
// from printing into the output sink.
#include <array>
#include <cstdint>
#include <string>

#include "common/byte_io.h"
#include "ptp/ptp_capture.h"
#include "ptp/vocabulary.h"

namespace cw {

// One length-prefixed text of a node's answer, split at ';' into up to three parts.
struct PtpText {
  std::array<std::string, 3> parts;
};
inline constexpr std::array<size_t, 3> kPtpTextPartLimits = {30, 30, 30};
inline constexpr std::array<size_t, 3> kPtpUserDescriptionLimits = {30, 47, 30};  // the location is longer

// Reads the text at `offset` (a u8 length, then that many octets) and moves `offset` past it.
// A length of 0 is an empty text. When the octets do not all remain, the length byte is consumed,
// `out` stays empty and the result is false: the caller reads no further texts.
bool ReadPtpText(const ByteReader& data, size_t& offset, PtpText& out,
                 const std::array<size_t, 3>& limits = kPtpTextPartLimits);

// The software version as one number: the digits either side of the first '.' ("5.2" is 52);
// from 31 on, that times 100000000 plus the number after the last '.' (at most 10 digits, more
// saturate). 0 when the first '.' lacks a digit on either side.
uint64_t PtpSoftwareVersionNumber(const std::string& software);

// "Solarflare", "Brightmoor", "Ashgrove", "Unspecified" or "Unknown".
const char* PtpVendorOuiName(uint32_t oui);

// What a datagram heard by the node list is.
enum class PtpNodeReplyKind {
  kIgnored,  // not an answer to our request (our own GET, another target, garbage, ...)
  kError,    // a MANAGEMENT_ERROR_STATUS answer
  kData,     // a MANAGEMENT answer
};
// Only a Management RESPONSE or ACKNOWLEDGE addressed to `ours` whose TLV holds its identifiers
// counts as a node.
PtpNodeReplyKind ClassifyPtpNodeReply(const PtpCaptureRecord& record, const PtpPortIdentity& ours);

// The data after the managementId: lengthField less the identifier, never past the datagram.
ByteReader PtpManagementData(const PtpCaptureRecord& record);

// The responder's sourcePortIdentity.
PtpPortIdentity PtpResponderIdentity(const PtpCaptureRecord& record);

// One node's report of an answer ClassifyPtpNodeReply counted: the sender line in its colour,
// then the error lines or the report chosen by the managementId.
void PrintPtpNodeReply(const PtpCaptureRecord& record, PtpNodeReplyKind kind, const std::string& senderText);

void PrintAllowedMasterList(const ByteReader& data, const PtpCaptureRecord& record, const std::string& portIdentity);
void PrintKeysetProperties(const ByteReader& data, const PtpCaptureRecord& record, const std::string& portIdentity);
void PrintChronwellProperties(const ByteReader& data, const PtpCaptureRecord& record,
                              const std::string& portIdentity);

}  // namespace cw
