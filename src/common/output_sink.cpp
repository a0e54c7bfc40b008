#include "common/output_sink.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace cw {

namespace {

std::string Padded(std::string_view text, int width) {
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
  if (text.empty()) return;
  if (tone == Tone::Normal) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    return;
  }
  os::SetTextColour(static_cast<uint16_t>(tone));
  std::fwrite(text.data(), 1, text.size(), stdout);
  os::SetTextColour(os::kColourNormal);
}

void ConsoleText::Flush() {
  std::fflush(stdout);
  std::fflush(stderr);
}

template <typename Call>
void OutputSink::ToEach(Call call) {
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

void OutputSink::Printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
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
  forms_.erase(std::remove(forms_.begin(), forms_.end(), &form), forms_.end());
}

OutputSink& Output() {
  // Never destroyed: output written from exit hooks still has somewhere to go.
  static OutputSink* sink = [] {
    auto* s = new OutputSink();
    s->Attach(*new ConsoleText());
    return s;
  }();
  return *sink;
}

}  // namespace cw
