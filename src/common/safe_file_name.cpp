/*
 * Turns any text into a single file-name component. It replaces each byte outside a small allowed
 * set, then patches a leading dot and Windows device names.
 */
#include "common/safe_file_name.h"

#include <array>

#include "common/text_compare.h"

namespace cw {

namespace {

bool Allowed(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-';
}

bool IsDeviceName(std::string_view base) {
  static constexpr std::array<std::string_view, 4> kPlain = {"CON", "PRN", "AUX", "NUL"};
  for (std::string_view d : kPlain)
    if (EqualsNoCase(base, d)) return true;
  if (base.size() == 4 && (EqualsNoCase(base.substr(0, 3), "COM") || EqualsNoCase(base.substr(0, 3), "LPT")))
    return base[3] >= '1' && base[3] <= '9';
  return false;
}

}  // namespace

std::string SafeFileName(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 1);
  for (char c : text) out += Allowed(c) ? c : '_';
  if (out.empty()) return "_";
  if (out[0] == '.') out[0] = '_';
  // The base is everything before the first '.', so "nul.txt" becomes "_nul.txt"; with no '.',
  // find gives npos and substr takes the whole name.
  if (IsDeviceName(std::string_view(out).substr(0, out.find('.')))) out.insert(out.begin(), '_');
  return out;
}

}  // namespace cw
