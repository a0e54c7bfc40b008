// Texts from a peer: every control that could forge a line, drive a terminal or reorder the
// display becomes '?', and ordinary text in any script passes unchanged.
#include "common/peer_text.h"

#include <gtest/gtest.h>

#include "cw2/refusal.h"

namespace {

TEST(PeerText, ReplacesControlsAndKeepsOrdinaryText) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"plain name-01.example", "plain name-01.example"},
      {"a\r\nb\tc\x1b[31m\x7f", "a??b?c?[31m?"},                        // C0 and DEL
      {"x\x9b" "31m\x9d" "0;t\x07\x85y", "x?31m?0;t??y"},                // raw C1 bytes (8-bit CSI, OSC, NEL)
      {"x\xc2\x9b" "31m\xc2\x85\xc2\x9dy", "x?31m??y"},                  // C1 as UTF-8
      {"a\xe2\x80\xa8" "b\xe2\x80\xa9" "c", "a?b?c"},                    // line/paragraph separators
      {"\xe2\x80\xaa\xe2\x80\xae" "cod\xe2\x81\xa6\xe2\x81\xa9", "??cod??"},  // bidi overrides, isolates
      {"\xe2\x80\x8e\xe2\x80\x8f\xd8\x9c", "???"},                       // LRM, RLM, ALM
      {"Z\xc3\xbcrich \xe2\x82\xac \xe6\x9d\xb1\xe4\xba\xac \xf0\x9f\x95\x90",  // ü, €, 東京, 🕐
       "Z\xc3\xbcrich \xe2\x82\xac \xe6\x9d\xb1\xe4\xba\xac \xf0\x9f\x95\x90"},
      {"\xc3\x9b", "\xc3\x9b"},                                          // Û: its 0x9B is no CSI
      {"caf\xe9 \xff", "caf\xe9 \xff"},                                  // Latin-1 letters stay
      {"\xc0\x9b\xe2\x80", "\xc0?\xe2?"},                                  // overlong and cut sequences
  };
  for (const auto& c : cases) EXPECT_EQ(cw::PeerText(c.in), c.out) << c.in;
}

TEST(RefusalStatus, OnlyExactlyFourBytesWithANonZeroWord) {
  const uint8_t refusal[] = {0x05, 0x00, 0x07, 0x80};
  const uint8_t zero[] = {0, 0, 0, 0};
  const uint8_t five[] = {0x05, 0, 0, 0, 0};
  EXPECT_EQ(cw::RefusalStatus(refusal), 0x80070005u);
  EXPECT_EQ(cw::RefusalStatus(zero), 0u);
  EXPECT_EQ(cw::RefusalStatus(five), 0u);
  EXPECT_EQ(cw::RefusalStatus(std::span<const uint8_t>(refusal, 3)), 0u);
  EXPECT_EQ(cw::RefusalStatus({}), 0u);
}

}  // namespace
