#pragma once
// Everything a command shows goes through one sink: headings, label/value lines, table rows and
// plain text, each with a colour role. The sink hands every item to the forms attached to it:
// the console text (today's formats, in colour), the -out file (the same text without colours),
// and whatever form comes later (a machine-readable one) without touching any handler.
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/coloured_text.h"
#include "common/print.h"
#include "os/console.h"

namespace cw {

// The colour role of a piece of output; its value is the console colour it is shown in.
enum class Tone : uint16_t {
  Normal = os::kColourNormal,
  Heading = os::kColourHeading,
  Error = os::kColourError,
  Warning = os::kColourWarning,
  Good = os::kColourGood,
};

// One cell of a table row.
struct Cell {
  std::string text;
  // 0: as it is; n > 0: padded with blanks on the right to n; n < 0: right-aligned in -n.
  int width = 0;
  Tone tone = Tone::Normal;
};

// One form the output takes. Items arrive whole and in order.
class OutputForm {
 public:
  virtual ~OutputForm() = default;
  virtual void Heading(std::string_view title, Tone tone) = 0;
  virtual void LabelValue(std::string_view label, int labelWidth, std::string_view value, Tone tone) = 0;
  virtual void TableRow(std::span<const Cell> cells) = 0;
  virtual void Text(std::string_view text, Tone tone) = 0;
  // A message about the run rather than part of the report: the final error line, a switch
  // not understood, an output file that could not be written.
  virtual void Diagnostic(std::string_view text, Tone tone) = 0;
  virtual void Flush() {}
};

// The text layout shared by the console and the -out file:
//   heading      the title in its tone, then a new-line
//   label/value  the label padded to its width, the value in its tone, then a new-line
//   table row    each cell padded to its width in its tone, then a new-line
//   text         as it is (it carries its own new-lines)
class TextForm : public OutputForm {
 public:
  void Heading(std::string_view title, Tone tone) override;
  void LabelValue(std::string_view label, int labelWidth, std::string_view value, Tone tone) override;
  void TableRow(std::span<const Cell> cells) override;
  void Text(std::string_view text, Tone tone) override;
  // In the text layout a diagnostic is text like any other.
  void Diagnostic(std::string_view text, Tone tone) override { Text(text, tone); }

 protected:
  // One run of text in one tone.
  virtual void Write(std::string_view text, Tone tone) = 0;
};

// Standard output, coloured when the console shows colours; diagnostics where the system keeps
// them (Linux: standard error). When the reader of standard output goes away (a closed pipe),
// the rest of the report is dropped and the process's stop event is set, so the run ends soon
// and quietly (see OutputReaderGone).
class ConsoleText : public TextForm {
 public:
  void Diagnostic(std::string_view text, Tone tone) override;
  void Flush() override;
  // false: the report leaves in another form (JSON) and the console keeps only the diagnostics
  // that have a stream of their own.
  void ShowReport(bool shown) { reportShown_ = shown; }

 protected:
  void Write(std::string_view text, Tone tone) override;

 private:
  bool reportShown_ = true;
};

// Keeps the text without colours (the -out file, tests).
class PlainTextRecorder : public TextForm {
 public:
  const std::string& text() const { return text_; }

 protected:
  void Write(std::string_view text, Tone) override { text_.append(text); }

 private:
  std::string text_;
};

class OutputSink {
 public:
  void Heading(std::string_view title, Tone tone = Tone::Heading);
  void LabelValue(std::string_view label, std::string_view value, Tone tone = Tone::Normal, int labelWidth = 0);
  void TableRow(std::span<const Cell> cells);
  void TableRow(std::initializer_list<Cell> cells) { TableRow(std::span<const Cell>(cells.begin(), cells.size())); }
  void Text(std::string_view text, Tone tone = Tone::Normal);
  void Diagnostic(std::string_view text, Tone tone = Tone::Normal);
  void Printf(const char* format, ...) __attribute__((format(CW_PRINTF_FORMAT, 2, 3)));
  void PrintfIn(Tone tone, const char* format, ...) __attribute__((format(CW_PRINTF_FORMAT, 3, 4)));
  // Each span of a report built ahead, in its colour (0 is the normal colour).
  void Emit(const ColouredText& text);
  void Flush();

  // The form must stay alive until it is detached.
  void Attach(OutputForm& form);
  void Detach(OutputForm& form);

 private:
  template <typename Call>
  void ToEach(Call call);

  std::recursive_mutex mutex_;
  std::vector<OutputForm*> forms_;
};

// The process's sink; it starts with the console attached. cw::Print and cw::PrintColoured
// write into it as plain text.
OutputSink& Output();
// The console form the process's sink starts with.
ConsoleText& ConsoleOutput();

// True once a write to standard output failed because nobody reads it any more.
bool OutputReaderGone();

// Diagnostics through the process's sink, printf-style.
void PrintDiagnostic(Tone tone, const char* format, ...) __attribute__((format(CW_PRINTF_FORMAT, 2, 3)));

}  // namespace cw
