/*
 * Fans report output out to the attached forms and writes the console form. OutputSink keeps a
 * list of forms under a recursive mutex and passes each heading, label/value pair, table row, text
 * piece, diagnostic and flush to every form in attach order. TextForm turns these structured calls
 * into Write calls with padding and new-lines, and ConsoleText writes them to standard output in
 * colour. The first write that fails with a broken pipe sets a shared flag and signals the process
 * stop event; after that, console output is dropped.
 */
#include "common/output_sink.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>

#include "common/process_state.h"

namespace cw {

namespace {

// It is set at most once by NoteWriteFailure and read from any thread.
std::atomic<bool> readerGone{false};

// EPIPE: the reading end of a pipe was closed (both C runtimes map a broken pipe to it).
void NoteWriteFailure() {
  // Only the first broken-pipe failure sets the stop event, because exchange reports that the flag
  // was already true. Other errors are ignored.
  if (errno != EPIPE || readerGone.exchange(true)) return;
  ProcessStopEvent().Set();
}

std::string Padded(std::string_view text, int width) {
  // A negative width pads on the left and a positive width on the right: ("ab", -4) gives "  ab"
  // and ("ab", 4) gives "ab  ". Text at or beyond the width is kept whole.
  size_t target = static_cast<size_t>(width < 0 ? -width : width);
  if (text.size() >= target) return std::string(text);
  std::string blanks(target - text.size(), ' ');
  return width < 0 ? blanks + std::string(text) : std::string(text) + blanks;
}

}  // namespace

void TextForm::Heading(std::string_view title, Tone tone) {
  Write(title, tone);
  Write("\n", Tone::Normal);
}

void TextForm::LabelValue(std::string_view label, int labelWidth, std::string_view value, Tone tone) {
  Write(Padded(label, labelWidth), Tone::Normal);
  Write(value, tone);
  Write("\n", Tone::Normal);
}

void TextForm::TableRow(std::span<const Cell> cells) {
  for (const Cell& cell : cells) Write(Padded(cell.text, cell.width), cell.tone);
  Write("\n", Tone::Normal);
}

void TextForm::Text(std::string_view text, Tone tone) { Write(text, tone); }

void ConsoleText::Write(std::string_view text, Tone tone) {
  // Nothing is written while reportShown_ is false or after the reader has gone.
  if (text.empty() || readerGone || !reportShown_) return;
  // A tone other than Normal is used directly as the console colour and is reset afterwards, so
  // the text that follows is not tinted.
  if (tone != Tone::Normal) os::SetTextColour(static_cast<uint16_t>(tone));
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) NoteWriteFailure();
  if (tone != Tone::Normal) os::SetTextColour(os::kColourNormal);
}

void ConsoleText::Diagnostic(std::string_view text, Tone tone) {
  if (text.empty()) return;
  // Where diagnostics share standard output, a closed reader takes them too.
  if ((readerGone || !reportShown_) && !os::DiagnosticsApart()) return;
  os::WriteDiagnostic(text.data(), text.size(), static_cast<uint16_t>(tone));
}

void ConsoleText::Flush() {
  // Standard output is flushed only while a reader remains, and a failed flush goes through the
  // same broken-pipe check.
  if (!readerGone && std::fflush(stdout) != 0) NoteWriteFailure();
  std::fflush(stderr);
}

template <typename Call>
void OutputSink::ToEach(Call call) {
  // A recursive mutex lets a form that calls back into the sink on the same thread lock it again
  // without deadlock.
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  for (OutputForm* form : forms_) call(*form);
}

void OutputSink::Heading(std::string_view title, Tone tone) {
  ToEach([&](OutputForm& f) { f.Heading(title, tone); });
}

void OutputSink::LabelValue(std::string_view label, std::string_view value, Tone tone, int labelWidth) {
  ToEach([&](OutputForm& f) { f.LabelValue(label, labelWidth, value, tone); });
}

void OutputSink::TableRow(std::span<const Cell> cells) {
  ToEach([&](OutputForm& f) { f.TableRow(cells); });
}

void OutputSink::Text(std::string_view text, Tone tone) {
  ToEach([&](OutputForm& f) { f.Text(text, tone); });
}

void OutputSink::Diagnostic(std::string_view text, Tone tone) {
  ToEach([&](OutputForm& f) { f.Diagnostic(text, tone); });
}

void OutputSink::Printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The text is formatted once, and that single string goes to every form.
  std::string text = VFormat(format, args);
  va_end(args);
  Text(text);
}

void OutputSink::PrintfIn(Tone tone, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = VFormat(format, args);
  va_end(args);
  Text(text, tone);
}

void OutputSink::Emit(const ColouredText& text) {
  for (const TextSpan& span : text.spans()) {
    // Colour 0 means the colour is left unchanged, so it maps to Normal; any other colour is cast
    // straight to a Tone.
    Text(span.text, span.colour == 0 ? Tone::Normal : static_cast<Tone>(span.colour));
  }
}

void OutputSink::Flush() {
  ToEach([](OutputForm& f) { f.Flush(); });
}

void OutputSink::Attach(OutputForm& form) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  forms_.push_back(&form);
}

void OutputSink::Detach(OutputForm& form) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // Removes every pointer to this form; detaching a form that is not attached changes nothing.
  forms_.erase(std::remove(forms_.begin(), forms_.end(), &form), forms_.end());
}

bool OutputReaderGone() { return readerGone; }

void PrintDiagnostic(Tone tone, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = VFormat(format, args);
  va_end(args);
  Output().Diagnostic(text, tone);
}

ConsoleText& ConsoleOutput() {
  // Never destroyed: output written from exit hooks still has somewhere to go.
  static ConsoleText* console = new ConsoleText();
  return *console;
}

OutputSink& Output() {
  // Built once, as a function-local static, with the console form already attached, so output
  // reaches the console unless that form is detached.
  static OutputSink* sink = [] {
    auto* s = new OutputSink();
    s->Attach(ConsoleOutput());
    return s;
  }();
  return *sink;
}

}  // namespace cw
