#pragma once
// Runs another program from an argument vector — never through a shell, so no argument can change
// what is run — and collects what it writes. Windows: CreateProcessW with the vector joined as
// CommandLineToArgvW reads it back, the child in a job object (a kill takes its whole tree).
// Linux: posix_spawnp in a process group of its own, every other descriptor closed, signal
// dispositions and mask reset to the defaults.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace os {

struct ChildCommand {
  // argv[0] is the program: a path, or a name looked up on the search path.
  std::vector<std::string> argv;
  // Bytes written to the child's standard input, which is then closed; without them the child
  // reads from the null device.
  std::optional<std::string> input;
  // Bytes kept of standard output and of standard error each; the rest is read and dropped so
  // the child never blocks on a full pipe.
  size_t outputCap = 1u << 20;
  // Milliseconds the child may run; past them it (and whatever it started) is killed and reaped.
  uint32_t deadlineMs = 15000;
};

struct ChildOutcome {
  // The child's exit status. Linux: a child ended by a signal gets 128 + the signal's number,
  // as a shell reports it.
  uint32_t exitCode = 0;
  std::string out;
  std::string err;
  bool outCut = false;  // more than outputCap bytes arrived on standard output
  bool errCut = false;
};

// 0 when the child ran to its end (its exit status in outcome.exitCode, whatever it is);
// 2 when the program does not exist; 1460 when the deadline passed (the child was killed and
// reaped; the output read until then is kept); 87 for an empty vector or an argument the
// command line cannot carry; other statuses for a launch that failed.
uint32_t RunChild(const ChildCommand& command, ChildOutcome& outcome);

// The vector joined into one Windows command line that CommandLineToArgvW splits back into the
// same arguments: the program name quoted when it holds a space or tab (it cannot hold a quote),
// each other argument quoted when empty or holding white space or a quote, its quotes escaped and
// the backslashes before a quote or the closing quote doubled. false when the program name holds
// a quote or any argument a NUL. Portable, so both targets test it.
bool JoinWindowsCommandLine(const std::vector<std::string>& argv, std::string& line);

}  // namespace os
