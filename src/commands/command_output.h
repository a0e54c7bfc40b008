#pragma once
// What a report prints, kept as well when the user asked for an output file (-out), so the file
// holds the same text as the console (without colours). The file is written once, at the end,
// through a temporary file: an earlier file stays whole when the command fails.
#include <cstdint>
#include <string>

#include "common/coloured_text.h"
#include "common/print.h"

namespace cw {

class CommandOutput {
 public:
  explicit CommandOutput(std::string path) : path_(std::move(path)) {}

  void Emit(const ColouredText& text);
  void Printf(const char* format, ...) __attribute__((format(CW_PRINTF_FORMAT, 2, 3)));
  // Writes the kept text when a file was asked for; prints why when that fails and returns the
  // status. 0 when nothing was asked for.
  uint32_t Save() const;

 private:
  std::string path_;
  std::string kept_;
};

}  // namespace cw
