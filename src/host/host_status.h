#pragma once
// Statuses of the HTTP client and the leap-seconds list, in the program's one status space.
#include <cstdint>

namespace cw::status {
inline constexpr uint32_t kFileTooLarge = 1743;          // response above the size limit
inline constexpr uint32_t kFileExpired = 1931;           // the list's expiry has passed
inline constexpr uint32_t kBadFileFormat = 2013;         // the list is malformed or its hash fails
inline constexpr uint32_t kBadUrl = 12005;               // ERROR_INTERNET_INVALID_URL
inline constexpr uint32_t kUnexpectedHttpReply = 12153;  // not "HTTP/... 200" with a header end
inline constexpr uint32_t kSecIllegalMessage = 0x80090326;
inline constexpr uint32_t kSecNoCredentials = 0x80090327;  // no server certificate
inline constexpr uint32_t kSecInternalError = 0x80090304;
inline constexpr uint32_t kCertExpired = 0x800B0101;
inline constexpr uint32_t kCertUntrustedRoot = 0x800B0109;
inline constexpr uint32_t kCertChaining = 0x800B010A;
inline constexpr uint32_t kCertNameMismatch = 0x800B010F;
inline constexpr uint32_t kCertWrongUsage = 0x800B0110;
}  // namespace cw::status
