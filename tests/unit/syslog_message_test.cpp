// A received syslog datagram as the listener shows it: priority, colour, sender filter, wrapping.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "os/console.h"
#include "ptp/syslog_message.h"

namespace {

// Digits are read from the first digit on, whatever comes before them, and at most nine are taken:
// 4294967295 gives 429496729.
TEST(SyslogPriority, Table) {
  const std::pair<std::string, uint32_t> cases[] = {
      {"<28>msg", 28},   {"<173>1 2026-...", 173}, {"", 0},   {"<", 0},
      {"abc", 0},        {"a12b", 12},             {"<0>", 0}, {"<123456789012>x", 123456789},
      {"<4294967295>", 429496729}};
  for (const auto& [text, pri] : cases) EXPECT_EQ(cw::SyslogPriority(text), pri) << text;
  // Only the received length counts: digits past it are never read.
  const char buffer[] = "<12345";
  EXPECT_EQ(cw::SyslogPriority(std::string_view(buffer, 3)), 12u);
}

TEST(SyslogColour, ByTheRawPriorityNumber) {
  // The number is used as received, not split into facility and severity: 0 and 32 have the same
  // severity yet get different colours.
  const std::pair<uint32_t, uint16_t> cases[] = {
      {0, os::kColourError},     {11, os::kColourError},   {27, os::kColourError},
      {28, os::kColourWarning},  {29, os::kColourHeading}, {30, os::kColourNormal},
      {31, os::kColourNormal},   {32, os::kColourHeading}, {184, os::kColourHeading}};
  for (const auto& [pri, colour] : cases) EXPECT_EQ(cw::SyslogColour(pri), colour) << pri;
}

TEST(SyslogSenderShown, NeitherSwitchShowsBoth) {
  // With both switches off every sender is shown; with the second argument set only senders whose
  // first argument is true are shown, and with the third set only those whose first argument is
  // false.
  EXPECT_TRUE(cw::SyslogSenderShown(true, false, false));
  EXPECT_TRUE(cw::SyslogSenderShown(false, false, false));
  EXPECT_TRUE(cw::SyslogSenderShown(true, true, false));
  EXPECT_FALSE(cw::SyslogSenderShown(false, true, false));
  EXPECT_FALSE(cw::SyslogSenderShown(true, false, true));
  EXPECT_TRUE(cw::SyslogSenderShown(false, false, true));
}

std::vector<std::string> Lines(const std::string& wrapped) {
  std::vector<std::string> lines;
  // Continuation lines start with four spaces, so the first line gets the same indent and every
  // line is measured alike; trailing spaces are dropped because each word is followed by one.
  std::istringstream in("    " + wrapped);
  for (std::string line; std::getline(in, line);) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

TEST(WrapSyslogText, ShortWordsStayWithinColumn78AndNoneIsLost) {
  std::string text = "<13>", expected = "<13> ";
  while (text.size() < 200) {
    text += " abc\tdefgh";
    expected += "abc defgh ";
  }
  const std::string wrapped = cw::WrapSyslogText(text);
  auto lines = Lines(wrapped);
  ASSERT_GE(lines.size(), 3u);
  for (const auto& line : lines) EXPECT_LE(line.size(), 78u) << line;
  std::string flat = wrapped;
  // Removing each newline with its indent must give back every word, each tab turned into a single
  // space.
  for (size_t at; (at = flat.find("\n    ")) != std::string::npos;) flat.erase(at, 5);
  EXPECT_EQ(flat, expected);
}

TEST(WrapSyslogText, ALongWordStandsAloneAndNothingIsEmpty) {
  const std::string word(100, 'x');
  // A word longer than a line is never split and takes a line of its own; input with no words
  // gives an empty string, not a lone space.
  EXPECT_EQ(cw::WrapSyslogText(word), word + " ");
  EXPECT_EQ(cw::WrapSyslogText("a " + word + " b"), "a \n    " + word + " \n    b ");
  EXPECT_EQ(cw::WrapSyslogText(""), "");
  EXPECT_EQ(cw::WrapSyslogText(" \t "), "");
}

TEST(WrapSyslogText, ControlCharactersFromTheSenderAreShownNotObeyed) {
  EXPECT_EQ(cw::WrapSyslogText("<11>a\x1b[2Jb\x07 c\rd\n"), "<11>a?[2Jb? c?d? ");
}

}  // namespace
