/*
 * Builds text as spans tagged with a colour and merges neighbouring pieces of the same colour. The
 * whole is handed to the shared output to print.
 */
#include "common/coloured_text.h"

#include <cstdarg>

#include "common/output_sink.h"
#include "common/print.h"

namespace cw {

void ColouredText::Add(uint16_t colour, const std::string& text) {
  // Empty text adds no span.
  if (text.empty()) return;
  // Appending to the last span when the colour matches keeps one span for each colour change.
  if (!spans_.empty() && spans_.back().colour == colour) {
    spans_.back().text += text;
  } else {
    spans_.push_back({colour, text});
  }
}

void ColouredText::AddF(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Add(VFormat(format, args));
  va_end(args);
}

std::string ColouredText::Plain() const {
  std::string out;
  for (const auto& s : spans_) out += s.text;
  return out;
}

void ColouredText::Print() const {
  Output().Emit(*this);
}

}  // namespace cw
