// Status texts on Windows: the system message table stands behind the program's own table,
// tidied for one line, and the fallback forms remain for codes the system has no text for.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <string>

#include "common/error_text.h"
#include "os/status.h"

namespace {

TEST(ErrorTextWin32, SystemMessagesForWin32CodesAreTidiedIntoOneLine) {
  for (uint32_t code : {2u, 5u, 87u, 183u}) {
    std::string raw;
    ASSERT_TRUE(os::SystemMessage(code, raw)) << code;
    std::string text = cw::ErrorText(code);
    EXPECT_EQ(text, cw::TidySystemMessage(raw)) << code;
    EXPECT_EQ(text.find("no description"), std::string::npos) << code;
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << code;
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.back(), '.') << code;
  }
  // The program's own table wins over the system's text.
  EXPECT_EQ(cw::ErrorText(10061), "Connection refused");
  EXPECT_EQ(cw::ErrorText(123), "Invalid name");
}

TEST(ErrorTextWin32, CodesWithoutASystemTextFallBack) {
  std::string raw;
  EXPECT_FALSE(os::SystemMessage(0x2000BEEF, raw));
  EXPECT_EQ(cw::ErrorText(0x2000BEEF), "Win32 error 536919791 (no description available)");
  EXPECT_EQ(cw::ErrorText(10999), "Winsock error 10999 (no description available)");
}

TEST(ErrorTextWin32, LastErrorIsTheThreadsOwn) {
  os::SetLastStatus(1460);
  EXPECT_EQ(os::LastStatus(), 1460u);
  std::string viaZero = cw::ErrorText(0);
  std::string direct = cw::ErrorText(1460);
  EXPECT_EQ(viaZero, direct);
  EXPECT_EQ(os::LastStatus(), 1460u);
}

}  // namespace
#endif
