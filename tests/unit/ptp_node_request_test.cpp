// The PTP node list's Management GET and the port identity it is sent from. The expected bytes
// are written out from IEEE 1588's Management message layout, not derived from the builder.
#include <gtest/gtest.h>

#include <vector>

#include "ptp/ptp_node_request.h"

namespace {

using cw::PtpCachedIdentity;

TEST(PtpNodeRequest, GoldenBytesForEachQuery) {
  // The request is sent from this clock identity, with port number 10.
  const cw::PtpPortIdentity source{{0x00, 0x11, 0x22, 0xFF, 0xFE, 0x33, 0x44, 0x55}, 10};
  // The 56 octets are a 34-octet header, the 10-octet target, 4 octets of hops and action, and an
  // 8-octet TLV. Its last four octets are the managementId followed by 0x01 0x00.
  const std::array<uint8_t, 56> expected = {
      0x0D, 0x02, 0x00, 0x38, 0xFF, 0x00, 0x00, 0x00,                    // type, version, length 56, domain 255
      0, 0, 0, 0, 0, 0, 0, 0,                                            // correctionField
      0, 0, 0, 0,                                                        // messageTypeSpecific
      0x00, 0x11, 0x22, 0xFF, 0xFE, 0x33, 0x44, 0x55, 0x00, 0x0A,        // sourcePortIdentity
      0xBE, 0xEF, 0x04, 0x7F,                                            // sequenceId, control, interval
      0x4C, 0x7A, 0x1E, 0xFF, 0xFF, 0xFF, 0xFF, 0xEF, 0xFF, 0xFF,        // AllChronwell.AllPorts
      0x08, 0x08, 0x00, 0x00,                                            // hops, GET
      0x00, 0x01, 0x00, 0x04, 0xDE, 0xEF, 0x01, 0x00};                   // MANAGEMENT TLV
  // The second argument becomes the sequenceId at octets 30-31. The third is the managementId at
  // octets 52-53.
  EXPECT_EQ(cw::BuildPtpNodeRequest(source, 0xBEEF, 0xDEEF), expected);

  struct Case {
    bool allowedMasters, keyset;
    uint16_t id;
  };
  // When both flags are set, the keyset id 0xDEED wins over the allowedMasters id 0xDEEE.
  for (const Case c : {Case{false, false, 0xDEEF}, Case{true, false, 0xDEEE}, Case{false, true, 0xDEED},
                       Case{true, true, 0xDEED}}) {
    const uint16_t id = cw::PtpNodeManagementId(c.allowedMasters, c.keyset);
    EXPECT_EQ(id, c.id) << c.allowedMasters << c.keyset;
    const auto request = cw::BuildPtpNodeRequest(source, 0xBEEF, id);
    // The managementId is checked at octets 52-53, high byte first, for every choice.
    EXPECT_EQ(request[52] << 8 | request[53], c.id);
  }
}

TEST(PtpNodeRequest, SourceIdentityFromTheCachesInOrder) {
  const std::vector<uint8_t> eight = {1, 2, 3, 4, 5, 6, 7, 8};
  const std::vector<uint8_t> other = {9, 9, 9, 9, 9, 9, 9, 9};
  const PtpCachedIdentity server{.found = true, .binary = true, .clockIdentity = eight, .hasPort = true, .portNumber = 7};
  const PtpCachedIdentity client{.found = true, .binary = true, .clockIdentity = other};
  const PtpCachedIdentity sixBytes{.found = true, .binary = true, .clockIdentity = {1, 2, 3, 4, 5, 6}, .hasPort = true};
  const PtpCachedIdentity text{.found = true, .binary = false, .clockIdentity = eight, .hasPort = true};
  const PtpCachedIdentity none{};
  const PtpCachedIdentity wraps{.found = true, .binary = true, .clockIdentity = eight, .hasPort = true,
                                .portNumber = 0xFFFE};
  const std::array<uint8_t, 3> random = {0xA1, 0xB2, 0xC3};
  const std::array<uint8_t, 8> made = {0x4C, 0x7A, 0x1E, 0xFF, 0xFE, 0xA1, 0xB2, 0xC3};
  const std::array<uint8_t, 8> cachedEight = {1, 2, 3, 4, 5, 6, 7, 8};
  const std::array<uint8_t, 8> cachedOther = {9, 9, 9, 9, 9, 9, 9, 9};

  struct Case {
    const char* name;
    std::vector<PtpCachedIdentity> caches;
    std::array<uint8_t, 8> identity;
    uint16_t port;
  };
  // Caches are tried in order, and one is used only if it was found, is binary and holds 8 octets.
  // The port is the cached number, or 1 if missing, plus 3 modulo 2^16: 7 gives 10, none gives 4,
  // and 0xFFFE gives 1. With no usable cache the identity is the fixed five octets followed by the
  // three random ones, with port 4.
  const Case cases[] = {
      {"server cache, port 7 + 3", {server, client}, cachedEight, 10},
      {"client cache, port missing = 1 + 3", {none, client}, cachedOther, 4},
      {"six bytes: next source", {sixBytes, client}, cachedOther, 4},
      {"not REG_BINARY: next source", {text, none}, made, 4},
      {"nothing cached: OUI FF FE random", {none, none}, made, 4},
      {"port + 3 modulo 2^16", {wraps, none}, cachedEight, 1},
  };
  for (const Case& c : cases) {
    const cw::PtpPortIdentity id = cw::ChoosePtpSourceIdentity(c.caches, random);
    EXPECT_EQ(id.clockIdentity, c.identity) << c.name;
    EXPECT_EQ(id.portNumber, c.port) << c.name;
  }
}

}  // namespace
