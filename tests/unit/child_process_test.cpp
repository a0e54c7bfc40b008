#include "os/child_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

const char* const kProbe = CWCHECK_CHILD_PROBE;

os::ChildCommand Command(std::vector<std::string> argv, uint32_t deadlineMs = 15000) {
  os::ChildCommand command;
  command.argv = std::move(argv);
  command.deadlineMs = deadlineMs;
  return command;
}

std::vector<std::string> Split(const std::string& nulTerminated) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t i = 0; i < nulTerminated.size(); ++i) {
    if (nulTerminated[i] == '\0') {
      parts.push_back(nulTerminated.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// Each argument must reach the child exactly: on Windows this is the joined command line read
// back by CommandLineToArgvW in the child.
TEST(ChildProcess, ArgumentsRoundTrip) {
  const std::vector<std::string> cases = {
      "",
      "plain",
      "two words",
      "tab\there",
      "\"quoted\"",
      "say \"hi\" now",
      "trailing\\",
      "trailing two\\\\",
      "C:\\Program Files\\x\\",
      "back\\\"quote",
      "\\\\server\\share",
      "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac",
      "name=\"Chronwell II CW2-UDP\"",
      "; rm -rf / && echo $HOME `id` | *",
  };
  os::ChildCommand command;
  command.argv = {kProbe, "args"};
  command.argv.insert(command.argv.end(), cases.begin(), cases.end());
  os::ChildOutcome outcome;
  ASSERT_EQ(os::RunChild(command, outcome), 0u) << outcome.err;
  EXPECT_EQ(outcome.exitCode, 0u);
  EXPECT_EQ(Split(outcome.out), cases);
}

TEST(ChildProcess, ExitStatusBothOutputsAndInput) {
  os::ChildOutcome outcome;
  ASSERT_EQ(os::RunChild(Command({kProbe, "exit", "7"}), outcome), 0u);
  EXPECT_EQ(outcome.exitCode, 7u);
  EXPECT_EQ(outcome.out, "out");
  EXPECT_EQ(outcome.err, "err");

  // More input than a pipe holds, with bytes of every value.
  std::string input;
  for (int i = 0; i < 300000; ++i) input += static_cast<char>(i * 7 % 256);
  os::ChildCommand cat = Command({kProbe, "cat"});
  cat.input = input;
  ASSERT_EQ(os::RunChild(cat, outcome), 0u);
  EXPECT_EQ(outcome.exitCode, 0u);
  EXPECT_EQ(outcome.out, input);

  // No input given: the child reads an empty stream and is not left waiting.
  ASSERT_EQ(os::RunChild(Command({kProbe, "cat"}), outcome), 0u);
  EXPECT_EQ(outcome.out, "");
}

TEST(ChildProcess, OutputBeyondTheCapIsDrainedAndFlagged) {
  os::ChildOutcome outcome;
  os::ChildCommand flood = Command({kProbe, "flood", "1000000"});
  flood.outputCap = 1000;
  ASSERT_EQ(os::RunChild(flood, outcome), 0u);
  EXPECT_EQ(outcome.exitCode, 0u);
  EXPECT_EQ(outcome.out, std::string(1000, 'x'));
  EXPECT_EQ(outcome.err, std::string(1000, 'x'));
  EXPECT_TRUE(outcome.outCut);
  EXPECT_TRUE(outcome.errCut);

  flood.argv = {kProbe, "flood", "1000"};
  ASSERT_EQ(os::RunChild(flood, outcome), 0u);
  EXPECT_FALSE(outcome.outCut);
  EXPECT_FALSE(outcome.errCut);
}

// Linux: "reaped" is no /proc entry at all; "dead" also allows a zombie, for a grandchild whose
// reaping is up to whichever process adopted it. Windows: the process has ended.
bool ProcessGone(unsigned long pid, bool allowZombie = false) {
#ifdef _WIN32
  (void)allowZombie;
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (!process) return true;
  bool ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
  CloseHandle(process);
  return ended;
#else
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  std::string pidText, name, state;
  stat >> pidText >> name >> state;
  return allowZombie && state == "Z";
#endif
}

// Under an emulator on a busy machine a process may take longer than 300 ms to start at all.
#ifdef _WIN32
constexpr uint32_t kShortDeadlineMs = 3000;
constexpr uint32_t kTreeDeadlineMs = 6000;
#else
constexpr uint32_t kShortDeadlineMs = 300;
constexpr uint32_t kTreeDeadlineMs = 3000;
#endif

TEST(ChildProcess, DeadlineKillsAndReapsTheChildAndItsChildren) {
  os::ChildOutcome outcome;
  auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(os::RunChild(Command({kProbe, "sleep", "30000"}, kShortDeadlineMs), outcome), 1460u);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  ASSERT_FALSE(outcome.out.empty());  // the pid line written before the deadline is kept
  EXPECT_TRUE(ProcessGone(std::stoul(outcome.out)));

  // The child ends at once but leaves a grandchild holding its output open (time enough for the
  // grandchild to start and say its pid, even under an emulator).
  ASSERT_EQ(os::RunChild(Command({kProbe, "tree", "30000"}, kTreeDeadlineMs), outcome), 1460u);
  ASSERT_FALSE(outcome.out.empty());
  unsigned long grandchild = std::stoul(outcome.out);
  for (int i = 0; i < 50 && !ProcessGone(grandchild, true); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(ProcessGone(grandchild, true));
}

TEST(ChildProcess, RefusedCommands) {
  os::ChildOutcome outcome;
  EXPECT_EQ(os::RunChild(Command({"cwcheck-no-such-program-here"}), outcome), 2u);
  EXPECT_EQ(os::RunChild(Command({}), outcome), 87u);
  EXPECT_EQ(os::RunChild(Command({kProbe, std::string("a\0b", 3)}), outcome), 87u);
}

// The joining rule itself, on both targets; the round trip above proves it against the reader.
TEST(WindowsCommandLine, QuotesOnlyWhatNeedsIt) {
  struct Case {
    std::vector<std::string> argv;
    const char* line;
  };
  const Case cases[] = {
      {{"netsh.exe", "advfirewall", "name=x"}, "netsh.exe advfirewall name=x"},
      {{"C:\\Program Files\\a.exe", ""}, "\"C:\\Program Files\\a.exe\" \"\""},
      {{"p", "a\\b\\"}, "p a\\b\\"},
      {{"p", "a b\\"}, "p \"a b\\\\\""},
      {{"p", "say \"x\""}, "p \"say \\\"x\\\"\""},
      {{"p", "a\\\"b"}, "p \"a\\\\\\\"b\""},
  };
  for (const Case& c : cases) {
    std::string line;
    ASSERT_TRUE(os::JoinWindowsCommandLine(c.argv, line));
    EXPECT_EQ(line, c.line);
  }
  std::string line;
  EXPECT_FALSE(os::JoinWindowsCommandLine({"a\"b.exe"}, line));
  EXPECT_FALSE(os::JoinWindowsCommandLine({}, line));
}

}  // namespace
