// Reply displays of single commands, from reply bytes written from the reply layouts.
#include "commands/command_reply.h"

#include <gtest/gtest.h>

#include "os/console.h"
#include "reply_test_context.h"

namespace {

using cwtest::Context;
using cwtest::kPeerHeader;
using cwtest::PutText;
using cwtest::PutUtf16;

struct Shown {
  std::string text;
  uint32_t status;
};

// Runs one reply through FormatCommandReply with the test context for that command type and the
// given peer name. Only the plain text, without colours, and the status are kept.
Shown Show(uint8_t type, const std::vector<uint8_t>& reply, const std::string& who = "peer") {
  const cw::ReplyDisplay d = cw::FormatCommandReply(Context(type), who, reply);
  return {d.text.Plain(), d.status};
}

// A string with embedded NULs must be built with an explicit length, as in
// std::string("Ack\0junk", 8), for all its bytes to reach the reply.
std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

TEST(CommandReply, HeaderIsPaddedToThirtyCharacters) {
  // kPeerHeader is the header for "peer", padded to thirty characters. A 40-character name is too
  // long to pad and gets only ": ".
  EXPECT_EQ(Show(0, Bytes("ACK")).text, kPeerHeader + "Okay\n");
  const std::string longName(40, 'n');
  EXPECT_EQ(Show(0, Bytes("ACK"), longName).text, "\n" + longName + ": Okay\n");
  // An escape byte in the name is printed as '?', while the rest of the name is kept.
  EXPECT_EQ(Show(0, Bytes("ACK"), "a\x1b[2Jb").text.substr(0, 10), "\na?[2Jb:  ");
}

TEST(CommandReply, NoopAcknowledgement) {
  struct Case {
    std::string reply;
    const char* word;
  } cases[] = {{"ACK", "Okay"}, {"ack", "Okay"}, {std::string("Ack\0junk", 8), "Okay"},
               {"ACKS", "Error"}, {"NAK", "Error"}, {"", "Error"}};
  // Only the bytes before the first NUL count, and they must be "ACK" in any case. Anything else,
  // including an empty reply, shows Error, yet the status is 0 either way.
  for (const Case& c : cases) {
    const Shown s = Show(0, Bytes(c.reply));
    EXPECT_EQ(s.text, kPeerHeader + c.word + "\n") << c.reply;
    EXPECT_EQ(s.status, 0u);
  }
}

// Builds the 48-byte record for type 1: a file time at 8, a serial at 16, and seven 32-bit words
// from 20 to 44. How far the display goes depends on the timings and targeting words.
cw::ByteWriter FiletimeReply(uint32_t timings, uint32_t targeting) {
  cw::ByteWriter w(48);
  w.setU64(8, 133486382456780000ULL);  // 2024-01-02 03:04:05.678 UTC
  // The serial is shown as two groups of four hex digits, 00AB-12CD.
  w.setU32(16, 0x00AB12CD);
  w.setU32(20, timings);
  w.setU32(24, targeting);
  w.setU32(28, 1);     // max disparity
  w.setU32(32, 250);   // min correction
  w.setU32(36, 1);     // targeting window
  w.setU32(40, 3600);  // success retry
  w.setU32(44, 1);     // failure retry
  return w;
}

TEST(CommandReply, FiletimeForms) {
  // With targeting 0 the retry intervals are shown. A count of 1 reads "second", any other
  // "seconds".
  EXPECT_EQ(Show(1, FiletimeReply(1, 0).buffer()).text,
            kPeerHeader +
                "2024-01-02 03:04:05.678 UTC\n"
                "    Serial number:  00AB-12CD\n"
                "    Client timings: Enabled\n"
                "    Max disparity:  1 second\n"
                "    Min correction: 250 milliseconds\n"
                "    Targeting:      Disabled\n"
                "    Success retry:  3600 seconds\n"
                "    Failure retry:  1 second\n");
  // With targeting on, the window is shown in milliseconds and the retry lines are left out.
  EXPECT_EQ(Show(1, FiletimeReply(1, 1).buffer()).text,
            kPeerHeader +
                "2024-01-02 03:04:05.678 UTC\n"
                "    Serial number:  00AB-12CD\n"
                "    Client timings: Enabled\n"
                "    Max disparity:  1 second\n"
                "    Min correction: 250 milliseconds\n"
                "    Targeting:      Enabled, 1 millisecond\n");
  // With client timings off, the display ends after that line.
  EXPECT_EQ(Show(1, FiletimeReply(0, 1).buffer()).text,
            kPeerHeader +
                "2024-01-02 03:04:05.678 UTC\n"
                "    Serial number:  00AB-12CD\n"
                "    Client timings: Disabled\n");
  cw::ByteWriter unset = FiletimeReply(1, 1);
  // Zeroing both the time and the serial gives the not-set line in place of the whole record.
  unset.setU64(8, 0);
  unset.setU32(16, 0);
  EXPECT_EQ(Show(1, unset.buffer()).text, kPeerHeader + "Clock not set on server\n");
}

// A field is shown only when the reply holds it; a reply that ends before a field the display
// needs says so and amounts to status 59, whatever the layout's path.
TEST(CommandReply, ShortRecordRepliesAreReportedNotReadPastTheEnd) {
  struct Case {
    uint8_t type;
    size_t length;
    size_t needed;
  } cases[] = {{1, 12, 16}, {1, 22, 24}, {1, 30, 36}, {1, 44, 48},
               {2, 15, 16}, {7, 0, 16},  {6, 260, 261}, {151, 12, 16}, {150, 3, 4}};
  // Each case is a command type, a cut length and the byte count the display needed when it ran
  // out. For example, 22 bytes of type 1 need 24 because the timings word at 20 ends at 24.
  for (const Case& c : cases) {
    std::vector<uint8_t> reply = FiletimeReply(1, 0).buffer();
    // Lengths beyond 48 are padded with 0x11, so the 260-byte zone reply is full of filler up to
    // one byte short of its 261.
    reply.resize(c.length, 0x11);
    const Shown s = Show(c.type, reply);
    EXPECT_EQ(s.status, 59u) << int{c.type} << " " << c.length;
    // Only the tail is compared, since the lines before the shortfall depend on each layout.
    const std::string tail = cw::Format("Received back only %u bytes; was expecting at least %u\n",
                                        static_cast<unsigned>(c.length), static_cast<unsigned>(c.needed));
    ASSERT_GE(s.text.size(), tail.size());
    EXPECT_EQ(s.text.substr(s.text.size() - tail.size()), tail) << s.text;
  }
  // The parts before the shortfall are still shown.
  std::vector<uint8_t> reply = FiletimeReply(1, 0).buffer();
  reply.resize(22);
  EXPECT_EQ(Show(1, reply).text, kPeerHeader +
                                     "2024-01-02 03:04:05.678 UTC\n"
                                     "    Serial number:  00AB-12CD\n"
                                     "Received back only 22 bytes; was expecting at least 24\n");
}

TEST(CommandReply, FourByteStatusInPlaceOfARecord) {
  // A lone 4-byte word in place of a record is read as the remote's status. It is shown with the
  // context's status text and returned as the status.
  cw::ByteWriter w;
  w.u32(1347);
  for (uint8_t type : std::vector<uint8_t>{1, 2, 4, 6, 7, 151, 200}) {
    const Shown s = Show(type, w.buffer());
    EXPECT_EQ(s.text, kPeerHeader + "Error 1347: status-text-1347\n") << int{type};
    EXPECT_EQ(s.status, 1347u);
  }
  // Set Slew's reply is a 4-byte word of its own; a name list may be 4 bytes long.
  EXPECT_EQ(Show(150, w.buffer()).text, kPeerHeader + "Okay\n");
  // A 4-byte reply for a name list is shown as names, not as a status.
  EXPECT_EQ(Show(10, Bytes(std::string("abc\0", 4))).text, kPeerHeader + "\n    abc\n");
}

TEST(CommandReply, SystemAndLocalTime) {
  cw::ByteWriter w;
  // The fields are year, month, day of week, day, hour, minute, second and milliseconds; the day
  // of week is not shown.
  w.u16(2026).u16(12).u16(0).u16(13).u16(1).u16(2).u16(3).u16(456);
  EXPECT_EQ(Show(2, w.buffer()).text, kPeerHeader + "2026-12-13 01:02:03.456 UTC\n");
  // Type 7 uses the same layout as type 2 but is labelled local time instead of UTC.
  EXPECT_EQ(Show(7, w.buffer()).text, kPeerHeader + "2026-12-13 01:02:03.456 (local time)\n");
}

TEST(CommandReply, VersionForms) {
  // In the version record the install time is at 0, the role at 4, the version text at 24 and the
  // name at 48. Role 3 reads "Indp. Server", and the install time is printed as U followed by the
  // number.
  cw::ByteWriter w(80);
  w.setU32(0, 1588291200);
  w.setU32(4, 3);
  PutText(w, 24, "5.2.b.20240101");
  PutText(w, 48, "TIMEHOST01");
  EXPECT_EQ(Show(4, w.buffer()).text, kPeerHeader +
                                          "\n"
                                          "    CW Role:      Indp. Server\n"
                                          "    CW Version:   5.2.b.20240101\n"
                                          "    NetBIOS Name: TIMEHOST01\n"
                                          "    Install Date: U1588291200\n");
  // The NetBIOS name ends with the reply when no NUL comes.
  std::vector<uint8_t> cut = w.buffer();
  cut.resize(52);
  // A 52-byte reply holds only four characters of the name.
  EXPECT_NE(Show(4, cut).text.find("    NetBIOS Name: TIME\n"), std::string::npos);
  // First generation: nothing at 24.
  w.setU8(24, 0);
  // A NUL at 24 marks the first generation, which shows a fixed 2.1 and nothing else.
  EXPECT_EQ(Show(4, w.buffer()).text, kPeerHeader + "CW Version:   2.1\n");
  cut.resize(20);
  // cut was copied before the NUL was written, but at 20 bytes it stops short of offset 24, so it
  // reads as the first generation too.
  EXPECT_EQ(Show(4, cut).text, kPeerHeader + "CW Version:   2.1\n");
}

TEST(CommandReply, NameLists) {
  // Names are NUL-terminated and an empty name ends the list, so "ignored" after the double NUL is
  // never shown.
  for (uint8_t type : std::vector<uint8_t>{10, 11, 12, 13, 14, 202}) {
    EXPECT_EQ(Show(type, Bytes(std::string("alpha\0beta\0\0ignored\0", 21))).text,
              kPeerHeader + "\n    alpha\n    beta\n");
  }
  // A final name without its NUL is shown up to the end of the reply.
  EXPECT_EQ(Show(13, Bytes(std::string("alpha\0be", 8))).text,
            kPeerHeader + "\n    alpha\n    be\n");
  // An empty reply shows the header with an empty list.
  EXPECT_EQ(Show(13, {}).text, kPeerHeader + "\n");
}

TEST(CommandReply, SlewAndMessage) {
  cw::ByteWriter slew(16);
  slew.setU32(0, 1);
  slew.setU32(4, 0);
  slew.setU32(8, 1);
  slew.setU32(12, 500);
  // The slew limit is the word at 12. With words 1, 0 and 1 at 0, 4 and 8, the display reads
  // backward enabled, forward disabled and stepping disabled.
  EXPECT_EQ(Show(151, slew.buffer()).text, kPeerHeader +
                                               "\n    Slew Limit:    500 (milliseconds)\n"
                                               "    Slew Backward: Enabled\n"
                                               "    Slew Forward:  Disabled\n"
                                               "    Stepping:      Disabled\n");
  cw::ByteWriter word;
  word.u32(0);
  // For a zero word, Set Slew shows Error while Message shows "Message sent".
  EXPECT_EQ(Show(150, word.buffer()).text, kPeerHeader + "Error\n");
  EXPECT_EQ(Show(102, word.buffer()).text, kPeerHeader + "Message sent\n");
  cw::ByteWriter failed;
  failed.u32(10061);
  // A nonzero word for Message shows only its status text, without an "Error" prefix.
  EXPECT_EQ(Show(102, failed.buffer()).text, kPeerHeader + "status-text-10061\n");
}

TEST(CommandReply, OtherTypesShowOnlyTheHeader) {
  // Types without a display, such as 99 and 128, print just the header whatever the bytes are.
  EXPECT_EQ(Show(99, Bytes("whatever")).text, kPeerHeader);
  EXPECT_EQ(Show(128, Bytes("whatever")).text, kPeerHeader);
}

// Builds the 261-byte zone record. It holds flags at 0 and 4, the base name at 8 and the DST
// status at 73. A zone block from 77 holds the bias, then the UTF-16 standard name, standard date
// and bias, then the UTF-16 daylight name, daylight date and bias. Words at 249, 253 and 257
// follow the block.
cw::ByteWriter EasternZone() {
  cw::ByteWriter w(261);
  w.setU32(0, 1);  // remote set enabled
  w.setU32(4, 0);  // DST not disabled
  PutText(w, 8, "Eastern Standard Time");
  w.setU32(73, 2);  // daylight
  // A bias of 300 gives UTC -0500. Adding the daylight bias of -60 at 245 gives 240, which is UTC
  // -0400.
  w.setU32(77, 300);
  PutUtf16(w, 81, u"Eastern Standard Time");
  // The date words are month, day of week, week number and hour, so 11, 0, 1, 2 reads as 02:00
  // First Sun of Nov.
  w.setU16(147, 11);  // November, first Sunday, 02:00
  w.setU16(149, 0);
  w.setU16(151, 1);
  w.setU16(153, 2);
  w.setU32(161, 0);
  PutUtf16(w, 165, u"Eastern Daylight Time");
  w.setU16(231, 3);  // March, second Sunday, 02:00
  w.setU16(233, 0);
  w.setU16(235, 2);
  w.setU16(237, 2);
  w.setU32(245, static_cast<uint32_t>(-60));
  w.setU32(249, cwtest::kLocalSerial);
  w.setU32(253, 1);
  w.setU32(257, 1);
  return w;
}

TEST(CommandReply, TimeZoneReport) {
  // Called directly instead of through Show because the coloured spans are checked as well.
  const cw::ReplyDisplay d = cw::FormatCommandReply(Context(6), "peer", EasternZone().buffer());
  EXPECT_EQ(d.text.Plain(), kPeerHeader +
                                "\n    Base Time Zone Name:    Eastern Standard Time\n"
                                "    Zone DST Status:        Daylight\n"
                                "    Zone DST Disabled:      No\n"
                                "    Remote TZ Set Enabled:  Yes\n"
                                "    Provides TZ to Clients: Yes\n"
                                "      Current TZ Name:      Eastern Daylight Time\n"
                                "      Zone Standard Offset: UTC -0500\n"
                                "      Standard Bias:        None, starts 02:00 First Sun of Nov\n"
                                "      Standard Name:        Eastern Standard Time\n"
                                "      Zone Daylight Offset: UTC -0400\n"
                                "      Daylight Bias:        +60 minutes, starts 02:00 Second Sun of Mar\n"
                                "      Daylight Name:        Eastern Daylight Time\n");
  // The current name and the offset in force are highlighted.
  std::vector<std::string> bright;
  // Only spans in the heading colour are collected, which gives the current zone name and the
  // offset in force, in that order.
  for (const cw::TextSpan& s : d.text.spans()) {
    if (s.colour == os::kColourHeading) bright.push_back(s.text);
  }
  EXPECT_EQ(bright, (std::vector<std::string>{"Eastern Daylight Time", "UTC -0400"}));
}

TEST(CommandReply, TimeZoneEastOfUtcAndOddBiases) {
  cw::ByteWriter w = EasternZone();
  w.setU32(73, 1);  // standard
  // Status 1 makes standard time current. A bias of -60 gives UTC +0100, and adding the daylight
  // bias of -60 gives -120, UTC +0200.
  w.setU32(77, static_cast<uint32_t>(-60));
  // A standard bias of -1 prints as "+1 minute", the sign reversed just as a daylight bias of -60
  // prints as "+60 minutes".
  w.setU32(161, static_cast<uint32_t>(-1));
  w.setU16(147, 10);
  // Week number 5 reads as Last.
  w.setU16(151, 5);
  w.setU16(149, 9);   // day out of range reads as Sunday
  PutUtf16(w, 81, u"Mitteleurop\u00e4ische Zeit");
  const std::string text = Show(6, w.buffer()).text;
  EXPECT_NE(text.find("      Current TZ Name:      Mitteleuropäische Zeit\n"
                      "      Zone Standard Offset: UTC +0100\n"
                      "      Standard Bias:        +1 minute, starts 02:00 Last Sun of Oct\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("      Zone Daylight Offset: UTC +0200\n"), std::string::npos) << text;
  // No transition dates: the biases do not apply.
  w.setU16(147, 0);
  // Month 0 on both dates means no transitions. The standard side then reads "starts Always", the
  // daylight side "starts Never", and both biases read N/A.
  w.setU16(231, 0);
  const std::string none = Show(6, w.buffer()).text;
  EXPECT_NE(none.find("      Standard Bias:        N/A, starts Always\n"), std::string::npos);
  EXPECT_NE(none.find("      Daylight Bias:        N/A, starts Never\n"), std::string::npos);
}

TEST(CommandReply, TimeZoneNotShared) {
  const std::string head = "\n    Base Time Zone Name:    Eastern Standard Time\n";
  struct Case {
    const char* what;
    void (*change)(cw::ByteWriter&);
    const char* provides;
    const char* line;
  } cases[] = {
      {"empty block", [](cw::ByteWriter& w) {
         // Zeroing 77 up to 249 clears the whole zone block: bias, names, dates and biases.
         for (size_t i = 77; i < 249; ++i) w.setU8(i, 0);
         w.setU32(249, 0);
       }, "No", "Not shared by this machine; use /stats instead"},
      {"empty block, DST disabled", [](cw::ByteWriter& w) {
         for (size_t i = 77; i < 249; ++i) w.setU8(i, 0);
         w.setU32(4, 1);
       }, "Yes", "Not applicable without DST"},
      {"other requester, not provided", [](cw::ByteWriter& w) {
         w.setU32(249, 7);
         w.setU32(253, 0);
       }, "Yes", "Not shared by this machine; use /stats instead"},
      {"invalid status", [](cw::ByteWriter& w) { w.setU32(73, 0xFFFFFFFF); }, "Yes",
       "Not shared by this machine; use /stats instead"},
  };
  // Each change keeps the base name but replaces the current-zone lines with a single Current TZ
  // Info line. The Provides line follows each case's expected answer.
  for (const Case& c : cases) {
    cw::ByteWriter w = EasternZone();
    c.change(w);
    const std::string text = Show(6, w.buffer()).text;
    EXPECT_NE(text.find(std::string("    Provides TZ to Clients: ") + c.provides + "\n"
                        "      Current TZ Info:      " + c.line + "\n"),
              std::string::npos)
        << c.what << text;
    EXPECT_EQ(text.find("Current TZ Name"), std::string::npos) << c.what;
  }
}

}  // namespace
