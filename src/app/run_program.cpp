/*
 * Turns the arguments into an exit code. RunProgram catches exceptions around RunModes, which
 * sends "SHA256" and "modfile" to their utility modes and everything else to RunNormalMode. A
 * normal run prepares the process state and settings, parses the command line, prepares and
 * dispatches the chosen command, and saves the -out file only after success. A status of 740, or
 * of 1314 under the UAC conditions, makes the run start itself again elevated through the relaunch
 * event instead of reporting. Otherwise the settings are released, the JSON report is finished and
 * the final error line is printed.
 */
#include "app/run_program.h"

#include <algorithm>
#include <exception>
#include <new>
#include <optional>

#include "app/check_settings.h"
#include "app/command_line.h"
#include "app/dispatch.h"
#include "app/json_report.h"
#include "app/modfile.h"
#include "app/output_file.h"
#include "app/sha256_listing.h"
#include "app/startup.h"
#include "common/error_text.h"
#include "common/output_sink.h"
#include "common/print.h"
#include "common/process_state.h"
#include "common/text_compare.h"
#include "common/win_status.h"
#include "os/console.h"
#include "os/process.h"

namespace cw {

namespace {

uint32_t RunNormalMode(int argc, const char* const* argv) {
  // A version request is answered before any process state, banner or settings exist, so it prints
  // only the product name and version.
  const OutputChoice choice = ScanOutputChoice(argc, argv);
  if (choice.versionLine) {
    Print("%s %s\n", kProductName, kProgramVersion);
    FlushOutput();
    return status::kSuccess;
  }
  std::optional<JsonReport> json;
  if (choice.json) json.emplace();
  PrepareProcessState();
  ProcessState& state = Process();
  CheckSettings settings;
  InitializeCheckSettings(settings);

  uint32_t status = ParseCommandLine(settings, argc, argv);
  // The no-pause switch is honoured even when parsing failed later on the command line.
  if (settings.flags.noPause) os::ClearPauseAtExit();
  std::string message;
  if (status == status::kSuccess) {
    PrepareForCommand(SelectCommand(settings), settings);
    // The file is constructed after PrepareForCommand, so the banner printed earlier by
    // InitializeCheckSettings is not kept in it; Save runs only after a successful dispatch.
    OutputFile outputFile(settings.outputFile);
    status = DispatchCommand(settings, message);
    if (status == status::kSuccess) status = outputFile.Save();
  }

  std::string programPath;
  std::string parameters;
  // When the command line cannot be split, the run falls through and reports the status itself.
  // The event is set before the elevated copy starts so the copy can tell it is a relaunch, and
  // whatever RelaunchElevated returns becomes this run's status.
  if (ShouldRelaunch(status, state.isRelaunch, state.uac) && os::RelaunchAvailable() &&
      SplitCommandLine(os::ProcessCommandLine(), programPath, parameters)) {
    state.relaunchEvent.Set();
    os::ClearPauseAtExit();
    FlushOutput();
    return os::RelaunchElevated(state.uac, programPath, parameters, state.relaunchEvent);
  }

  ReleaseCheckSettings(settings);
  if (json) json->Finish(status, message);
  if (status != status::kSuccess) PrintErrorLine(status, message);
  // The relaunch event is reset and closed on every path except the relaunch above.
  state.relaunchEvent.Reset();
  state.relaunchEvent.Close();
  return status;
}

uint32_t RunModes(int argc, const char* const* argv) {
  // "SHA256" needs at least one name after it; "modfile" takes exactly two. Neither mode reaches
  // the normal start-up, and both clear the pause at exit.
  if (argc >= 3 && EqualsNoCase(argv[1], "SHA256")) {
    os::ClearPauseAtExit();
    return RunSha256Listing(argc, argv, 2);
  }
  if (argc == 4 && EqualsNoCase(argv[1], "modfile")) {
    os::ClearPauseAtExit();
    uint32_t status = RunModfile(argv[2], argv[3]);
    if (status != status::kSuccess) PrintErrorLine(status, "The file " + std::string(argv[3]) + " was left as it was.");
    return status;
  }
  return RunNormalMode(argc, argv);
}

}  // namespace

void PrintErrorLine(uint32_t status, std::string explanation) {
  // Nobody reads the report any more: the run ends without a word.
  if (OutputReaderGone()) return;
  // The suite's own codes take their text from its table; every other code the common text.
  std::string text = SuiteErrorText(status);
  // Statuses of 0x80000000 and above print in hex; 87 prints as "Error 87: ...".
  if (static_cast<int32_t>(status) < 0) {
    PrintDiagnostic(Tone::Error, "\nError 0x%x: %s\n", status, text.c_str());
  } else {
    PrintDiagnostic(Tone::Error, "\nError %u: %s\n", status, text.c_str());
  }
  // CRs are stripped, so an explanation with CRLF line ends prints with plain LF lines.
  explanation.erase(std::remove(explanation.begin(), explanation.end(), '\r'), explanation.end());
  if (!explanation.empty()) PrintDiagnostic(Tone::Normal, "%s\n", explanation.c_str());
  FlushOutput();
}

bool ShouldRelaunch(uint32_t status, bool isRelaunch, const os::UacState& uac) {
  // At most one relaunch: a relaunched copy that meets 740 or 1314 again reports it instead.
  if (isRelaunch) return false;
  if (status == status::kElevationRequired) return true;
  return status == status::kPrivilegeNotHeld && uac.elevationPossible && uac.enableLua != 0 &&
         uac.consentPromptBehaviorAdmin != 0;
}

bool SplitCommandLine(std::string_view commandLine, std::string& programPath, std::string& parameters) {
  std::string_view rest;
  // "\"C:\\A B\\cw.exe\"  -x" gives the program C:\A B\cw.exe and the parameters "-x"; "cw.exe -x"
  // gives cw.exe and "-x"; a lone "cw.exe" fails, so there is no relaunch.
  if (!commandLine.empty() && commandLine.front() == '"') {
    size_t close = commandLine.find('"', 1);
    if (close == std::string_view::npos) return false;
    programPath = std::string(commandLine.substr(1, close - 1));
    rest = commandLine.substr(close + 1);
  } else {
    size_t blank = commandLine.find_first_of(" \t");
    if (blank == std::string_view::npos) return false;
    programPath = std::string(commandLine.substr(0, blank));
    // rest keeps the blank itself; the skip below removes it together with any blanks and tabs
    // after it.
    rest = commandLine.substr(blank);
  }
  size_t start = rest.find_first_not_of(" \t");
  parameters = start == std::string_view::npos ? std::string() : std::string(rest.substr(start));
  return true;
}

int RunProgram(int argc, const char* const* argv) {
  os::ConsoleStart();
  uint32_t status;
  try {
    status = RunModes(argc, argv);
  } catch (const std::bad_alloc&) {
    // Out of memory prints only the status line, with no explanation.
    status = status::kNotEnoughMemory;
    PrintErrorLine(status, "");
  } catch (const std::exception& e) {
    status = status::kInternalError;  // no exception is meant to reach this far
    PrintErrorLine(status, e.what());
  }
  // A closed pipe ends the run quietly, but not as a success: the report was not all delivered.
  if (OutputReaderGone()) status = status::kBrokenPipe;
  return os::ExitCodeFromStatus(status);
}

}  // namespace cw
