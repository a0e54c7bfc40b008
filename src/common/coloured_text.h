#pragma once
// Report text built as coloured spans, so displays stay pure functions (tests compare the plain
// text and the colours) and one printer sends them to the console.
#include <cstdint>
#include <string>
#include <vector>

#include "common/print.h"

namespace cw {

struct TextSpan {
  uint16_t colour;  // os::kColour* value; 0 = the normal colour, no change
  std::string text;
};

class ColouredText {
 public:
  void Add(const std::string& text) { Add(0, text); }
  void Add(uint16_t colour, const std::string& text);
  void AddF(const char* format, ...) __attribute__((format(CW_PRINTF_FORMAT, 2, 3)));

  const std::vector<TextSpan>& spans() const { return spans_; }
  std::string Plain() const;
  // Each coloured span is printed in its colour, then the normal colour is restored.
  void Print() const;

 private:
  std::vector<TextSpan> spans_;
};

}  // namespace cw
