#pragma once
// Small system files read as outside input (Linux side only): paths under CHRONWELL_HOST_ROOT
// and reads that stop at a cap.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace os::posix {

// `relative` ("var/lib/...") under CHRONWELL_HOST_ROOT, default "/".
std::string HostPath(std::string_view relative);

// Up to `cap` bytes of a file (a longer file is cut there; /proc and /sys files report no size).
// False when it cannot be opened or read.
bool ReadCapped(const std::string& path, size_t cap, std::string& out);

// The first line of a small file without its line end and trailing blanks; empty when missing.
std::string ReadFirstLine(const std::string& path);

// The lines of a text, each cut at `maxLine` characters, at most `maxLines` of them.
std::vector<std::string_view> SplitLines(std::string_view text, size_t maxLine = 4096,
                                         size_t maxLines = 65536);

// Whitespace-separated words of a line.
std::vector<std::string_view> SplitWords(std::string_view line);

}  // namespace os::posix
