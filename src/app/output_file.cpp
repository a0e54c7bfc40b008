/*
 * Collects the report in a kept sink while a path is given, then writes it to that file at Save.
 */
#include "app/output_file.h"

#include "common/error_text.h"
#include "os/files.h"

namespace cw {

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {
  if (path_.empty()) return;
  Output().Attach(kept_);
  attached_ = true;
}

OutputFile::~OutputFile() { Stop(); }

void OutputFile::Stop() {
  if (!attached_) return;
  Output().Detach(kept_);
  attached_ = false;
}

uint32_t OutputFile::Save() {
  Stop();
  // With no path nothing was collected, so there is nothing to write.
  if (path_.empty()) return 0;
  const uint32_t status = os::ReplaceFileAtomically(path_, kept_.text());
  if (status != 0) {
    PrintDiagnostic(Tone::Error, "Unable to write %s: %s\n", path_.c_str(), ErrorText(status).c_str());
  }
  return status;
}

}  // namespace cw
