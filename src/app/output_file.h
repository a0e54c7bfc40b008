#pragma once
// -out: the file holds what the console showed during the command, without colours. It is
// written once, at the end, and only when the command succeeded, through a temporary file, so
// an earlier file stays whole when the command fails.
#include <cstdint>
#include <string>

#include "common/output_sink.h"

namespace cw {

class OutputFile {
 public:
  // Starts keeping the output when `path` is not empty.
  explicit OutputFile(std::string path);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Stops keeping and writes the file: 0, or the status after printing why the file could not
  // be written. 0 when no file was asked for.
  uint32_t Save();

 private:
  void Stop();

  std::string path_;
  PlainTextRecorder kept_;
  bool attached_ = false;
};

}  // namespace cw
