/*
 * Gives the small helpers for reading host files: paths placed under the CHRONWELL_HOST_ROOT
 * variable, reads stopped at a byte cap, and splitting text into lines and words. The split
 * results are string_views into the caller's text, so that text must outlive them.
 */
#include "os/posix/host_files.h"

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "os/posix/unique_fd.h"

namespace os::posix {

std::string HostPath(std::string_view relative) {
  const char* root = std::getenv("CHRONWELL_HOST_ROOT");
  // An unset or empty variable means "/".
  std::string path = (root != nullptr && *root != '\0') ? root : "/";
  if (path.back() != '/') path += '/';
  while (!relative.empty() && relative.front() == '/') relative.remove_prefix(1);
  path.append(relative);
  return path;
}

bool ReadCapped(const std::string& path, size_t cap, std::string& out) {
  out.clear();
  // O_NONBLOCK keeps open from waiting for a writer when the path is a FIFO.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) return false;
  out.resize(cap);
  size_t have = 0;
  bool ok = true;
  while (have < cap) {
    ssize_t got = ::read(fd.get(), out.data() + have, cap - have);
    if (got == 0) break;
    // A read error returns false, with out holding the bytes read before it.
    if (got < 0) {
      ok = false;
      break;
    }
    have += static_cast<size_t>(got);
  }
  out.resize(have);
  return ok;
}

std::string ReadFirstLine(const std::string& path) {
  std::string text;
  if (!ReadCapped(path, 4096, text)) return {};
  size_t end = text.find('\n');
  if (end != std::string::npos) text.resize(end);
  // Trailing NULs go too, so a NUL-padded value compares equal to its text.
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                           text.back() == '\0')) {
    text.pop_back();
  }
  return text;
}

std::vector<std::string_view> SplitLines(std::string_view text, size_t maxLine, size_t maxLines) {
  std::vector<std::string_view> lines;
  // A final newline makes no empty last line: "a\n" gives one line, "a\n\nb" three. An overlong
  // line is cut but still counts as a single line.
  while (!text.empty() && lines.size() < maxLines) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line.substr(0, maxLine));
  }
  return lines;
}

std::vector<std::string_view> SplitWords(std::string_view line) {
  std::vector<std::string_view> words;
  size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    size_t start = at;
    while (at < line.size() && line[at] != ' ' && line[at] != '\t') ++at;
    if (at > start) words.push_back(line.substr(start, at - start));
  }
  return words;
}

}  // namespace os::posix
