/*
 * Builds the 56-octet management GET and picks the port identity it is sent from.
 * PtpNodeManagementId chooses which vendor record to ask for. ChoosePtpSourceIdentity yields the
 * sourcePortIdentity that replies are later matched against. BuildPtpNodeRequest writes both into
 * the message in network byte order.
 */
#include "ptp/ptp_node_request.h"

#include <algorithm>

#include "common/byte_io.h"

namespace cw {
namespace {

constexpr uint8_t kManagementMessage = 0x0D;
constexpr uint8_t kPtpVersion2 = 0x02;
constexpr uint8_t kAnyDomain = 255;
constexpr uint8_t kManagementControl = 4;
constexpr uint8_t kNoInterval = 0x7F;
constexpr uint8_t kBoundaryHops = 8;
constexpr uint8_t kActionGet = 0;
constexpr uint16_t kManagementTlv = 1;
constexpr uint16_t kGetLength = 4;  // the managementId and two data octets
constexpr uint16_t kAllPorts = 0xFFFF;
constexpr uint16_t kDefaultCachedPort = 1;
constexpr uint16_t kCachedPortOffset = 3;
constexpr uint16_t kGeneratedPort = 4;

}  // namespace

uint16_t PtpNodeManagementId(bool allowedMasters, bool keyset) {
  if (keyset) return kPtpKeysetProperties;
  return allowedMasters ? kPtpAllowedMasterList : kPtpChronwellProperties;
}

PtpPortIdentity ChoosePtpSourceIdentity(std::span<const PtpCachedIdentity> sources,
                                        const std::array<uint8_t, 3>& randomOctets) {
  PtpPortIdentity identity;
  for (const PtpCachedIdentity& cache : sources) {
    // Only an 8-octet REG_BINARY value counts. The first such cache wins, so a usable server cache
    // hides the client's.
    if (!cache.found || !cache.binary || cache.clockIdentity.size() != identity.clockIdentity.size()) continue;
    std::copy(cache.clockIdentity.begin(), cache.clockIdentity.end(), identity.clockIdentity.begin());
    const uint32_t port = cache.hasPort ? cache.portNumber : kDefaultCachedPort;
    // The cast wraps modulo 2^16: a cached port of 1, or none, gives 4, and 65534 gives 1.
    identity.portNumber = static_cast<uint16_t>(port + kCachedPortOffset);
    return identity;
  }
  identity.clockIdentity = {static_cast<uint8_t>(kSuiteOui >> 16), static_cast<uint8_t>(kSuiteOui >> 8),
                            static_cast<uint8_t>(kSuiteOui), 0xFF, 0xFE, randomOctets[0], randomOctets[1],
                            randomOctets[2]};
  identity.portNumber = kGeneratedPort;
  return identity;
}

std::array<uint8_t, kPtpNodeRequestSize> BuildPtpNodeRequest(const PtpPortIdentity& source, uint16_t sequenceId,
                                                             uint16_t managementId) {
  const std::array<uint8_t, 8> allSuiteNodes = {static_cast<uint8_t>(kSuiteOui >> 16),
                                                static_cast<uint8_t>(kSuiteOui >> 8),
                                                static_cast<uint8_t>(kSuiteOui), 0xFF, 0xFF, 0xFF, 0xFF, 0xEF};
  ByteWriter w;
  // The fields below add up to 34 header octets, 10 for the target identity, 4 for hops and
  // action, and 8 for the TLV: 56 in all. copy_n takes exactly kPtpNodeRequestSize octets, so any
  // layout change must change that constant as well.
  w.u8(kManagementMessage).u8(kPtpVersion2).be16(kPtpNodeRequestSize).u8(kAnyDomain).u8(0);
  w.zeros(2);   // flagField: multicast
  w.zeros(8);   // correctionField
  w.zeros(4);   // messageTypeSpecific
  w.raw(source.clockIdentity.data(), source.clockIdentity.size()).be16(source.portNumber);
  w.be16(sequenceId).u8(kManagementControl).u8(kNoInterval);
  w.raw(allSuiteNodes.data(), allSuiteNodes.size()).be16(kAllPorts);
  w.u8(kBoundaryHops).u8(kBoundaryHops).u8(kActionGet).u8(0);
  // The TLV length of 4 covers the managementId plus the two data octets 0x01 0x00.
  w.be16(kManagementTlv).be16(kGetLength).be16(managementId).u8(0x01).u8(0x00);
  std::array<uint8_t, kPtpNodeRequestSize> out{};
  std::copy_n(w.buffer().begin(), out.size(), out.begin());
  return out;
}

}  // namespace cw
