#include "os/os_release.h"

namespace os {

namespace {

// The value of an os-release assignment: quotes removed, backslash escapes undone.
std::string Unquote(std::string_view value) {
  std::string out;
  char quote = 0;
  for (size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    if (quote == 0 && (c == '"' || c == '\'')) {
      quote = c;
    } else if (quote != 0 && c == quote) {
      quote = 0;
    } else if (c == '\\' && quote != '\'' && i + 1 < value.size()) {
      out += value[++i];
    } else if (quote == 0 && (c == ' ' || c == '\t' || c == '#')) {
      break;  // an unquoted value ends at a blank or a comment
    } else {
      out += c;
    }
  }
  return out;
}

std::string Field(std::string_view text, std::string_view key) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == '=') {
      std::string value = Unquote(line.substr(key.size() + 1));
      if (!value.empty()) return value;
    }
    pos = end + 1;
  }
  return {};
}

}  // namespace

std::string OsReleaseName(std::string_view osRelease) {
  std::string name = Field(osRelease, "PRETTY_NAME");
  if (name.empty()) name = Field(osRelease, "NAME");
  if (name.empty()) name = "Linux";
  // Control characters from a foreign file have no place in a banner line.
  for (char& c : name) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  }
  return name;
}

}  // namespace os
