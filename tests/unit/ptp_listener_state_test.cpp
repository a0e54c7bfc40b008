// The listener's state and lines with a fake clock: duplicates, the three display modes, the
// sequence checks, date lines, the summary and the caps on what it keeps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/object_names.h"
#include "os/console.h"
#include "os/shared_memory.h"
#include "ptp/ptp_capture.h"
#include "ptp/ptp_forwarding.h"
#include "ptp/ptp_listener_state.h"

namespace {

using cw::PtpListenerMode;
using cw::PtpListenerState;

struct Packet {
  uint8_t type = cw::kPtpSync;
  uint16_t sequence = 1;
  uint8_t sender = 5;  // 10.0.0.<sender>
  uint16_t localPort = 319;
  os::ArrivalKind kind = os::ArrivalKind::Multicast;
  uint8_t clockTail = 0x55;  // last octet of the clock identity
  uint32_t interfaceIndex = 3;
  uint8_t domain = 0;
  bool ipv6 = false;
};

// Builds a PTP header and passes it through FillPtpCapture, the same call the node-response tests
// use for their captures. In the header, octet 0 is the type, octet 1 is version 2, octets 2-3 are
// the length 44 and octet 4 is the domain. Octets 20-27 hold the clock identity 00 11 22 FF FE 33
// 44 clockTail, octets 28-29 hold port number 1, and octets 30-31 hold the sequence, high byte
// first.
cw::PtpCaptureRecord Record(const Packet& p) {
  std::vector<uint8_t> datagram = {static_cast<uint8_t>(0x00 | p.type), 0x02, 0, 44, p.domain, 0, 0, 0,
                                   0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                   0x00, 0x11, 0x22, 0xFF, 0xFE, 0x33, 0x44, p.clockTail, 0x00, 0x01,
                                   static_cast<uint8_t>(p.sequence >> 8), static_cast<uint8_t>(p.sequence), 0, 0};
  // The initializer lists only 34 octets. The resize pads them with zeros to the 44 that the
  // length field at octets 2-3 claims.
  datagram.resize(44, 0);
  cw::PtpArrival a;
  if (p.ipv6) {
    const uint8_t v6[16] = {0xFD, 0x99, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, p.sender};
    // The scope id 3 passed here is what the IPv6 test expects to be missing from the printed
    // sender text.
    a.datagram.from = os::SocketAddress::IPv6(v6, p.localPort, 3);
  } else {
    const uint8_t v4[4] = {10, 0, 0, p.sender};
    a.datagram.from = os::SocketAddress::IPv4(v4, p.localPort);
  }
  a.datagram.kind = p.kind;
  a.datagram.interfaceIndex = p.interfaceIndex;
  a.localPort = p.localPort;
  a.processId = 1;
  cw::PtpCaptureRecord r;
  cw::FillPtpCapture(a, datagram, r);
  return r;
}

// Only the day varies between dates, so 13 against 14 is what makes a date change in the midnight
// test.
cw::SystemTime At(uint16_t hour, uint16_t minute, uint16_t second, uint16_t ms = 0, uint16_t day = 13) {
  cw::SystemTime t;
  t.year = 2026;
  t.month = 12;
  t.day = day;
  t.hour = hour;
  t.minute = minute;
  t.second = second;
  t.milliseconds = ms;
  return t;
}

// The date line the state prints before its first line, and again when the day changes. It appears
// even when the packet itself prints nothing, as the Follow_Up step in the sequence test shows.
const std::string kDate = "\n2026-12-13\n\n";

TEST(PtpListenerState, SameSyncOverTwoPathsPrintsOnceUnlessDupesShown) {
  PtpListenerState plain(PtpListenerMode::kDefault);
  PtpListenerState dupes(PtpListenerMode::kShowDupes);
  // This header and the next one differ only in interface index, so the state judges the second to
  // be the same packet heard over a second path.
  const auto first = Record({.sequence = 7});
  auto second = Record({.sequence = 7, .interfaceIndex = 4});  // same header, other interface
  const std::string line = "10:00:01 PTP-Evt dom 0 from 10.0.0.5:319 Sync (seq 7)\n";
  EXPECT_EQ(plain.Step(first, At(10, 0, 1)).Plain(), kDate + line);
  EXPECT_EQ(plain.Step(second, At(10, 0, 1)).Plain(), "");
  EXPECT_EQ(plain.packets(), 2u);  // duplicates are counted

  // In the -showDupes state the duplicate prints its full line but not the date again, since the
  // day has not changed.
  const cw::ColouredText a = dupes.Step(first, At(10, 0, 1));
  EXPECT_EQ(a.Plain(), kDate + line);
  EXPECT_EQ(dupes.Step(second, At(10, 0, 1)).Plain(), line);
  for (const auto& span : a.spans()) EXPECT_EQ(span.colour, 0);  // no colours with -showDupes
}

TEST(PtpListenerState, ColoursTagsAndWhatIsRemembered) {
  PtpListenerState s(PtpListenerMode::kDefault);
  // This step only uses up the date line, so the next result holds a single span whose colour can
  // be checked.
  s.Step(Record({.type = cw::kPtpSync, .sequence = 1}), At(9, 5, 7));
  const auto sync = s.Step(Record({.type = cw::kPtpSync, .sequence = 2}), At(9, 5, 8));
  ASSERT_EQ(sync.spans().size(), 1u);
  EXPECT_EQ(sync.spans()[0].colour, os::kColourHeading);

  const auto announce = s.Step(Record({.type = cw::kPtpAnnounce, .sequence = 3, .localPort = 320}), At(9, 5, 9));
  EXPECT_EQ(announce.Plain(), "09:05:09 PTP-Gen dom 0 from 10.0.0.5:320 Announce (seq 3)\n");
  EXPECT_EQ(announce.spans()[0].colour, os::kColourGood);

  // Delay requests make a slave only when multicast; unicast ones are ordinary lines.
  const auto request = s.Step(Record({.type = cw::kPtpDelayReq, .sequence = 4, .sender = 9, .clockTail = 0x99}),
                              At(9, 5, 9));
  EXPECT_EQ(request.spans()[0].colour, 0);
  s.Step(Record({.type = cw::kPtpDelayReq, .sequence = 5, .sender = 8, .kind = os::ArrivalKind::Unicast,
                 .clockTail = 0x88}),
         At(9, 5, 9));
  EXPECT_EQ(s.masters(), 1u);
  EXPECT_EQ(s.slaves(), 1u);

  // A forwarded record is tagged as such.
  auto forwarded = Record({.type = cw::kPtpFollowUp, .sequence = 6, .kind = os::ArrivalKind::Unicast});
  forwarded.setFlags(forwarded.flags() | cw::kPtpFlagForwarded);
  EXPECT_EQ(s.Step(forwarded, At(9, 5, 10)).Plain(), "09:05:10 PTP-Fwd dom 0 from 10.0.0.5:319 Sync Follow-up (seq 6)\n");

  // The six packets are two Syncs, the Announce, two Delay_Reqs and the forwarded Follow_Up. Each
  // list entry is the clock identity 001122-fffe-3344xx with port number 1, followed by the sender
  // address.
  EXPECT_EQ(s.Summary().Plain(),
            "\nSummary\n1 master, 1 slave observed in 6 packets\n"
            "\nMaster PTP servers announcing availability:\n  001122-fffe-334455.1 (10.0.0.5)\n"
            "\nSlaves using multicast for delay measurement:\n  001122-fffe-334499.1 (10.0.0.9)\n\n");
}

TEST(PtpListenerState, ShowSequenceFirstLinesAndSequenceErrors) {
  PtpListenerState s(PtpListenerMode::kShowSequence);
  // In -showSequence mode the sender text drops the port and adds "#3", the record's interface
  // index. Times also gain milliseconds, shown as .250.
  const std::string from = " PTP-Evt dom 0 from 10.0.0.5 #3 ";
  auto step = [&](uint8_t type, uint16_t seq) {
    return s.Step(Record({.type = type, .sequence = seq}), At(23, 59, 58, 250));
  };
  // A Follow_Up from a sender never seen sending a Sync: nothing.
  EXPECT_EQ(step(cw::kPtpFollowUp, 9).Plain(), kDate);
  const auto first = step(cw::kPtpSync, 10);
  // Sync 11 after 10 is in order and prints nothing. Sync 13 should have been 12, so it prints
  // with the warning colour.
  EXPECT_EQ(first.Plain(), "23:59:58.250" + from + "Sync, seq 10 (first)\n");
  EXPECT_EQ(first.spans()[0].colour, os::kColourHeading);
  EXPECT_EQ(step(cw::kPtpSync, 11).Plain(), "");
  const auto gap = step(cw::kPtpSync, 13);
  EXPECT_EQ(gap.Plain(), "23:59:58.250" + from + "Sync, seq 13 not 12\n");
  EXPECT_EQ(gap.spans()[0].colour, os::kColourWarning);
  EXPECT_EQ(step(cw::kPtpFollowUp, 13).Plain(), "");
  // Follow_Ups are compared with the latest Sync's sequence. After Sync 13, Follow_Up 13 is silent
  // and Follow_Up 12 is reported "not 13", which is the second error.
  EXPECT_EQ(step(cw::kPtpFollowUp, 12).Plain(), "23:59:58.250" + from + "Sync Follow-up, seq 12 not 13\n");
  EXPECT_EQ(s.sequenceErrors(), 2u);
  // Other types are not looked at, but counted.
  EXPECT_EQ(step(cw::kPtpDelayResp, 1).Plain(), "");
  // The 16-bit wrap is no error.
  PtpListenerState w(PtpListenerMode::kShowSequence);
  // Announces are tracked per sender here too. Sequence 0 counts as the successor of 0xFFFF
  // because the comparison wraps modulo 2^16.
  w.Step(Record({.type = cw::kPtpAnnounce, .sequence = 0xFFFF}), At(1, 0, 0));
  EXPECT_EQ(w.Step(Record({.type = cw::kPtpAnnounce, .sequence = 0}), At(1, 0, 1)).Plain(), "");

  // No master: no sequence-error line even here.
  EXPECT_EQ(s.Summary().Plain(), "\nSummary\n0 masters, 0 slaves observed in 7 packets\n\n");
  // One Announce makes the master, and its key is the sender text of this mode.
  s.Step(Record({.type = cw::kPtpAnnounce, .sequence = 1}), At(23, 59, 59));
  EXPECT_EQ(s.Summary().Plain(),
            "\nSummary\n1 master, 0 slaves observed in 8 packets\n"
            "\nMaster PTP servers announcing availability:\n  001122-fffe-334455.1 (10.0.0.5 #3)\n"
            "\nSequence errors: 2\n\n");
}

TEST(PtpListenerState, DateLineWhenTheDayChangesEvenForDuplicates) {
  PtpListenerState s(PtpListenerMode::kDefault);
  s.Step(Record({.sequence = 1}), At(23, 59, 59, 0, 13));
  // The two records are equal in header, so the second is a duplicate, yet the day change still
  // produces the date line alone.
  const auto next = s.Step(Record({.sequence = 1}), At(0, 0, 1, 0, 14));  // a duplicate after midnight
  EXPECT_EQ(next.Plain(), "\n2026-12-14\n\n");
  EXPECT_EQ(s.Step(Record({.sequence = 2}), At(0, 0, 2, 0, 14)).Plain(),
            "00:00:02 PTP-Evt dom 0 from 10.0.0.5:319 Sync (seq 2)\n");
}

TEST(PtpListenerState, HeaderLeavingTheRingPrintsAgain) {
  PtpListenerState s(PtpListenerMode::kDefault);
  s.Step(Record({.sequence = 0}), At(1, 0, 0));
  // Sequences 0 to kPtpKeptHeaders-1 fill the remembered headers exactly, with sequence 0 the
  // oldest.
  for (uint16_t i = 1; i < cw::kPtpKeptHeaders; ++i) s.Step(Record({.sequence = i}), At(1, 0, 0));
  EXPECT_EQ(s.Step(Record({.sequence = 0}), At(1, 0, 0)).Plain(), "");  // still among the 128
  // This works only because the duplicate step above did not refresh sequence 0's place. Had it
  // done so, sequence 500 would push out sequence 1, and 0 would stay silent.
  s.Step(Record({.sequence = 500}), At(1, 0, 0));                        // pushes sequence 0 out
  EXPECT_NE(s.Step(Record({.sequence = 0}), At(1, 0, 0)).Plain(), "");
}

TEST(PtpListenerState, SummaryPluralsAndOverLongCount) {
  PtpListenerState s(PtpListenerMode::kDefault);
  // An empty state prints only the counts, all in the plural. One packet switches to "1 master"
  // and "1 packet", and the over-long line appears only once CountOverLong has run.
  EXPECT_EQ(s.Summary().Plain(), "\nSummary\n0 masters, 0 slaves observed in 0 packets\n\n");
  s.Step(Record({.type = cw::kPtpAnnounce}), At(1, 0, 0));
  s.CountOverLong();
  EXPECT_EQ(s.Summary().Plain(),
            "\nSummary\n1 master, 0 slaves observed in 1 packet\nOver-long datagrams skipped: 1\n"
            "\nMaster PTP servers announcing availability:\n  001122-fffe-334455.1 (10.0.0.5)\n\n");
}

TEST(PtpListenerState, SpoofedSendersBeyondTheCapAreCountedNotKept) {
  PtpListenerState s(PtpListenerMode::kDefault);
  PtpListenerState q(PtpListenerMode::kShowSequence);
  // The loop runs kPtpMostSendersKept + 10 times, which is 4106 if the cap is the 4096 quoted in
  // the summary text.
  for (uint32_t i = 0; i < cw::kPtpMostSendersKept + 10; ++i) {
    // Each a different clock identity (the masters' key) and interface (the sequence key).
    Packet p{.type = cw::kPtpAnnounce, .sequence = static_cast<uint16_t>(i), .clockTail = static_cast<uint8_t>(i),
             .interfaceIndex = i};
    auto r = Record(p);
    // The record's bytes have an 80-byte prefix before the datagram, so offset 26 is the clock
    // identity's seventh octet. Together with clockTail this keeps identities distinct past 256: i
    // = 300 gives octets 0x01 and 0x2C.
    r.bytes[80 + 26] = static_cast<uint8_t>(i >> 8);
    s.Step(r, At(1, 0, 0));
    q.Step(r, At(1, 0, 0));
  }
  // Both states stop adding senders at the cap and count the ten extras instead. The default state
  // hits the cap through the masters list, the sequence state through its per-interface sequence
  // list.
  EXPECT_EQ(s.masters(), cw::kPtpMostSendersKept);
  EXPECT_EQ(s.sendersNotKept(), 10u);
  EXPECT_EQ(q.sendersNotKept(), 10u);
  EXPECT_NE(s.Summary().Plain().find("Packets from senders beyond the 4096 kept per list: 10\n"), std::string::npos);
}

TEST(PtpListenerState, IPv6SenderTextDropsTheScope) {
  PtpListenerState s(PtpListenerMode::kDefault);
  EXPECT_EQ(s.Step(Record({.ipv6 = true}), At(1, 2, 3)).Plain(),
            kDate + "01:02:03 PTP-Evt dom 0 from [fd99::5]:319 Sync (seq 1)\n");
}

TEST(PtpForwarding, OnlyUnicastFirstHandPacketsAreSharedWithOthers) {
  const auto unicast = Record({.kind = os::ArrivalKind::Unicast});
  auto forwarded = unicast;
  forwarded.setFlags(forwarded.flags() | cw::kPtpFlagForwarded);
  // Each false case changes one input of this true one: the arrival kind, the forwarded flag, the
  // loopback socket or the registration count.
  EXPECT_TRUE(cw::ShouldForwardPtp(unicast, true, 2));
  EXPECT_FALSE(cw::ShouldForwardPtp(unicast, true, 1));   // nobody else registered
  EXPECT_FALSE(cw::ShouldForwardPtp(unicast, false, 2));  // no loopback socket
  EXPECT_FALSE(cw::ShouldForwardPtp(forwarded, true, 2));
  EXPECT_FALSE(cw::ShouldForwardPtp(Record({.kind = os::ArrivalKind::Multicast}), true, 2));

  auto general = Record({.localPort = 320, .kind = os::ArrivalKind::Unicast});
  // ForwardedRecordBytes returns the 80-byte prefix plus the 44-octet datagram. It sets octet 76
  // to 0x81 for this port-320 record and to 0xA1 for the port-319 one, and clears the 0x44 written
  // into octet 77.
  general.bytes[77] = 0x44;
  const auto bytes = cw::ForwardedRecordBytes(general);
  ASSERT_EQ(bytes.size(), 80u + 44u);
  EXPECT_EQ(bytes[76], 0x81);
  EXPECT_EQ(bytes[77], 0);
  EXPECT_EQ(cw::ForwardedRecordBytes(unicast)[76], 0xA1);
}

}  // namespace

namespace {

TEST(PtpForwarding, RegistrationsCountListenersAndTheLastRemovesTheCounter) {
  // The gtest random seed plus the low 16 bits of a stack address make a counter name that other
  // runs are unlikely to share.
  const std::string name = "cwtest-forwarding-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                           "-" + std::to_string(reinterpret_cast<uintptr_t>(&name) & 0xFFFF);
  cw::PtpForwardingRegistration first(name), second(name);
  EXPECT_EQ(first.Count(), 0u);  // not registered yet
  // Register returns 0 on success. Both objects register under the same name, so each sees the
  // shared count reach 2.
  ASSERT_EQ(first.Register(), 0u);
  ASSERT_EQ(second.Register(), 0u);
  EXPECT_EQ(first.Count(), 2u);
  second.Unregister();
  second.Unregister();  // a second unregistration changes nothing
  EXPECT_EQ(first.Count(), 1u);
  // Second has already unregistered, so closing first leaves nobody registered under the name.
  first.Close();
#if !defined(_WIN32)
  os::SharedSection probe;  // the last one out removed the name
  // Opening the name read-only for 4 bytes must now fail with status 2 rather than succeed.
  EXPECT_EQ(os::SharedSection::Open(cw::KernelObjectName(name), 4, os::SectionAccess::ReadOnly, probe), 2u);
#endif
}

}  // namespace
