// The break hook runs first, and the signal then does what it did before (Linux: a child process
// takes the signal, so the test runner is never touched).
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "os/console.h"

namespace {

int hookPipe = -1;
void WriteMark() {
  char mark = 'h';
  (void)!write(hookPipe, &mark, 1);
}

int chainedPipe = -1;
void EarlierHandler(int) {
  char mark = 'e';
  (void)!write(chainedPipe, &mark, 1);
}

// Runs `body` in a child; returns its wait status and what its hooks wrote.
template <typename Body>
std::pair<int, std::string> InChild(Body body) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    rlimit noCore{0, 0};  // SIGQUIT's default action would leave a core file
    setrlimit(RLIMIT_CORE, &noCore);
    hookPipe = chainedPipe = fds[1];
    body();
    _exit(0);
  }
  close(fds[1]);
  std::string marks;
  char c;
  while (read(fds[0], &c, 1) == 1) marks += c;
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return {status, marks};
}

TEST(BreakHook, RunsFirstThenTheDefaultActionEndsTheProcess) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    auto [status, marks] = InChild([sig] {
      signal(sig, SIG_DFL);
      os::SetBreakHook(&WriteMark);
      raise(sig);
    });
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << sig;
    EXPECT_EQ(marks, "h") << sig;
  }
}

TEST(BreakHook, AnEarlierHandlerStillRunsAndAnIgnoredSignalStaysIgnored) {
  auto [handled, handledMarks] = InChild([] {
    signal(SIGTERM, EarlierHandler);
    os::SetBreakHook(&WriteMark);
    raise(SIGTERM);
  });
  EXPECT_TRUE(WIFEXITED(handled) && WEXITSTATUS(handled) == 0);
  EXPECT_EQ(handledMarks, "he");

  auto [ignored, ignoredMarks] = InChild([] {
    signal(SIGHUP, SIG_IGN);
    os::SetBreakHook(&WriteMark);
    raise(SIGHUP);
  });
  EXPECT_TRUE(WIFEXITED(ignored) && WEXITSTATUS(ignored) == 0);
  EXPECT_EQ(ignoredMarks, "");

  auto [cleared, clearedMarks] = InChild([] {
    signal(SIGINT, SIG_DFL);
    os::SetBreakHook(&WriteMark);
    os::ClearBreakHook();
    raise(SIGINT);
  });
  EXPECT_TRUE(WIFSIGNALED(cleared) && WTERMSIG(cleared) == SIGINT);
  EXPECT_EQ(clearedMarks, "");
}

}  // namespace
#endif
