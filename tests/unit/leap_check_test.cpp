// The leap-check reply: the indicator's text in its colour, older and shorter replies, refusals.
#include "commands/leap_check.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/byte_io.h"
#include "os/console.h"

namespace {

// Puts the time at offset 8, the version at 81 and the indicator at 89, then cuts the buffer to
// size: the default 90 just holds the indicator, 89 ends before it, and 47 ends before the
// version.
std::vector<uint8_t> FiletimeReply(uint64_t version, uint8_t indicator, uint64_t time = 133000000000000000ull,
                                   size_t size = 90) {
  cw::ByteWriter w(size);
  w.setU64(8, time);
  w.setU64(81, version);
  w.setU8(89, indicator);
  w.buffer().resize(size);
  return w.buffer();
}

TEST(LeapCheck, IndicatorTextsAndColours) {
  struct {
    uint8_t indicator;
    uint64_t time;
    const char* text;
    uint16_t colour;
  } cases[] = {
      {0, 1, "No leap second pending", os::kColourGood},
      {0, 0, "No leap second pending", os::kColourGood},
      {1, 1, "Forward leap second scheduled (61-second minute)", os::kColourWarning},
      {2, 1, "Backward leap second scheduled (59-second minute)", os::kColourWarning},
      {3, 1, "Leap status in conflict", os::kColourError},
      {3, 0, "Clock not set on server", os::kColourError},
      {9, 1, "Not provided", os::kColourError},
  };
  for (const auto& c : cases) {
    // Every case uses the same supporting version and a 176-byte reply. A zero time changes the
    // text for indicator 3 but not for indicator 0.
    const cw::LeapVerdict v = cw::JudgeLeapReply(FiletimeReply(5220110501ull, c.indicator, c.time, 176), "m");
    EXPECT_EQ(v.status, 0u);
    // This guards the span index below.
    ASSERT_FALSE(v.text.spans().empty());
    EXPECT_EQ(v.text.spans()[0].colour, c.colour) << c.text;
    EXPECT_EQ(v.text.Plain(), std::string(c.text) + "\n");
  }
}

TEST(LeapCheck, OlderShortAndRefusedReplies) {
  const std::string unsupported = "Machine m does not support leap second reporting\n";
  // An older version, replies cut short and an empty reply all read as unsupported.
  EXPECT_EQ(cw::JudgeLeapReply(FiletimeReply(5220110500ull, 1), "m").text.Plain(), unsupported);
  EXPECT_EQ(cw::JudgeLeapReply(FiletimeReply(5220110501ull, 1, 1, 89), "m").text.Plain(), unsupported);
  EXPECT_EQ(cw::JudgeLeapReply(FiletimeReply(5220110501ull, 1, 1, 47), "m").text.Plain(), unsupported);
  EXPECT_EQ(cw::JudgeLeapReply({}, "m").text.Plain(), unsupported);
  // Read little-endian, these bytes are 0x360D = 13837, the expected status; a refusal carries no
  // text.
  const cw::LeapVerdict refused = cw::JudgeLeapReply(std::vector<uint8_t>{0x0D, 0x36, 0, 0}, "m");
  EXPECT_EQ(refused.status, 13837u);
  EXPECT_EQ(refused.text.Plain(), "");
}

}  // namespace
