#include "app/registry_warning.h"

#include <string>

#include "common/error_text.h"
#include "common/output_sink.h"
#include "common/peer_text.h"
#include "common/print.h"
#include "os/console.h"
#include "os/registry.h"

namespace cw {

void WarnIfRegistryUnreadable() {
  std::string reason;
  const uint32_t status = os::RegistryStoreProblem(reason);
  if (status == 0) return;
  // The path comes from the environment: shown, never able to drive the terminal.
  std::string line = "Warning: cannot read the registry store \"" + PeerText(os::RegistryStorePath()) +
                     "\": " + ErrorText(status);
  if (!reason.empty()) line += " (" + reason + ")";
  PrintDiagnostic(Tone::Warning, "%s\n", line.c_str());
}

}  // namespace cw
