#pragma once
// The report as one JSON document (-json): the same items the console shows, as typed fields.
//
//   {"program": "Chronwell Check", "version": "5.2.b.20240101",
//    "sections": [{"heading": "Stats on host", "items": [ITEM, ...]}, ...],
//    "diagnostics": ["Argument \"x\" not understood", ...],
//    "status": 0, "statusText": "...", "explanation": "..."}
//
// A heading (or a whole line in the heading colour) opens a section; the lines before the first
// one sit in a section whose heading is null. An ITEM is one of
//   {"label": "Slew Limit", "value": 60000, "unit": "milliseconds", "text": "60000 (milliseconds)"}
//   {"cells": ["2024-07-03T09:46:40.123Z", -0.012, "node0 (bcast)"]}
//   {"text": "Sync request queued on host."}
// A label item comes from a label/value item of the sink or from a line "Label:<blanks>value".
// Its value is a number when the text is one (optionally followed by one unit word, kept in
// "unit", or by ", " and what is derived from it, such as a rate), an ISO 8601 UTC time when the text is a date the report printed, else the text
// itself; "text" keeps what was shown whenever the value is not that text. Table cells are typed
// the same way, without units; blank cells are left out. Colours are not part of it.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/output_sink.h"

namespace cw {

class JsonForm : public OutputForm {
 public:
  JsonForm();
  ~JsonForm() override;

  void Heading(std::string_view title, Tone tone) override;
  void LabelValue(std::string_view label, int labelWidth, std::string_view value, Tone tone) override;
  void TableRow(std::span<const Cell> cells) override;
  void Text(std::string_view text, Tone tone) override;
  void Diagnostic(std::string_view text, Tone tone) override;

  // The whole document, ending with a new-line; `explanation` is left out when empty.
  std::string Document(uint32_t status, std::string_view statusText, std::string_view explanation);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The typed JSON value of a shown value, as JSON text (for tests and the form itself):
// "60000 (milliseconds)" -> {"value":60000,"unit":"milliseconds","text":"60000 (milliseconds)"}.
std::string TypedValueJson(std::string_view shown);

}  // namespace cw
