/*
 * Checks a complete HTTP response held in memory. StatusCode reads the code from the first line. A
 * header block ending in a blank line must exist. ContentLength reads that header so the body can
 * be checked against it and trimmed.
 */
#include "host/http_response.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/text_compare.h"
#include "common/win_status.h"
#include "host/host_status.h"

namespace cw {

namespace {

constexpr std::string_view kHeaderEnd = "\r\n\r\n";

uint32_t StatusCode(std::string_view response) {
  // The status line ends at the first CRLF. Example: "HTTP/1.0 200 OK" gives 200 and "HTTP/1.0 404
  // Not Found" gives 404.
  std::string_view statusLine = response.substr(0, response.find("\r\n"));
  size_t space = statusLine.find(' ');
  if (space == std::string_view::npos) return 500;
  uint32_t code = 0;
  for (size_t i = space + 1; i < statusLine.size() && statusLine[i] >= '0' && statusLine[i] <= '9'; ++i) {
    // Checked before each further digit, so code stays at or below 999999 and cannot overflow.
    if (code > 99999) return 0;  // no real status; only 200 is accepted anyway
    code = code * 10 + static_cast<uint32_t>(statusLine[i] - '0');
  }
  return code;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The Content-Length header: nothing when absent, false in `ok` when present but unreadable or
// given twice with different values.
std::optional<size_t> ContentLength(std::string_view headers, bool& ok) {
  ok = true;
  std::optional<size_t> length;
  size_t pos = headers.find("\r\n");
  // Starts after the status line. Each pass reads the next line; the last line has no CRLF after
  // it, so npos ends the loop.
  while (pos != std::string_view::npos && pos < headers.size()) {
    pos += 2;
    size_t end = headers.find("\r\n", pos);
    std::string_view line = headers.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    pos = end;
    size_t colon = line.find(':');
    if (colon == std::string_view::npos || !EqualsNoCase(Trim(line.substr(0, colon)), "Content-Length")) continue;
    std::string_view value = Trim(line.substr(colon + 1));
    // At most nine digits, so n stays below one billion.
    if (value.empty() || value.size() > 9) { ok = false; return std::nullopt; }
    size_t n = 0;
    for (char c : value) {
      if (c < '0' || c > '9') { ok = false; return std::nullopt; }
      n = n * 10 + static_cast<size_t>(c - '0');
    }
    // A repeated header with the same value is accepted.
    if (length && *length != n) { ok = false; return std::nullopt; }
    length = n;
  }
  return length;
}

}  // namespace

uint32_t ParseHttpResponse(std::string_view response, HttpReply& out) {
  out = HttpReply{};
  out.status = StatusCode(response);
  size_t headerEnd = response.find(kHeaderEnd);
  if (!StartsWithNoCase(response, "HTTP/") || headerEnd == std::string_view::npos || out.status != 200) {
    return status::kUnexpectedHttpReply;
  }
  std::string_view body = response.substr(headerEnd + kHeaderEnd.size());
  bool lengthOk = true;
  std::optional<size_t> length = ContentLength(response.substr(0, headerEnd), lengthOk);
  if (!lengthOk) return status::kUnexpectedHttpReply;
  // Example: a Content-Length of 10 with 12 body bytes keeps the first 10; with 8 body bytes the
  // response counts as cut short.
  if (length) {
    if (body.size() < *length) return status::kWsaConnReset;  // cut short on the way
    body = body.substr(0, *length);
  }
  out.body = std::string(body.substr(0, body.find('\0')));
  return 0;
}

}  // namespace cw
