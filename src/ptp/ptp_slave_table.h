#pragma once
// The telecom-profile slaves holding a unicast lease from a time service acting as a telecom
// master: a 20-byte header and up to 256 entries of 48 bytes, little-endian. Pure.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "os/socket_address.h"
#include "ptp/vocabulary.h"

namespace cw {

inline constexpr size_t kPtpSlaveTableSize = 12308;
inline constexpr size_t kPtpSlaveTableMaxEntries = 256;
inline constexpr uint32_t kPtpSlaveSelector1 = 20180630;
inline constexpr uint32_t kPtpSlaveSelector2 = 20180704;
inline constexpr uint8_t kPtpPortStateDisabled = 3;
inline constexpr uint8_t kPtpPortStateMaster = 6;

struct PtpSubscriber {
  PtpPortIdentity identity;
  os::SocketAddress address;
  uint16_t announceSecondsLeft = 0;
  uint16_t syncSecondsLeft = 0;
  uint16_t delaySecondsLeft = 0;
  int8_t announceLogInterval = 0;
  int8_t syncLogInterval = 0;
  int8_t delayLogInterval = 0;
  uint8_t delayMessageType = 0;  // 9 Delay_Resp, 3 Pdelay_Resp
};

struct PtpSlaveTable {
  uint8_t portState = 0;
  uint8_t domain = 0;
  uint8_t flags = 0;
  std::vector<PtpSubscriber> subscribers;

  bool telecomMasterEnabled() const { return flags & 0x01; }
  bool version21() const { return flags & 0x02; }
  bool announcesSigned() const { return flags & 0x04; }
  bool syncsSigned() const { return flags & 0x08; }
  bool delayRespsSigned() const { return flags & 0x10; }
  bool pdelayRespsSigned() const { return flags & 0x20; }
};

// Decodes a reply of any length. 0; a 4-byte reply → its status (0 and 87 become 50); a reply
// shorter than the header, a count above 256 or fewer bytes than the counted entries → 50.
uint32_t ReadPtpSlaveTable(std::span<const uint8_t> bytes, PtpSlaveTable& out);

}  // namespace cw
