// The one number parser: a number above the maximum is told apart from text that is no number,
// and no value near the top of 64 bits wraps round.
#include "common/number_text.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using cw::NumberBase;
using cw::ParsedNumber;

// 0x36EE81 is 3600001, one over the inclusive maximum. Digits that overflow 64 bits give TooLarge,
// but a stray character gives Malformed. A hex prefix in Decimal mode, a leading tab and a plus
// sign are all Malformed.
TEST(ParseNumber, TellsTooLargeFromMalformedAndNeverWraps) {
  struct Case {
    const char* text;
    NumberBase base;
    uint64_t max;
    ParsedNumber result;
    uint64_t value;
  } cases[] = {
      {"3600000", NumberBase::Automatic, 3600000, ParsedNumber::Ok, 3600000},
      {"3600001", NumberBase::Automatic, 3600000, ParsedNumber::TooLarge, 0},
      {"0x36EE81", NumberBase::Automatic, 3600000, ParsedNumber::TooLarge, 0},
      {"99999999999999999999999", NumberBase::Automatic, 3600000, ParsedNumber::TooLarge, 0},
      {"99999999999999999999x", NumberBase::Automatic, 3600000, ParsedNumber::Malformed, 0},
      {"18446744073709551615", NumberBase::Decimal, UINT64_MAX, ParsedNumber::Ok, UINT64_MAX},
      {"18446744073709551616", NumberBase::Decimal, UINT64_MAX, ParsedNumber::TooLarge, 0},
      {"0xFFFFFFFFFFFFFFFF", NumberBase::Automatic, UINT64_MAX, ParsedNumber::Ok, UINT64_MAX},
      {"0x10000000000000000", NumberBase::Automatic, UINT64_MAX, ParsedNumber::TooLarge, 0},
      {"9", NumberBase::Decimal, 5, ParsedNumber::TooLarge, 0},
      {"0x1f", NumberBase::Decimal, 100, ParsedNumber::Malformed, 0},
      {"\t5", NumberBase::Automatic, 100, ParsedNumber::Malformed, 0},
      {"+5", NumberBase::Automatic, 100, ParsedNumber::Malformed, 0},
  };
  for (const Case& c : cases) {
    // 12345 is a sentinel: value must stay untouched unless the result is Ok.
    uint64_t value = 12345;
    EXPECT_EQ(cw::ParseNumber(c.text, c.base, c.max, value), c.result) << c.text;
    EXPECT_EQ(value, c.result == ParsedNumber::Ok ? c.value : 12345u) << c.text;
  }
}

}  // namespace
