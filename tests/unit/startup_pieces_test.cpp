// The pure pieces of start-up and exit: modfile rewriting, OS description, build numbers,
// kernel-object names, relaunch decisions and exit codes.
#include <gtest/gtest.h>

#include <string>

#include "app/modfile.h"
#include "app/run_program.h"
#include "app/sha256_listing.h"
#include "common/object_names.h"
#include "common/os_description.h"
#include "os/os_release.h"
#include "common/structured_exception.h"
#include "common/version_number.h"
#include "os/process.h"

namespace {

TEST(Modfile, RewritesTheSetLineAndEndsEveryLineWithCrLf) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      // The matching line is replaced in place, whatever its spacing and case.
      {"@echo off\nset  Ver=1.0\nset other=2\n", "@echo off\r\nSet VER=5.2\r\nset other=2\r\n"},
      {"rem\r\n\tSET\tver = 3\r\n", "rem\r\nSet VER=5.2\r\n"},
      {"SET VER\n", "Set VER=5.2\r\n"},
      // No matching line: the new one comes first, everything else is kept.
      {"set VERSION=1\nsetx VER=1\nset=VER\n\n", "Set VER=5.2\r\nset VERSION=1\r\nsetx VER=1\r\nset=VER\r\n\r\n"},
      {"", "Set VER=5.2\r\n"},
      {"last line without newline", "Set VER=5.2\r\nlast line without newline\r\n"},
      // Every matching line is replaced.
      {"set ver=1\nset VER=2\n", "Set VER=5.2\r\nSet VER=5.2\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cw::RewriteModfileText(c.in, "VER", "5.2"), c.out) << c.in;
  }
}

// A 100000-character line on each side of the set line shows that lines are never cut at some
// buffer size. The last line has no newline and still gains CR LF.
TEST(Modfile, KeepsLinesOfAnyLengthWhole) {
  std::string longLine(100000, 'x');
  std::string in = "rem " + longLine + "\nset VER=1\n" + longLine;
  EXPECT_EQ(cw::RewriteModfileText(in, "VER", "5.2"),
            "rem " + longLine + "\r\nSet VER=5.2\r\n" + longLine + "\r\n");
}

TEST(OsDescription, DistributionNameFromOsRelease) {
  struct Case {
    const char* text;
    const char* name;
  } cases[] = {
      {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n", "Debian GNU/Linux 12 (bookworm)"},
      {"NAME=Fedora\nVERSION_ID=39\n", "Fedora"},
      {"PRETTY_NAME='Single \"quoted\"'\n", "Single \"quoted\""},
      {"PRETTY_NAME=\"Esc \\\"aped\\\" \\$x\"\n", "Esc \"aped\" $x"},
      {"PRETTY_NAME=\"\"\nNAME=Alpine\n", "Alpine"},
      {"# nothing useful\n", "Linux"},
      {"", "Linux"},
      {"PRETTY_NAME=\"Bad\x1b[31m\"", "Bad [31m"},
  };
  // PRETTY_NAME wins over NAME, and an empty PRETTY_NAME falls back to NAME. No usable key gives
  // Linux. Quotes and backslash escapes are removed, a control byte such as ESC becomes a space,
  // and a last line without a newline is still read.
  for (const Case& c : cases) EXPECT_EQ(os::OsReleaseName(c.text), c.name) << c.text;

  os::OsFacts facts;
  facts.arch = os::ProcessorArch::X64;
  facts.name = "Debian GNU/Linux 12 (bookworm), kernel 6.1.0";
  // The architecture text comes first, then the name exactly as given.
  EXPECT_EQ(cw::OsDescription(facts), "64-bit (x64) Debian GNU/Linux 12 (bookworm), kernel 6.1.0");
  facts.arch = os::ProcessorArch::Unknown;
  facts.name = std::string(400, 'n');
  // A 400-character name is cut so that the whole text, Unknown prefix included, is 255 characters
  // long.
  EXPECT_EQ(cw::OsDescription(facts).size(), 255u);
  EXPECT_EQ(cw::OsDescription(facts).substr(0, 9), "Unknown n");
}

TEST(VersionNumber, BuildNumbers) {
  // The number is the generation times 100000000 plus the last numeric part: 52 × 100000000 +
  // 20200728 = 5220200728. For 3.1.7 it is 31 × 100000000 + 7 = 3100000007.
  EXPECT_EQ(cw::BuildNumberFromVersion("5.2.b.20200728"), 5220200728ull);
  EXPECT_EQ(cw::BuildNumberFromVersion("5.2.b.20240101"), 5220240101ull);
  EXPECT_EQ(cw::BuildNumberFromVersion("3.1.7"), 3100000007ull);
  EXPECT_EQ(cw::BuildNumberFromVersion("2.9.20200101"), 0ull);  // generation 29 is too old
  EXPECT_EQ(cw::BuildNumberFromVersion("garbage"), 0ull);
  EXPECT_EQ(cw::BuildNumberFromVersion(""), 0ull);
  // The generation is the first two numbers joined: 5.2 gives 52.
  EXPECT_EQ(cw::VersionGeneration("5.2"), 52u);
}

TEST(KernelObjectName, GlobalPrefixUnlessAlreadyScoped) {
  EXPECT_EQ(cw::KernelObjectName("audit-sync-trigger"), "Global\\audit-sync-trigger");
  EXPECT_EQ(cw::KernelObjectName("global\\x"), "global\\x");
  EXPECT_EQ(cw::KernelObjectName("LOCAL\\y"), "LOCAL\\y");
  // The result is held to 260 characters, prefix included, so 300 input characters lose more than
  // the prefix adds.
  EXPECT_EQ(cw::KernelObjectName(std::string(300, 'a')).size(), 260u);
}

TEST(Relaunch, WhenAndWhatToStartAgain) {
  os::UacState consent;
  consent.elevationPossible = true;
  consent.enableLua = 1;
  consent.consentPromptBehaviorAdmin = 5;
  // Here 1314 relaunches only because UAC can elevate and the consent fields allow it.
  EXPECT_TRUE(cw::ShouldRelaunch(1314, false, consent));
  EXPECT_FALSE(cw::ShouldRelaunch(1314, true, consent));  // a relaunched copy does not go again
  EXPECT_TRUE(cw::ShouldRelaunch(740, false, consent));   // 740 relaunches without asking UAC's settings
  os::UacState noConsent;
  EXPECT_TRUE(cw::ShouldRelaunch(740, false, noConsent));
  // A relaunched copy never starts another, whatever it meets: a service manager that keeps
  // refusing would otherwise start copies without end.
  EXPECT_FALSE(cw::ShouldRelaunch(740, true, consent));
  // A status other than 1314 or 740 does not relaunch.
  EXPECT_FALSE(cw::ShouldRelaunch(5, false, consent));
  os::UacState noUac;  // nothing capable
  EXPECT_FALSE(cw::ShouldRelaunch(1314, false, noUac));

  std::string path, params;
  // A quoted path loses its quotes and keeps its spaces. Whitespace after the path is skipped,
  // while whitespace inside the parameters is kept as it is.
  EXPECT_TRUE(cw::SplitCommandLine("\"C:\\Program Files\\cwcheck.exe\"  -reload \t-y", path, params));
  EXPECT_EQ(path, "C:\\Program Files\\cwcheck.exe");
  EXPECT_EQ(params, "-reload \t-y");
  EXPECT_TRUE(cw::SplitCommandLine("cwcheck.exe \t -sync host", path, params));
  EXPECT_EQ(path, "cwcheck.exe");
  EXPECT_EQ(params, "-sync host");
  // No parameters, or a quote that is never closed, yields false.
  EXPECT_FALSE(cw::SplitCommandLine("cwcheck.exe", path, params));
  EXPECT_FALSE(cw::SplitCommandLine("\"unclosed -x", path, params));
}

#ifndef _WIN32
TEST(ExitCode, EightBitsAndNeverZeroForAFailure) {
  // Only eight bits reach the parent: 1314 gives 1314 − 5 × 256 = 34, and 10060 gives 76. A
  // failure whose low byte is zero, such as 256 or 0x80090300, becomes 255, so it never reads as
  // success.
  EXPECT_EQ(os::ExitCodeFromStatus(0), 0);
  EXPECT_EQ(os::ExitCodeFromStatus(87), 87);
  EXPECT_EQ(os::ExitCodeFromStatus(1314), 34);
  EXPECT_EQ(os::ExitCodeFromStatus(10060), 76);
  EXPECT_EQ(os::ExitCodeFromStatus(256), 255);
  EXPECT_EQ(os::ExitCodeFromStatus(0x80090300u), 255);
}
#else
TEST(ExitCode, WindowsKeepsTheWholeStatus) {
  EXPECT_EQ(os::ExitCodeFromStatus(0), 0);
  EXPECT_EQ(static_cast<uint32_t>(os::ExitCodeFromStatus(0x80090300u)), 0x80090300u);
}
#endif

// The final error line is a diagnostic: standard error on Linux, the console output on Windows.
std::string ErrorLineOf(uint32_t status, const char* explanation) {
  // Both streams are captured and joined, stdout first, so one check serves both platforms.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  cw::PrintErrorLine(status, explanation);
  std::string out = testing::internal::GetCapturedStdout();
  return out + testing::internal::GetCapturedStderr();
}

TEST(FinalErrorLine, FullStatusAndTheExplanationWithoutCarriageReturns) {
  std::string out = ErrorLineOf(0x80070005u, "first\r\nsecond");
  // rfind from position 0 tests that the text starts with a newline, then the status in
  // hexadecimal.
  EXPECT_EQ(out.rfind("\nError 0x80070005: ", 0), 0u) << out;
  // The CR LF in the explanation reaches the output as a bare newline.
  EXPECT_NE(out.find("\nfirst\nsecond\n"), std::string::npos) << out;

  out = ErrorLineOf(10060, "");
  EXPECT_EQ(out.rfind("\nError 10060: ", 0), 0u) << out;
  // The first newline after the leading one is the last character, so an empty explanation adds no
  // line.
  EXPECT_EQ(out.find('\n', 1), out.size() - 1) << out;  // nothing after the error line
}

TEST(StructuredException, NamesAndDescriptions) {
  using cw::AccessKind;
  // Codes outside the table, such as 0xC0000097, are named Unknown.
  EXPECT_STREQ(cw::StructuredExceptionName(0xC0000090), "Float Error");
  EXPECT_STREQ(cw::StructuredExceptionName(0xC0000094), "Divide by Zero");
  EXPECT_STREQ(cw::StructuredExceptionName(0xC0000097), "Unknown");
  // Whether the exception is continuable is always stated. The access kind is printed for the
  // access violation but not for the breakpoint, even though a Read kind is passed there.
  EXPECT_EQ(cw::DescribeStructuredException(0xC0000005, 0x7ff612340010ull, false, AccessKind::Write),
            "Access Violation, address 0x7ff612340010 (not continuable) (write)");
  EXPECT_EQ(cw::DescribeStructuredException(0x80000003, 0x10, true, AccessKind::Read),
            "Breakpoint, address 0x10 (continuable)");
}

TEST(Sha256Listing, BaseNames) {
  EXPECT_EQ(cw::ListingBaseName("C:\\dir\\file.exe"), "file.exe");
  EXPECT_EQ(cw::ListingBaseName("/usr/bin/tool"), "tool");
  // The split is at the last backslash when one exists, so a slash after it stays in the name.
  // Without any backslash, the last slash splits.
  EXPECT_EQ(cw::ListingBaseName("dir\\a/b"), "a/b");  // the last '\\' wins over any '/'
  EXPECT_EQ(cw::ListingBaseName("plain"), "plain");
}

}  // namespace
