/*
 * Runs one external firewall program as a child with a 15-second deadline and a 4 MiB output cap,
 * and folds its outcome into one status: 0 only when it ran, exited 0 and its output was read
 * whole. Any other outcome prints the status and exit code, and when asked, the start of the
 * program's error text.
 */
#include "common/print.h"
#include "host/firewall_backend.h"
#include "os/child_process.h"

namespace cw {
namespace {
constexpr uint32_t kWaitTimeout = 258;
constexpr uint32_t kServiceSpecificError = 1066;
constexpr uint32_t kExitCodeUnread = 5;
constexpr size_t kShownMessageBytes = 2000;
constexpr uint32_t kProgramDeadlineMs = 15000;
}  // namespace

uint32_t RunFirewallProgram(std::vector<std::string> argv, const std::string* input,
                            bool showMessage, std::string* output) {
  os::ChildCommand command;
  command.argv = std::move(argv);
  if (input) command.input = *input;
  command.deadlineMs = kProgramDeadlineMs;
  command.outputCap = 4u << 20;
  os::ChildOutcome outcome;
  uint32_t status = os::RunChild(command, outcome);
  // Stays kExitCodeUnread unless the child ran to an exit, so the printed retcode tells a run that
  // never finished apart from one that failed.
  uint32_t retcode = kExitCodeUnread;
  if (status == 1460) {
    status = kWaitTimeout;
  } else if (status == 0) {
    retcode = outcome.exitCode;
    if (retcode != 0) status = kServiceSpecificError;
    else if (outcome.outCut) status = 13;  // a listing we could not read whole
  }
  if (status == 0) {
    if (output) *output = std::move(outcome.out);
    return 0;
  }
  Print("\nError %u, retcode %u\n", status, retcode);
  if (showMessage && !outcome.err.empty()) {
    std::string message = outcome.err.substr(0, kShownMessageBytes);
    if (message.back() != '\n') message += '\n';
    Print("%s", message.c_str());
  }
  return status;
}

}  // namespace cw
