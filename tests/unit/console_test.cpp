// The console: the colour decision, and (on Linux) the real behaviour on a pipe and on a
// pseudo-terminal, checked in a child process so the terminal state is the child's own.
#include "os/console.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/print.h"

TEST(Console, ColoursOnlyOnATerminalWithoutNoColor) {
  struct Case {
    bool terminal;
    const char* noColor;
    bool wanted;
  } cases[] = {
      {true, nullptr, true},
      {true, "", false},  // set but empty still turns colours off
      {true, "1", false},
      {false, nullptr, false},
      {false, "1", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(os::ColoursWanted(c.terminal, c.noColor), c.wanted) << c.terminal << " " << (c.noColor ? c.noColor : "unset");
}

TEST(Console, ConventionColoursMapToAnsiAndNormalResets) {
  EXPECT_STREQ(os::AnsiSequence(os::kColourHeading), "\033[97m");
  EXPECT_STREQ(os::AnsiSequence(os::kColourNormal), "\033[0m");
  EXPECT_STREQ(os::AnsiSequence(os::kColourError), "\033[91m");
  EXPECT_STREQ(os::AnsiSequence(os::kColourWarning), "\033[93m");
  EXPECT_STREQ(os::AnsiSequence(os::kColourGood), "\033[92m");
  EXPECT_STREQ(os::AnsiSequence(16), "");
}

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

namespace {

// The child side: runs one scenario before GoogleTest starts when the test re-executes itself,
// and ends through exit() so the console's exit hook runs as it does in the program.
int RunChildScenario(const char* scenario) {
  if (std::strcmp(scenario, "pipe") == 0) {
    // Standard input is a pipe holding "x" and then its end.
    if (!os::KeyPressed()) return 10;
    if (os::ReadKey() != 'x') return 11;
    if (os::KeyPressed() || os::KeyPressed()) return 12;  // end of input is never a key
    if (os::ReadKey() != -1) return 13;
    cw::PrintColoured(os::kColourError, "red");
    return 0;
  }
  if (std::strcmp(scenario, "tty") == 0) {
    os::KeyPressed();  // enters raw mode before the parent types
    cw::Print("A");
    os::SetTextColour(os::kColourError);
    cw::Print("B");
    cw::FlushOutput();
    bool pressed = false;
    for (int i = 0; i < 3000 && !(pressed = os::KeyPressed()); ++i) usleep(10000);
    return pressed && os::ReadKey() == 'k' ? 0 : 20;  // exit resets the colour and the terminal
  }
  if (std::strcmp(scenario, "stop") == 0) {
    os::KeyPressed();
    cw::Print("S");
    cw::FlushOutput();
    bool pressed = false;
    for (int i = 0; i < 3000 && !(pressed = os::KeyPressed()); ++i) usleep(10000);
    return pressed && os::ReadKey() == 'k' ? 0 : 40;
  }
  if (std::strcmp(scenario, "sigint") == 0) {
    os::KeyPressed();
    cw::Print("R");
    cw::FlushOutput();
    raise(SIGINT);
    return 30;
  }
  return 99;
}

const bool childRan = [] {
  if (const char* scenario = std::getenv("CWCHECK_CONSOLE_CHILD")) std::exit(RunChildScenario(scenario));
  return false;
}();

struct Child {
  pid_t pid = -1;
  int status = 0;
};

// Starts this test binary again as the child of `scenario` with the given stdin and stdout.
Child Spawn(const char* scenario, int in, int out, bool noColor) {
  Child child;
  child.pid = fork();
  if (child.pid == 0) {
    setsid();
    dup2(in, 0);
    ioctl(0, TIOCSCTTY, 0);  // a terminal input becomes the controlling terminal, as in a shell
    dup2(out, 1);
    setenv("CWCHECK_CONSOLE_CHILD", scenario, 1);
    if (noColor) {
      setenv("NO_COLOR", "", 1);
    } else {
      unsetenv("NO_COLOR");
    }
    execl("/proc/self/exe", "unit_tests", static_cast<char*>(nullptr));
    _exit(98);
  }
  return child;
}

// Waits up to 40 s for the child; one that hangs is killed, so a fault fails instead of hanging.
void Wait(Child& child) {
  for (int i = 0; i < 4000; ++i) {
    if (waitpid(child.pid, &child.status, WNOHANG) == child.pid) return;
    usleep(10000);
  }
  kill(child.pid, SIGKILL);
  waitpid(child.pid, &child.status, 0);
  ADD_FAILURE() << "child did not end";
}

// Reads from fd until `until` appears, the end, or `silenceMs` without data.
std::string ReadUntil(int fd, const std::string& until, int silenceMs = 20000) {
  std::string got;
  char buf[256];
  while (until.empty() || got.find(until) == std::string::npos) {
    struct pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, silenceMs) <= 0) break;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

struct Pty {
  int master = -1;
  int slave = -1;
  Pty() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  }
  ~Pty() {
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
  }
  bool Cooked() const {
    struct termios t;
    return tcgetattr(slave, &t) == 0 && (t.c_lflag & ICANON) && (t.c_lflag & ECHO);
  }
};

TEST(ConsoleProcess, PipedInputByteIsAKeyEndOfInputIsNotAndNoColours) {
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  ASSERT_EQ(write(in[1], "x", 1), 1);
  close(in[1]);
  Child child = Spawn("pipe", in[0], out[1], false);
  close(in[0]);
  close(out[1]);
  std::string got = ReadUntil(out[0], "");
  close(out[0]);
  Wait(child);
  ASSERT_TRUE(WIFEXITED(child.status));
  EXPECT_EQ(WEXITSTATUS(child.status), 0);
  EXPECT_EQ(got, "red");  // output to a pipe carries no escape sequences
}

TEST(ConsoleProcess, TerminalGetsColoursRawKeysAndIsRestoredAtExit) {
  for (bool noColor : {false, true}) {
    SCOPED_TRACE(noColor ? "NO_COLOR set" : "NO_COLOR unset");
    Pty pty;
    ASSERT_GE(pty.slave, 0);
    ASSERT_TRUE(pty.Cooked());
    Child child = Spawn("tty", pty.slave, pty.slave, noColor);
    std::string got = ReadUntil(pty.master, "B");
    ASSERT_EQ(write(pty.master, "k", 1), 1);
    Wait(child);
    got += ReadUntil(pty.master, "", 200);
    ASSERT_TRUE(WIFEXITED(child.status));
    EXPECT_EQ(WEXITSTATUS(child.status), 0);
    EXPECT_EQ(got, noColor ? "AB" : "A\033[91mB\033[0m");  // the key is not echoed
    EXPECT_TRUE(pty.Cooked());
  }
}

TEST(ConsoleProcess, RawModeComesBackWhenTheProcessContinuesAfterAStop) {
  Pty pty;
  ASSERT_GE(pty.slave, 0);
  Child child = Spawn("stop", pty.slave, pty.slave, true);
  ReadUntil(pty.master, "S");
  EXPECT_FALSE(pty.Cooked());
  ASSERT_EQ(kill(child.pid, SIGSTOP), 0);
  int status = 0;
  ASSERT_EQ(waitpid(child.pid, &status, WUNTRACED), child.pid);
  ASSERT_TRUE(WIFSTOPPED(status));
  // The shell takes its terminal back while the job is stopped.
  struct termios t;
  ASSERT_EQ(tcgetattr(pty.slave, &t), 0);
  t.c_lflag |= ICANON | ECHO;
  ASSERT_EQ(tcsetattr(pty.slave, TCSANOW, &t), 0);
  ASSERT_EQ(kill(child.pid, SIGCONT), 0);
  for (int i = 0; i < 1000 && pty.Cooked(); ++i) usleep(10000);
  EXPECT_FALSE(pty.Cooked());
  ASSERT_EQ(write(pty.master, "k", 1), 1);
  Wait(child);
  ASSERT_TRUE(WIFEXITED(child.status));
  EXPECT_EQ(WEXITSTATUS(child.status), 0);
  EXPECT_TRUE(pty.Cooked());
}

TEST(ConsoleProcess, CtrlCRestoresTheTerminalAndStillEndsTheProcess) {
  Pty pty;
  ASSERT_GE(pty.slave, 0);
  Child child = Spawn("sigint", pty.slave, pty.slave, true);
  ReadUntil(pty.master, "R");
  Wait(child);
  ASSERT_TRUE(WIFSIGNALED(child.status)) << child.status;
  EXPECT_EQ(WTERMSIG(child.status), SIGINT);
  EXPECT_TRUE(pty.Cooked());
}

}  // namespace
#endif
