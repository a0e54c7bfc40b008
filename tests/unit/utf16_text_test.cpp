// UTF-16LE <-> UTF-8 as the registry data needs it: every unit kept, nothing dropped.
#include "os/utf16_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(Utf16Text, WholeConversionKeepsNulsPairsAndStrayBytes) {
  // "a", NUL, U+1D11E (a surrogate pair), a lone high surrogate, "b".
  const std::vector<uint8_t> wide = {0x61, 0, 0, 0, 0x34, 0xD8, 0x1E, 0xDD, 0x00, 0xD8, 0x62, 0, 0x7A};
  EXPECT_EQ(cw::Utf16LeToUtf8All(wide), std::string("a\0\xF0\x9D\x84\x9E\xEF\xBF\xBD" "b", 10));
  EXPECT_EQ(cw::Utf16LeToUtf8(wide, 100), "a");  // the bounded form stops at the NUL

  const std::string text("a\0\xF0\x9D\x84\x9E", 6);
  EXPECT_EQ(cw::Utf8ToUtf16Le(text), (std::vector<uint8_t>{0x61, 0, 0, 0, 0x34, 0xD8, 0x1E, 0xDD}));
  // Bytes that are not UTF-8 (a stray 0xFF, an overlong "/") stand for themselves.
  EXPECT_EQ(cw::Utf8ToUtf16Le("\xFF\xC0\xAF"), (std::vector<uint8_t>{0xFF, 0, 0xC0, 0, 0xAF, 0}));
}

}  // namespace
