#pragma once
// -json: for the run's length the report goes into one JSON document instead of the console,
// which keeps only the diagnostics that have a stream of their own (Linux: standard error).
// The document is written to standard output once, at the end, with the run's status.
#include <cstdint>
#include <string>

#include "common/json_form.h"

namespace cw {

class JsonReport {
 public:
  JsonReport();
  ~JsonReport();
  JsonReport(const JsonReport&) = delete;
  JsonReport& operator=(const JsonReport&) = delete;

  // Writes the document with the status, its text and the explanation; nothing of the report
  // reaches standard output after it while this object lives.
  void Finish(uint32_t status, std::string explanation);

 private:
  void Stop();

  JsonForm form_;
  bool attached_ = true;
  bool finished_ = false;
};

}  // namespace cw
