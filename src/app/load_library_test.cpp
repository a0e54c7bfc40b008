#include <string>

#include "app/command_handlers.h"
#include "common/output_sink.h"
#include "common/print.h"
#include "common/win_status.h"
#include "os/console.h"
#include "os/process.h"

namespace cw {

// Loads the named library, shows where it came from and unloads it: a quick way to see which
// copy of a library the system would give this program.
uint32_t LoadLibraryTest(const CheckSettings& settings) {
  Output().Heading("Load Library Test");
  Output().Text("\n");
  FlushOutput();
  if (settings.targetName.empty()) {
    Print("Use CWCheck -loadlibrary [path]filename\n");
    return status::kInvalidParameter;
  }
  std::string path;
  std::string detail;
  uint32_t result = os::LoadLibraryProbe(settings.targetName, path, detail);
  if (result != status::kSuccess) {
    Print("Unable to load %s\n", settings.targetName.c_str());
    if (!detail.empty()) Print("%s\n", detail.c_str());
    return result;
  }
  Print("Library %s loaded successfully\nPath: %s\n", settings.targetName.c_str(), path.c_str());
  return status::kSuccess;
}

}  // namespace cw
