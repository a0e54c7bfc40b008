/*
 * Prints report text to the console and, when an output path was given, also keeps its uncoloured
 * form in kept_, so Save can write it all once the command is done.
 */
#include "commands/command_output.h"

#include <cstdarg>

#include "common/error_text.h"
#include "common/print.h"
#include "os/console.h"
#include "os/files.h"

namespace cw {

void CommandOutput::Emit(const ColouredText& text) {
  text.Print();
  if (!path_.empty()) kept_ += text.Plain();
}

void CommandOutput::Printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = VFormat(format, args);
  va_end(args);
  Print("%s", text.c_str());
  // Printf text is flushed at once, unlike Emit.
  FlushOutput();
  if (!path_.empty()) kept_ += text;
}

uint32_t CommandOutput::Save() const {
  if (path_.empty()) return 0;
  const uint32_t status = os::ReplaceFileAtomically(path_, kept_);
  if (status != 0) {
    PrintColoured(os::kColourError, "Unable to write %s: %s\n", path_.c_str(),
                  ErrorText(status).c_str());
  }
  return status;
}

}  // namespace cw
