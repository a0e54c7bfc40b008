#include "common/json_form.h"

#include <cctype>
#include <charconv>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "common/process_state.h"
#include "common/shown_times.h"

namespace cw {

namespace {

using Json = nlohmann::ordered_json;

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

bool Digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// A number as the reports print one: an optional sign, digits (no leading zero, which would be
// an identifier such as a serial number), an optional fraction. Whole numbers stay exact.
std::optional<Json> NumberOf(std::string_view s) {
  std::string_view body = s;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) body.remove_prefix(1);
  const size_t dot = body.find('.');
  const std::string_view whole = body.substr(0, dot);
  if (!Digits(whole) || (whole.size() > 1 && whole.front() == '0')) return std::nullopt;
  if (dot != std::string_view::npos) {
    if (!Digits(body.substr(dot + 1))) return std::nullopt;
    return Json(std::strtod(std::string(s).c_str(), nullptr));
  }
  const char* first = s.data() + (s.front() == '+' ? 1 : 0);
  const char* last = s.data() + s.size();
  if (s.front() == '-') {
    int64_t n = 0;
    if (std::from_chars(first, last, n).ec == std::errc{}) return Json(n);
  } else {
    uint64_t n = 0;
    if (std::from_chars(first, last, n).ec == std::errc{}) return Json(n);
  }
  return std::nullopt;  // beyond 64 bits: kept as text
}

// One word of letters (or '%'), bare or in parentheses: "ms", "(milliseconds)".
std::optional<std::string_view> UnitOf(std::string_view s) {
  if (s.size() >= 2 && s.front() == '(' && s.back() == ')') s = s.substr(1, s.size() - 2);
  if (s.empty()) return std::nullopt;
  for (char c : s) {
    if (!std::isalpha(static_cast<unsigned char>(c)) && c != '%') return std::nullopt;
  }
  return s;
}

// Adds "value" to `out`, with "unit" and "text" where they apply.
void AddTyped(Json& out, std::string_view shown) {
  const std::string_view s = Trimmed(shown);
  if (const auto instant = ShownTimeInstant(s)) {
    out["value"] = IsoUtcText(*instant);
    out["text"] = s;
    return;
  }
  const size_t blank = s.find(' ');
  // A count followed by what is derived from it ("2764800, 10.38 per second"): the count.
  const size_t comma = s.find(", ");
  if (comma != std::string_view::npos && comma < blank) {
    if (const auto number = NumberOf(s.substr(0, comma))) {
      out["value"] = *number;
      out["text"] = s;
      return;
    }
  }
  if (const auto number = NumberOf(s.substr(0, blank))) {
    if (blank == std::string_view::npos) {
      out["value"] = *number;
      out["text"] = s;
      return;
    }
    if (const auto unit = UnitOf(s.substr(blank + 1))) {
      out["value"] = *number;
      out["unit"] = *unit;
      out["text"] = s;
      return;
    }
  }
  out["value"] = s;
}

// A table cell: a number or a time where the whole cell is one, else the text.
Json CellValue(std::string_view shown) {
  const std::string_view s = Trimmed(shown);
  if (const auto instant = ShownTimeInstant(s)) return IsoUtcText(*instant);
  if (const auto number = NumberOf(s)) return *number;
  return s;
}

Json LabelItem(std::string_view label, std::string_view value) {
  label = Trimmed(label);
  if (!label.empty() && label.back() == ':') label.remove_suffix(1);
  Json item = Json::object();
  item["label"] = Trimmed(label);
  AddTyped(item, value);
  return item;
}

// "Label:<blank>value" (or "Label:" at the end of the line): the colon is the first one that a
// blank follows, so times and addresses inside the value are never taken for a label.
std::optional<Json> LabelLine(std::string_view line) {
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] != ':') continue;
    if (i + 1 < line.size() && line[i + 1] != ' ' && line[i + 1] != '\t') continue;
    const std::string_view label = Trimmed(line.substr(0, i));
    if (label.empty() || label.size() > 48) return std::nullopt;
    return LabelItem(label, line.substr(i + 1));
  }
  return std::nullopt;
}

}  // namespace

struct JsonForm::State {
  Json sections = Json::array();
  Json diagnostics = Json::array();
  std::string line;         // the line being put together from pieces of text
  bool lineHeading = true;  // every visible piece of the line is in the heading colour
  bool lineVisible = false;

  Json& Current() {
    if (sections.empty()) sections.push_back(Json{{"heading", nullptr}, {"items", Json::array()}});
    return sections.back();
  }
  void Add(Json item) { Current()["items"].push_back(std::move(item)); }

  void OpenSection(std::string_view title) {
    Json& current = Current();
    if (current["items"].empty() && current["heading"].is_null()) {
      current["heading"] = title;
    } else if (current["items"].empty()) {
      Add(Json{{"text", title}});  // a second heading line belongs to the first
    } else {
      sections.push_back(Json{{"heading", title}, {"items", Json::array()}});
    }
  }

  void EndLine() {
    std::string text;
    for (char c : line) {
      if (c != '\r') text.push_back(c);
    }
    const bool heading = lineHeading && lineVisible;
    line.clear();
    lineHeading = true;
    lineVisible = false;
    const std::string_view trimmed = Trimmed(text);
    if (trimmed.empty()) return;
    if (heading) {
      OpenSection(trimmed);
    } else if (auto item = LabelLine(text)) {
      Add(std::move(*item));
    } else {
      Add(Json{{"text", trimmed}});
    }
  }

  void Piece(std::string_view text, Tone tone) {
    while (!text.empty()) {
      const size_t nl = text.find('\n');
      const std::string_view part = text.substr(0, nl);
      if (!Trimmed(part).empty()) {
        lineVisible = true;
        if (tone != Tone::Heading) lineHeading = false;
      }
      line.append(part);
      if (nl == std::string_view::npos) return;
      EndLine();
      text.remove_prefix(nl + 1);
    }
  }

  void FinishLine() {
    if (!line.empty()) EndLine();
  }
};

JsonForm::JsonForm() : state_(std::make_unique<State>()) {}
JsonForm::~JsonForm() = default;

void JsonForm::Heading(std::string_view title, Tone) {
  state_->FinishLine();
  state_->OpenSection(Trimmed(title));
}

void JsonForm::LabelValue(std::string_view label, int, std::string_view value, Tone) {
  state_->FinishLine();
  state_->Add(LabelItem(label, value));
}

void JsonForm::TableRow(std::span<const Cell> cells) {
  state_->FinishLine();
  Json row = Json::array();
  for (const Cell& cell : cells) {
    if (!Trimmed(cell.text).empty()) row.push_back(CellValue(cell.text));
  }
  state_->Add(Json{{"cells", std::move(row)}});
}

void JsonForm::Text(std::string_view text, Tone tone) { state_->Piece(text, tone); }

void JsonForm::Diagnostic(std::string_view text, Tone) {
  size_t start = 0;
  while (start <= text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) nl = text.size();
    const std::string_view line = Trimmed(text.substr(start, nl - start));
    if (!line.empty()) state_->diagnostics.push_back(line);
    start = nl + 1;
  }
}

std::string JsonForm::Document(uint32_t status, std::string_view statusText, std::string_view explanation) {
  state_->FinishLine();
  Json doc = Json::object();
  doc["program"] = kProductName;
  doc["version"] = kProgramVersion;
  Json sections = Json::array();
  for (Json& section : state_->sections) {
    if (!section["heading"].is_null() || !section["items"].empty()) sections.push_back(section);
  }
  doc["sections"] = std::move(sections);
  doc["diagnostics"] = state_->diagnostics;
  doc["status"] = status;
  doc["statusText"] = statusText;
  if (!Trimmed(explanation).empty()) doc["explanation"] = Trimmed(explanation);
  // Peer text may hold bytes that are not UTF-8: they become U+FFFD rather than failing.
  return doc.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::string TypedValueJson(std::string_view shown) {
  Json out = Json::object();
  AddTyped(out, shown);
  return out.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace cw
