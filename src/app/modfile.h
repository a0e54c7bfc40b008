#pragma once
// The "modfile" mode: sets a variable of a batch file to this program's version, so build
// scripts pick the version up ("Set NAME=5.2.b.20240101").
#include <cstdint>
#include <string>
#include <string_view>

namespace cw {

// The rewritten file: every line whose first token (blank-separated) is "set" and whose second
// token (separated by blanks or '=') is the variable — both case-insensitive — becomes
// "Set <variable>=<version>"; when no line did, that line comes first. Every line ends in CR LF;
// lines keep their full length.
std::string RewriteModfileText(std::string_view content, std::string_view variable,
                               std::string_view version);

// Rewrites the file in place (atomically); a missing file is created. 0 or the failure's status,
// in which case the old file is left whole.
uint32_t RunModfile(const std::string& variable, const std::string& path);

}  // namespace cw
