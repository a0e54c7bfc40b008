// The console on Linux: ANSI colours when standard output is a terminal, keys through termios
// raw mode (or bytes of a non-terminal standard input), and no pause at exit, because no
// console is ever created for the process here.
#include "os/console.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace os {

namespace {

// Everything the console keeps for the life of the process, set up once by ConsoleStart.
struct ConsoleState {
  std::once_flag started;
  bool colours = false;
  bool stdoutTerminal = false;
  bool stderrColours = false;
  bool pauseAtExit = false;
  uint16_t current = kColourNormal;
  bool stdinTerminal = false;
  bool stdinEof = false;
  int pending = -1;  // a byte read by KeyPressed from a non-terminal input, not yet consumed
  std::once_flag rawEntered;
};

ConsoleState& State() {
  static ConsoleState state;
  return state;
}

// What the signal handlers need: plain globals, as only those are safe to touch there.
struct termios savedTermios;
struct termios rawTermios;
volatile sig_atomic_t rawWanted = 0;  // raw mode is in use (until exit)
volatile sig_atomic_t rawActive = 0;  // the terminal is in raw mode right now

constexpr int kRestoreSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr size_t kRestoreCount = sizeof kRestoreSignals / sizeof kRestoreSignals[0];
struct sigaction previousActions[kRestoreCount];

void RestoreTerminal() {
  if (rawActive) {
    tcsetattr(STDIN_FILENO, TCSANOW, &savedTermios);
    rawActive = 0;
  }
}

// Raw mode again after a stop (the shell has set the terminal its own way meanwhile), unless we
// were continued in the background, where changing the terminal would only stop us once more.
void ApplyRaw() {
  pid_t foreground = tcgetpgrp(STDIN_FILENO);
  if (rawWanted && foreground != -1 && foreground == getpgrp() &&
      tcsetattr(STDIN_FILENO, TCSANOW, &rawTermios) == 0)
    rawActive = 1;
}

// Puts the terminal back, then lets the signal do what it would have done without us.
void RestoreOnSignal(int sig) {
  rawWanted = 0;
  RestoreTerminal();
  for (size_t i = 0; i < kRestoreCount; ++i) {
    if (kRestoreSignals[i] != sig) continue;
    const struct sigaction& old = previousActions[i];
    if (!(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_IGN) return;
    if (!(old.sa_flags & SA_SIGINFO) && old.sa_handler != SIG_DFL) {
      old.sa_handler(sig);
      return;
    }
    sigaction(sig, &old, nullptr);
    raise(sig);
    return;
  }
}

// Ctrl-Z: the shell gets its terminal back while we are stopped; raw mode returns on continue.
void StopOnSignal(int) {
  int savedErrno = errno;
  RestoreTerminal();
  struct sigaction stop = {};
  struct sigaction ours;
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  sigaction(SIGTSTP, &stop, &ours);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  raise(SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);  // the process stops here until continued
  sigaction(SIGTSTP, &ours, nullptr);
  ApplyRaw();
  errno = savedErrno;
}

void ContinueOnSignal(int) {
  int savedErrno = errno;
  ApplyRaw();
  errno = savedErrno;
}

// Installs `handler` for `sig` unless someone already handles or ignores it; `previous` gets the
// disposition it replaces.
void Handle(int sig, void (*handler)(int), struct sigaction* previous, bool chain) {
  struct sigaction old;
  if (sigaction(sig, nullptr, &old) != 0) return;
  if (!chain && ((old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_DFL)) return;
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(sig, &action, previous);
}

// Raw mode for single keys: no line buffering, no echo; Ctrl-C still raises SIGINT.
void EnterRawMode() {
  ConsoleState& s = State();
  if (!s.stdinTerminal) return;
  std::call_once(s.rawEntered, [] {
    if (tcgetattr(STDIN_FILENO, &savedTermios) != 0) return;
    rawTermios = savedTermios;
    rawTermios.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    rawTermios.c_cc[VMIN] = 1;
    rawTermios.c_cc[VTIME] = 0;
    for (size_t i = 0; i < kRestoreCount; ++i) Handle(kRestoreSignals[i], RestoreOnSignal, &previousActions[i], true);
    Handle(SIGTSTP, StopOnSignal, nullptr, false);
    Handle(SIGCONT, ContinueOnSignal, nullptr, false);
    rawWanted = 1;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &rawTermios) == 0) rawActive = 1;
  });
}

int ReadByte() {
  unsigned char c = 0;
  while (true) {
    ssize_t n = read(STDIN_FILENO, &c, 1);
    if (n == 1) return c;
    if (n < 0 && errno == EINTR) continue;
    return -1;
  }
}

void ExitHook() {
  ConsoleState& s = State();
  if (s.pauseAtExit) {
    SetTextColour(kColourNormal);
    std::fputs("\nPress any key to close...", stdout);
    std::fflush(stdout);
    ReadKey();
  }
  SetTextColour(kColourNormal);
  std::fflush(stdout);
  rawWanted = 0;
  RestoreTerminal();
}

}  // namespace

void ConsoleStart() {
  ConsoleState& s = State();
  std::call_once(s.started, [&s] {
    s.stdoutTerminal = isatty(STDOUT_FILENO) == 1;
    s.stdinTerminal = isatty(STDIN_FILENO) == 1;
    s.colours = ColoursWanted(s.stdoutTerminal, std::getenv("NO_COLOR"));
    s.stderrColours = ColoursWanted(isatty(STDERR_FILENO) == 1, std::getenv("NO_COLOR"));
    // A reader that goes away (`cwcheck ... | head -1`) makes writes fail with EPIPE, which the
    // output sink turns into a quiet end, instead of a death by signal.
    signal(SIGPIPE, SIG_IGN);
    // The pause exists for a console created for this process; Linux never creates one.
    s.pauseAtExit = false;
    std::atexit(ExitHook);
  });
}

void SetTextColour(uint16_t value) {
  ConsoleStart();
  ConsoleState& s = State();
  if (!s.colours || value == s.current) return;
  const char* sequence = AnsiSequence(value);
  if (*sequence == '\0') return;
  std::fputs(sequence, stdout);
  s.current = value;
}

void WriteDiagnostic(const char* text, size_t length, uint16_t colour) {
  ConsoleStart();
  ConsoleState& s = State();
  std::fflush(stdout);
  const char* sequence = AnsiSequence(colour);
  const bool coloured = s.stderrColours && colour != kColourNormal && *sequence != '\0';
  if (coloured) std::fputs(sequence, stderr);
  std::fwrite(text, 1, length, stderr);
  if (coloured) std::fputs(AnsiSequence(kColourNormal), stderr);
  std::fflush(stderr);
}

bool DiagnosticsApart() { return true; }

void SettleConsoleKind(bool nanoServer) {
  ConsoleStart();
  ConsoleState& s = State();
  if (!s.pauseAtExit) return;
  // Redirected output never waits for a key, and neither does a console without a keyboard.
  if (nanoServer || !s.stdoutTerminal) s.pauseAtExit = false;
}

void ClearPauseAtExit() {
  ConsoleStart();
  State().pauseAtExit = false;
}

bool PauseAtExit() {
  ConsoleStart();
  return State().pauseAtExit;
}

uint32_t OutputCodePage() { return 0; }
bool SetOutputCodePage(uint32_t) { return true; }

bool KeyPressed() {
  ConsoleStart();
  ConsoleState& s = State();
  if (s.pending >= 0) return true;
  if (s.stdinEof) return false;
  EnterRawMode();
  struct pollfd p = {STDIN_FILENO, POLLIN, 0};
  int n;
  do {
    n = poll(&p, 1, 0);
  } while (n < 0 && errno == EINTR);
  if (n <= 0 || (p.revents & POLLNVAL)) return false;
  if (s.stdinTerminal) return (p.revents & POLLIN) != 0;
  // A pipe or file: one byte is a key; the end of the input never is.
  int c = ReadByte();
  if (c < 0) {
    s.stdinEof = true;
    return false;
  }
  s.pending = c;
  return true;
}

bool InputEnded() {
  ConsoleStart();
  ConsoleState& s = State();
  return s.pending < 0 && (s.stdinEof);
}

int ReadKey() {
  ConsoleStart();
  ConsoleState& s = State();
  if (s.pending >= 0) {
    int c = s.pending;
    s.pending = -1;
    return c;
  }
  if (s.stdinEof) return -1;
  std::fflush(stdout);
  EnterRawMode();
  int c = ReadByte();
  if (c < 0) s.stdinEof = true;
  return c;
}

}  // namespace os
