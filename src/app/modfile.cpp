/*
 * Sets a variable in a batch file to this program's version. The file is read whole, and a missing
 * one counts as empty. Matching "set" lines are rewritten, and the result replaces the file
 * atomically. Tokens are found the way strtok finds them.
 */
#include "app/modfile.h"

#include <vector>

#include "common/process_state.h"
#include "common/text_compare.h"
#include "common/win_status.h"
#include "os/files.h"

namespace cw {

namespace {

// A batch file is small; anything near this size is not one.
constexpr size_t kMaxModfileSize = 64u << 20;

// The next token as strtok would find it: skip leading separators, stop at the next separator.
std::string_view NextToken(std::string_view& rest, std::string_view separators) {
  // For example, rest "  set X=1" with separators " \t" gives start 2, the token "set" and the
  // rest "X=1".
  size_t start = rest.find_first_not_of(separators);
  if (start == std::string_view::npos) {
    rest = {};
    return {};
  }
  rest.remove_prefix(start);
  size_t end = rest.find_first_of(separators);
  std::string_view token = rest.substr(0, end);
  // strtok consumes the one separator that ended the token.
  rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
  return token;
}

bool SetsVariable(std::string_view line, std::string_view variable) {
  std::string_view rest = line;
  // "SET path=1" matches the variable "PATH", and so does "set PATH = 1", because '=' and blanks
  // both end the name.
  if (!EqualsNoCase(NextToken(rest, " \t"), "set")) return false;
  std::string_view name = NextToken(rest, " \t=");
  return !name.empty() && EqualsNoCase(name, variable);
}

}  // namespace

std::string RewriteModfileText(std::string_view content, std::string_view variable,
                               std::string_view version) {
  std::string replacement = "Set " + std::string(variable) + "=" + std::string(version);
  std::vector<std::string_view> lines;
  // A final '\n' adds no empty line: "a\n" yields only "a", and empty content yields no lines at
  // all.
  while (!content.empty()) {
    size_t end = content.find('\n');
    std::string_view line = content.substr(0, end);
    content = end == std::string_view::npos ? std::string_view{} : content.substr(end + 1);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
  }
  std::string out;
  bool replaced = false;
  for (std::string_view line : lines) {
    if (SetsVariable(line, variable)) {
      out += replacement;
      replaced = true;
    } else {
      out += line;
    }
    out += "\r\n";
  }
  // With no matching line, the Set line goes first; empty content gives only that one line.
  if (!replaced) out.insert(0, replacement + "\r\n");
  return out;
}

uint32_t RunModfile(const std::string& variable, const std::string& path) {
  std::string content;
  uint32_t result = os::ReadWholeFile(path, content, kMaxModfileSize);
  // A missing file is not an error: it is created holding just the Set line.
  if (result == status::kFileNotFound) {
    content.clear();
  } else if (result != status::kSuccess) {
    return result;
  }
  return os::ReplaceFileAtomically(path, RewriteModfileText(content, variable, kProgramVersion));
}

}  // namespace cw
