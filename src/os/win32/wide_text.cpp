/*
 * Converts between UTF-8 and UTF-16 with the usual two calls: one to ask for the output length,
 * then one into a buffer of exactly that size. ToWide rejects invalid input and reports it; ToUtf8
 * reports every failure as an empty string.
 */
#include "os/win32/wide_text.h"

#include <windows.h>

#include <climits>

namespace os::win32 {

bool ToWide(std::string_view utf8, std::wstring& out) {
  out.clear();
  if (utf8.empty()) return true;
  // The conversion calls take an int length, so longer input is refused rather than truncated.
  if (utf8.size() > INT_MAX) return false;
  const int inLen = static_cast<int>(utf8.size());
  int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), inLen, nullptr, 0);
  if (n <= 0) return false;
  out.resize(static_cast<size_t>(n));
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), inLen, out.data(), n) == n;
}

std::string ToUtf8(std::wstring_view wide) {
  // Empty input and input too long for an int both give an empty string, the same result as a
  // failed conversion.
  if (wide.empty() || wide.size() > INT_MAX) return {};
  const int inLen = static_cast<int>(wide.size());
  int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), inLen, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), inLen, out.data(), n, nullptr, nullptr);
  return out;
}

}  // namespace os::win32
