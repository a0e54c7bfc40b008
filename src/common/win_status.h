/*
 * Names the numeric statuses that functions return, so call sites compare against
 * kInvalidParameter rather than 87. The list is grouped, not sorted: kNoData (232) follows
 * kInternalError (1359), so find a constant by name, not by position. Every value here is
 * distinct, so a status equal to one of them names exactly one cause.
 */
#pragma once
// Status codes the program returns and tests against by name. Statuses live in one 32-bit space:
// 0 for success, Win32 codes, Winsock codes (10000 and up) and the suite's own codes.
#include <cstdint>

namespace cw::status {
inline constexpr uint32_t kSuccess = 0;
inline constexpr uint32_t kFileNotFound = 2;          // ERROR_FILE_NOT_FOUND
inline constexpr uint32_t kPathNotFound = 3;
inline constexpr uint32_t kAccessDenied = 5;
inline constexpr uint32_t kInvalidHandle = 6;
inline constexpr uint32_t kNotEnoughMemory = 8;
inline constexpr uint32_t kInvalidData = 13;
inline constexpr uint32_t kWriteFault = 29;
inline constexpr uint32_t kReadFault = 30;
// ERROR_HANDLE_EOF: the end of a file or stream was reached.
inline constexpr uint32_t kHandleEof = 38;
inline constexpr uint32_t kNotSupported = 50;
inline constexpr uint32_t kBadNetPath = 53;
inline constexpr uint32_t kBadNetResponse = 58;
inline constexpr uint32_t kUnexpectedNetError = 59;   // ERROR_UNEXP_NET_ERR: a reply too short
inline constexpr uint32_t kBadDevType = 66;
inline constexpr uint32_t kFileExists = 80;
inline constexpr uint32_t kInvalidParameter = 87;
inline constexpr uint32_t kInsufficientBuffer = 122;
inline constexpr uint32_t kInvalidName = 123;
inline constexpr uint32_t kAlreadyExists = 183;
// ERROR_MORE_DATA: a buffer received only part of a result.
inline constexpr uint32_t kMoreData = 234;
inline constexpr uint32_t kNoMoreItems = 259;
inline constexpr uint32_t kInvalidAddress = 487;
inline constexpr uint32_t kInternalError = 1359;
// ERROR_NO_DATA, placed out of numeric order.
inline constexpr uint32_t kNoData = 232;
inline constexpr uint32_t kBrokenPipe = 109;
inline constexpr uint32_t kDataNotAccepted = 592;
inline constexpr uint32_t kNoMatch = 1169;             // ERROR_NOT_FOUND
inline constexpr uint32_t kDllInitFailed = 1114;
inline constexpr uint32_t kTimeout = 1460;
inline constexpr uint32_t kUnsupportedType = 1630;
inline constexpr uint32_t kBadDb = 1009;               // ERROR_BADDB: malformed registry store
inline constexpr uint32_t kKeyDeleted = 1018;
inline constexpr uint32_t kServiceAlreadyRunning = 1056;
inline constexpr uint32_t kServiceSpecificError = 1066;
inline constexpr uint32_t kNotAllAssigned = 1300;
inline constexpr uint32_t kPrivilegeNotHeld = 1314;
inline constexpr uint32_t kCancelled = 1223;
inline constexpr uint32_t kElevationRequired = 740;
inline constexpr uint32_t kInvalidDataType = 1756;     // RPC_X_BAD_STUB_DATA: reply of the wrong form
// QueryAuditRecord returns this when the record's request id at offset 212 differs from the id it
// sent.
inline constexpr uint32_t kRequestIdMismatch = 13913;
// An HRESULT (TRUST_E_SUBJECT_NOT_TRUSTED), not a Win32 code. Its top bit is set, so it is larger
// than every other value here and would be negative if read as a signed int.
inline constexpr uint32_t kSubjectNotTrusted = 0x800B0004;

// Winsock
inline constexpr uint32_t kWsaInterrupted = 10004;
inline constexpr uint32_t kWsaAccess = 10013;
inline constexpr uint32_t kWsaFault = 10014;
inline constexpr uint32_t kWsaInvalid = 10022;
inline constexpr uint32_t kWsaTooManySockets = 10024;
inline constexpr uint32_t kWsaWouldBlock = 10035;
inline constexpr uint32_t kWsaNotSocket = 10038;
// WSAEMSGSIZE: a datagram was larger than the receive buffer. QueryAuditRecord turns it into
// kInvalidDataType.
inline constexpr uint32_t kWsaMessageSize = 10040;
inline constexpr uint32_t kWsaProtoNoSupport = 10043;
// BindLocal returns this when the local address's family differs from the socket's.
inline constexpr uint32_t kWsaAfNoSupport = 10047;
inline constexpr uint32_t kWsaAddrInUse = 10048;
// BindLocal returns this when a local address text resolves to nothing.
inline constexpr uint32_t kWsaAddrNotAvail = 10049;
inline constexpr uint32_t kWsaNetDown = 10050;
inline constexpr uint32_t kWsaNetUnreachable = 10051;
inline constexpr uint32_t kWsaConnAborted = 10053;
inline constexpr uint32_t kWsaConnReset = 10054;
inline constexpr uint32_t kWsaNoBufs = 10055;
inline constexpr uint32_t kWsaNotConnected = 10057;
inline constexpr uint32_t kWsaTimedOut = 10060;
inline constexpr uint32_t kWsaConnRefused = 10061;
inline constexpr uint32_t kWsaHostUnreachable = 10065;
// From 11001 on, the codes come from name resolution rather than from sockets. OpenClientSocket
// returns this one when resolution succeeds but yields no candidate address.
inline constexpr uint32_t kWsaHostNotFound = 11001;
inline constexpr uint32_t kWsaTryAgain = 11002;
inline constexpr uint32_t kWsaNoRecovery = 11003;
inline constexpr uint32_t kWsaNoData = 11004;
}  // namespace cw::status
