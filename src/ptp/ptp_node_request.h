#pragma once
// The Management GET that asks the suite's PTP nodes for their properties, and the port identity
// it is sent from. Pure: the registry facts and the random octets come from the caller.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "ptp/vocabulary.h"

namespace cw {

inline constexpr size_t kPtpNodeRequestSize = 56;

// The vendor management identifiers a node answers.
inline constexpr uint16_t kPtpKeysetProperties = 0xDEED;
inline constexpr uint16_t kPtpAllowedMasterList = 0xDEEE;
inline constexpr uint16_t kPtpChronwellProperties = 0xDEEF;

// -keyset wins over -allowedmasters; neither asks for the properties record.
uint16_t PtpNodeManagementId(bool allowedMasters, bool keyset);

// What one time service of this machine cached about its own PTP port: "ClockIdentity Cache"
// (raw value and whether it is REG_BINARY) and "PortNumber Cache" (when present).
struct PtpCachedIdentity {
  bool found = false;       // the identity value exists
  bool binary = false;      // ... and is REG_BINARY
  std::vector<uint8_t> clockIdentity;
  bool hasPort = false;
  uint32_t portNumber = 0;
};

// The first usable cache in `sources` (server first, then client): exactly 8 bytes of
// REG_BINARY, port "PortNumber Cache" (1 when missing) plus 3, modulo 2^16. Failing all, the
// suite OUI, FF FE and `randomOctets`, port 4.
PtpPortIdentity ChoosePtpSourceIdentity(std::span<const PtpCachedIdentity> sources,
                                        const std::array<uint8_t, 3>& randomOctets);

// The 56-byte request (network byte order) to every suite node ("AllChronwell.AllPorts").
std::array<uint8_t, kPtpNodeRequestSize> BuildPtpNodeRequest(const PtpPortIdentity& source, uint16_t sequenceId,
                                                             uint16_t managementId);

}  // namespace cw
