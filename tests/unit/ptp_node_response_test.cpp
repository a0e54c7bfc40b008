// Answers to the PTP node list's GET: which count, how far their data may be read, the texts,
// the software version number and the reports. The datagrams are built here from IEEE 1588's
// Management message layout (network byte order) and the node data tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/output_sink.h"
#include "ptp/ptp_node_response.h"

namespace {

using Bytes = std::vector<uint8_t>;
using cw::PtpNodeReplyKind;

// Replies count only when their target clock identity and port 4 equal this identity, as the
// wrong-clock and wrong-port cases show.
const cw::PtpPortIdentity kOurs{{0x4C, 0x7A, 0x1E, 0xFF, 0xFE, 0x01, 0x02, 0x03}, 4};

// A Management RESPONSE to kOurs from 000a68-fffe-aabbcc.1 in domain 7, with one TLV.
Bytes Response(uint16_t tlvType, uint16_t lengthField, const Bytes& value, uint8_t action = 2) {
  Bytes b = {0x0D, 0x12, 0, 0, 7, 0, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
             0x00, 0x0A, 0x68, 0xFF, 0xFE, 0xAA, 0xBB, 0xCC, 0x00, 0x01, 0x12, 0x34, 0x04, 0x7F};
  b.insert(b.end(), kOurs.clockIdentity.begin(), kOurs.clockIdentity.end());
  const Bytes rest = {0x00, 0x04, 1, 1, action, 0, static_cast<uint8_t>(tlvType >> 8), static_cast<uint8_t>(tlvType),
                      static_cast<uint8_t>(lengthField >> 8), static_cast<uint8_t>(lengthField)};
  b.insert(b.end(), rest.begin(), rest.end());
  b.insert(b.end(), value.begin(), value.end());
  // The length is written only after every part is inserted, high byte first, so it always equals
  // the datagram's real size.
  const size_t length = b.size();
  b[2] = static_cast<uint8_t>(length >> 8);
  b[3] = static_cast<uint8_t>(length);
  return b;
}

// A MANAGEMENT TLV: the managementId, then the data; lengthField counts both.
Bytes Data(uint16_t id, const Bytes& data) {
  Bytes v = {static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id)};
  v.insert(v.end(), data.begin(), data.end());
  return Response(1, static_cast<uint16_t>(v.size()), v);
}

cw::PtpCaptureRecord Capture(const Bytes& datagram) {
  cw::PtpArrival arrival;
  const uint8_t from[4] = {10, 99, 0, 2};
  arrival.datagram.from = os::SocketAddress::IPv4(from, 320);
  arrival.localPort = 40000;
  cw::PtpCaptureRecord record;
  cw::FillPtpCapture(arrival, datagram, record);
  return record;
}

// The recorder is attached to the global Output only for this one print. It must be detached
// before it goes out of scope, or later output would go to a destroyed recorder.
std::string Printed(const cw::PtpCaptureRecord& record) {
  cw::PlainTextRecorder recorder;
  cw::Output().Attach(recorder);
  cw::PrintPtpNodeReply(record, cw::ClassifyPtpNodeReply(record, kOurs), "10.99.0.2");
  cw::Output().Detach(recorder);
  return recorder.text();
}

// The vector is filled with the length, then every octet after the first is overwritten, so "Acme"
// becomes 4 'A' 'c' 'm' 'e'.
Bytes Text(const std::string& s) {
  Bytes b(s.size() + 1, static_cast<uint8_t>(s.size()));
  std::copy(s.begin(), s.end(), b.begin() + 1);
  return b;
}

TEST(PtpNodeResponse, ReadPtpText) {
  const std::string long31(31, 'x');
  const std::string long50(50, 'y');
  struct Case {
    const char* name;
    Bytes bytes;
    std::array<size_t, 3> limits;
    bool read;
    size_t offsetAfter;
    std::array<std::string, 3> parts;
  };
  // The offset ends at 1 + length: "Acme;X1;S42" is 11 octets and ends at 12, and two 31-octet
  // parts plus ';' end at 64. A text that does not fit consumes only its length octet.
  const Case cases[] = {
      {"three parts", Text("Acme;X1;S42"), cw::kPtpTextPartLimits, true, 12, {"Acme", "X1", "S42"}},
      {"one part", Text("Acme"), cw::kPtpTextPartLimits, true, 5, {"Acme", "", ""}},
      {"a fourth part is left out", Text("a;b;c;d"), cw::kPtpTextPartLimits, true, 8, {"a", "b", "c"}},
      {"length 0 is an empty text", {0, 'A'}, cw::kPtpTextPartLimits, true, 1, {"", "", ""}},
      {"does not fit: length consumed, nothing read", {5, 'A', 'B'}, cw::kPtpTextPartLimits, false, 1, {"", "", ""}},
      {"no length byte", {}, cw::kPtpTextPartLimits, false, 0, {"", "", ""}},
      {"parts cut to 30", Text(long31 + ";" + long31), cw::kPtpTextPartLimits, true, 64,
       {std::string(30, 'x'), std::string(30, 'x'), ""}},
      {"the location to 47", Text("n;" + long50), cw::kPtpUserDescriptionLimits, true, 53,
       {"n", std::string(47, 'y'), ""}},
  };
  for (const Case& c : cases) {
    cw::ByteReader reader(c.bytes);
    size_t offset = 0;
    cw::PtpText text;
    EXPECT_EQ(cw::ReadPtpText(reader, offset, text, c.limits), c.read) << c.name;
    EXPECT_EQ(offset, c.offsetAfter) << c.name;
    EXPECT_EQ(text.parts, c.parts) << c.name;
  }
  // At most 254 octets are kept: a 255-octet text without ';' keeps 30 of its first part only,
  // and a ';' at octet 255 does not start a second part.
  const Bytes longest = Text(std::string(254, 'z') + ";");
  cw::ByteReader reader(longest);
  size_t offset = 0;
  cw::PtpText text;
  EXPECT_TRUE(cw::ReadPtpText(reader, offset, text));
  EXPECT_EQ(offset, 256u);
  EXPECT_EQ(text.parts[1], "");
}

TEST(PtpNodeResponse, SoftwareVersionNumber) {
  struct Case {
    std::string text;
    uint64_t number;
  };
  // The parts weigh 10^9, 10^8 and 1: 5.2.b.20240101 is 5×10^9 + 2×10^8 + 20240101. A third part
  // with no digits adds nothing, giving 5200000000. An over-long last part stops at 9999999999.
  const Case cases[] = {
      {"5.2.b.20240101", 5220240101ull},
      {"5.2.b.20171117", 5220171117ull},
      {"3.0.1", 30},                         // below 31: the two digits alone
      {".5", 0},                             // no digit before the first '.'
      {"5.", 0},                             // none after it
      {"x.5.1", 0},
      {"5.2." + std::string(30, '9'), 52 * 100000000ull + 9999999999ull},  // saturates
      {"5.2.b", 5200000000ull},
      {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(cw::PtpSoftwareVersionNumber(c.text), c.number) << c.text;
}

TEST(PtpNodeResponse, WhatCountsAndHowMuchIsRead) {
  // valueTen is managementId 0xDEEF plus ten octets, used where a case sets its own lengthField or
  // action.
  const Bytes ten(10, 0xAB);
  Bytes valueTen = {0xDE, 0xEF};
  valueTen.insert(valueTen.end(), ten.begin(), ten.end());
  Bytes wrongClock = Data(0xDEEF, ten);
  // Octet 41 is the last octet of the target clock identity, and octet 43 is the target port's low
  // byte, changed from 4 to 5. Octet 0 set to 0 makes the message a Sync. headerOnly ends right
  // after the TLV type.
  wrongClock[41] ^= 1;
  Bytes wrongPort = Data(0xDEEF, ten);
  wrongPort[43] = 5;
  Bytes sync = Data(0xDEEF, ten);
  sync[0] = 0x00;
  Bytes headerOnly = Data(0xDEEF, {});
  headerOnly.resize(50);
  struct Case {
    const char* name;
    Bytes datagram;
    PtpNodeReplyKind kind;
    size_t budget;
  };
  // The data read is lengthField - 2, cut to the octets present, so 12, 100 and 65535 all give 10.
  // LengthFields 0 and 1 cannot hold the id. The error TLV of 8 leaves 6 after its 2-octet code.
  // Action 0 is a GET like ours and is ignored, while 4 counts.
  const Case cases[] = {
      {"response", Data(0xDEEF, ten), PtpNodeReplyKind::kData, 10},
      {"acknowledge", Response(1, 12, valueTen, 4), PtpNodeReplyKind::kData, 10},
      {"our own GET", Response(1, 12, valueTen, 0), PtpNodeReplyKind::kIgnored, 10},
      {"another target's clock", wrongClock, PtpNodeReplyKind::kIgnored, 10},
      {"another target's port", wrongPort, PtpNodeReplyKind::kIgnored, 10},
      {"not Management (its data never read)", sync, PtpNodeReplyKind::kIgnored, 10},
      {"lengthField 0", Response(1, 0, valueTen), PtpNodeReplyKind::kIgnored, 0},
      {"lengthField 1", Response(1, 1, valueTen), PtpNodeReplyKind::kIgnored, 0},
      {"lengthField 65535: the datagram's end", Response(1, 65535, valueTen), PtpNodeReplyKind::kData, 10},
      {"truncated TLV", Response(1, 100, valueTen), PtpNodeReplyKind::kData, 10},
      {"cut inside the TLV header", headerOnly, PtpNodeReplyKind::kIgnored, 0},
      {"error status", Response(2, 8, {0x00, 0x06, 0xDE, 0xEF, 0, 0, 0, 0}), PtpNodeReplyKind::kError, 6},
      {"error status without its ids", Response(2, 8, {0x00, 0x06}), PtpNodeReplyKind::kIgnored, 0},
  };
  for (const Case& c : cases) {
    const cw::PtpCaptureRecord record = Capture(c.datagram);
    EXPECT_EQ(cw::ClassifyPtpNodeReply(record, kOurs), c.kind) << c.name;
    EXPECT_EQ(cw::PtpManagementData(record).size(), c.budget) << c.name;
  }
}

TEST(PtpNodeResponse, ErrorAndAllowedMasterReports) {
  // The error line names the managementId 0xDEEF and code 0x0006 from the TLV value.
  EXPECT_EQ(Printed(Capture(Response(2, 8, {0x00, 0x06, 0xDE, 0xEF, 0, 0, 0, 0}))),
            "\n10.99.0.2 ERROR\n"
            "  portIdentity:          000a68-fffe-aabbcc.1\n"
            "  errorResponse:         0xDEEF - ChronwellProperties - Code 0x0006: Not supported\n");

  const std::string any = "\n10.99.0.2\n  portIdentity:          000a68-fffe-aabbcc.1\n  allowedMaster:         Any\n";
  // The report prints "Any" when the first data octet lacks 0x20 or the entry count is 0.
  EXPECT_EQ(Printed(Capture(Data(0xDEEE, {0x00, 2, 3, 'g', 'm', '1'}))), any) << "flag 0x20 clear";
  EXPECT_EQ(Printed(Capture(Data(0xDEEE, {0x20, 0}))), any) << "no entries";

  // The count says 4, but only three whole texts follow before the cut fourth.
  Bytes list = {0x20, 4};
  for (const std::string& name : {std::string("gm1.example"), std::string("10.1.1.1\x1b[2J"), std::string(130, 'n')}) {
    const Bytes t = Text(name);
    list.insert(list.end(), t.begin(), t.end());
  }
  list.insert(list.end(), {9, 'c', 'u', 't'});  // longer than what is left: the list ends
  // The escape octet 0x1B prints as '?', and the 130-octet name is cut to 127.
  EXPECT_EQ(Printed(Capture(Data(0xDEEE, list))),
            "\n10.99.0.2\n  portIdentity:          000a68-fffe-aabbcc.1\n"
            "  allowedMaster:         gm1.example\n"
            "  allowedMaster:         10.1.1.1?[2J\n"
            "  allowedMaster:         " + std::string(127, 'n') + "\n");
}

TEST(PtpNodeResponse, KeysetReports) {
  // Six 32-bit keys, high byte first: 1, 2, 0, 4, 5, 0. A key of 0 prints "None".
  const Bytes keys = {0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0, 0};
  // The four octets print as port state Slave, SPP 3 and domain 0. Delay Req shows the fifth key,
  // 5, and PDelay Req shows the sixth, 0.
  Bytes slaveOnly = {9, 3, 0x01 | 0x10 | 0x40, 0};
  slaveOnly.insert(slaveOnly.end(), keys.begin(), keys.end());
  EXPECT_EQ(Printed(Capture(Data(0xDEED, slaveOnly))),
            "\n10.99.0.2\n"
            "  portIdentity:          000a68-fffe-aabbcc.1\n"
            "  portState:             Slave\n"
            "  domainNumber:          0\n"
            "  SPP:                   3\n"
            "  SlaveSecurityEnabled:  Yes\n"
            "    Prefer Signed:       No\n"
            "    Require Signed:      Yes\n"
            "    Delay Req KeyId:     5\n"
            "    PDelay Req KeyId:    None\n"
            "  MasterSecurityEnabled: N/A (Slave-Only)\n");

  // 14 octets hold keys 1, 2 and 0, plus half of the fourth key. The half key prints "None" just
  // like the zero.
  Bytes master = {6, 1, 0x02 | 0x08, 24};
  master.insert(master.end(), keys.begin(), keys.begin() + 14);  // cut inside Pdelay_Resp's keyId
  EXPECT_EQ(Printed(Capture(Data(0xDEED, master))),
            "\n10.99.0.2\n"
            "  portIdentity:          000a68-fffe-aabbcc.1\n"
            "  portState:             Master\n"
            "  domainNumber:          24\n"
            "  SPP:                   1\n"
            "  SlaveSecurityEnabled:  No\n"
            "  MasterSecurityEnabled: Yes\n"
            "    Announce KeyId:      1\n"
            "    Sync KeyId:          2\n"
            "    Delay Resp KeyId:    None\n"
            "    PDelay Resp KeyId:   None\n");
}

TEST(PtpNodeResponse, PropertiesOfAnotherVersionAndCutShort) {
  // A version 2 record prints the "not understood" line and the portIdentity, then nothing more.
  EXPECT_EQ(Printed(Capture(Data(0xDEEF, {2, 9, 0x80, 255}))),
            "\n10.99.0.2\n  Properties version:    2 (not understood)\n  portIdentity:          000a68-fffe-aabbcc.1\n");

  // Only the first four fields arrived: the rest reads as 0, the texts as empty.
  const std::string shortRecord = Printed(Capture(Data(0xDEEF, {1, 6, 0x80, 255})));
  for (const char* line : {"  portState:             Master\n", "  ptpVersion:            2.1\n",
                           "  defaultDomain:         Any\n", "  operatingDomain:       7\n",
                           "  currentDSTruthful:     Unknown\n", "  utcOffset:             0 (invalid)\n",
                           "  Manufacturer:          \n", "  GM clockIdentity:      000000-0000-000000\n"}) {
    EXPECT_NE(shortRecord.find(line), std::string::npos) << line << shortRecord;
  }
  // The short record produces neither the OUI line nor the parentPortIdentity line.
  EXPECT_EQ(shortRecord.find("OUI:"), std::string::npos);
  EXPECT_EQ(shortRecord.find("parentPortIdentity"), std::string::npos);
}

}  // namespace
