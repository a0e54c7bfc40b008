#include "app/json_report.h"

#include <algorithm>
#include <cstdio>

#include "common/error_text.h"
#include "common/shown_times.h"
#include "os/console.h"

namespace cw {

JsonReport::JsonReport() {
  KeepShownTimes(true);
  // Nobody reads a document in a window that waits for a key.
  os::ClearPauseAtExit();
  ConsoleOutput().ShowReport(false);
  Output().Attach(form_);
}

JsonReport::~JsonReport() {
  Stop();
  if (finished_) ConsoleOutput().ShowReport(true);
}

void JsonReport::Stop() {
  if (!attached_) return;
  Output().Detach(form_);
  ConsoleOutput().ShowReport(true);
  KeepShownTimes(false);
  attached_ = false;
}

void JsonReport::Finish(uint32_t status, std::string explanation) {
  Output().Flush();
  explanation.erase(std::remove(explanation.begin(), explanation.end(), '\r'), explanation.end());
  const std::string document = form_.Document(status, SuiteErrorText(status), explanation);
  Stop();
  Output().Text(document);
  Output().Flush();
  // The document is all standard output carries: the final error line that follows reaches the
  // console only where diagnostics have a stream of their own (Linux), never after the document.
  ConsoleOutput().ShowReport(false);
  finished_ = true;
}

}  // namespace cw
