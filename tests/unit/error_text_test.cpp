// Status texts: the program's own table, the Winsock and Win32 fallbacks, the system messages of
// the codes the program returns, the suite's codes, the cut and the last error.
#include "common/error_text.h"

#include <gtest/gtest.h>

#include <cstring>

#include "os/status.h"

namespace {

TEST(ErrorText, ChoosesTheTextByTheFirstRuleThatApplies) {
  struct Case {
    uint32_t status;
    const char* text;
  } cases[] = {
      {10061, "Connection refused"},  // the program's table
      {10060, "Timed out"},
      {123, "Invalid name"},
      {11004, "Lookup failed (NO_RECORD)"},
      {0xFFFFFFFF, "Invalid data"},
      {12030, "Cannot connect"},  // internet codes, ranges included
      {12044, "Security failure"},
      {12052, "Redirect failure"},
      {12168, "Cookie failure"},
      {15021, "Unexpected token encountered"},
      {10999, "Winsock error 10999 (no description available)"},  // Winsock range, not in the table
      {11031, "Winsock error 11031 (no description available)"},
      {0x80001234, "Win32 error 0x80001234 (no description available)"},
  };
  for (const auto& c : cases) EXPECT_EQ(cw::ErrorText(c.status), c.text) << c.status;
}

#ifndef _WIN32
// Linux has no system message table: the program's own short texts stand in for it.
TEST(ErrorText, LinuxMessagesForTheProgramsOwnCodesAndFallbacksForTheRest) {
  struct Case {
    uint32_t status;
    const char* text;
  } cases[] = {
      {1208, "Extended error (no description available)"},  // no network provider here
      {2, "File not found"},
      {1223, "Cancelled by the user"},
      {13913, "Reply does not match the request"},
      {59, "Unexpected network error"},  // codes the program returns itself
      {126, "Module not found"},
      {1911, "Object not found"},
      {11032, "Win32 error 11032 (no description available)"},
      {4000, "Win32 error 4000 (no description available)"},
  };
  for (const auto& c : cases) EXPECT_EQ(cw::ErrorText(c.status), c.text) << c.status;

  for (uint32_t code : {2u, 5u, 8u, 29u, 50u, 66u, 87u, 605u, 607u, 740u, 1009u, 1056u, 1064u, 1114u, 1169u,
                        1223u, 1314u, 1630u, 1743u, 1756u, 13913u}) {
    std::string text;
    EXPECT_TRUE(os::SystemMessage(code, text)) << code;
    EXPECT_EQ(cw::ErrorText(code).find("no description"), std::string::npos) << code;
  }
}
#endif

TEST(ErrorText, SuiteCodesComeFirstThenTheCommonTexts) {
  EXPECT_EQ(cw::SuiteErrorText(13837), "Forbidden by target's authorized.managers file");
  EXPECT_EQ(cw::SuiteErrorText(0x80070005), "Error: Target is set to read-only");
  EXPECT_EQ(cw::SuiteErrorText(994), "Forbidden by cwlinux.conf setting");  // 995 is near, and different
  EXPECT_EQ(cw::SuiteErrorText(4306), "No records returned");
  EXPECT_EQ(cw::SuiteErrorText(400), "Machine is already training");
  EXPECT_EQ(cw::SuiteErrorText(401), "Machine is not training");
  EXPECT_EQ(cw::SuiteErrorText(777), "Table version not supported");
  EXPECT_EQ(cw::SuiteErrorText(0x800F023B), "Not supported on the target's platform");
  EXPECT_EQ(cw::SuiteErrorText(10054), "Connection reset");
  EXPECT_NE(cw::ErrorText(1347), "Password required");  // a suite text only where asked for
}

TEST(ErrorText, StatusZeroMeansTheLastErrorAndEveryCallSetsIt) {
  os::SetLastStatus(0);
  EXPECT_EQ(cw::ErrorText(0), "No error");
  os::SetLastStatus(10060);
  EXPECT_EQ(cw::ErrorText(0), "Timed out");
  EXPECT_EQ(cw::ErrorText(10054), "Connection reset");
  EXPECT_EQ(os::LastStatus(), 10054u);
  os::SetLastStatus(1347);
  EXPECT_EQ(cw::SuiteErrorText(0), "Password required");
  EXPECT_EQ(cw::SuiteErrorText(13837), "Forbidden by target's authorized.managers file");
  EXPECT_EQ(os::LastStatus(), 13837u);
}

TEST(ErrorText, ATextThatDoesNotFitEndsInThreeDots) {
  char buf[32];
  std::memset(buf, 'Z', sizeof buf);
  EXPECT_STREQ(cw::ErrorText(10061, buf, 10), "Connec...");
  EXPECT_EQ(buf[10], 'Z');  // nothing written past the size given
  EXPECT_STREQ(cw::ErrorText(10061, buf, 19), "Connection refused");  // exactly fits
  EXPECT_STREQ(cw::ErrorText(10061, buf, 18), "Connection ref...");
  EXPECT_STREQ(cw::SuiteErrorText(13837, buf, 8), "Forb...");
  EXPECT_STREQ(cw::ErrorText(10061, buf, 3), "..");
  EXPECT_STREQ(cw::ErrorText(10061, buf, 1), "");
  EXPECT_EQ(cw::ErrorText(10061, buf, 0), buf);
}

TEST(ErrorText, SystemMessagesAreMadeFitForOneLine) {
  EXPECT_EQ(cw::TidySystemMessage("Access is denied.\r\n"), "Access is denied");
  EXPECT_EQ(cw::TidySystemMessage("First line.\r\nSecond  line... \r\n"), "First line. Second line");
  EXPECT_EQ(cw::TidySystemMessage("...\r\n"), "");
}

}  // namespace
