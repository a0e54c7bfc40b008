#pragma once
// The checks on one whole HTTP/1.0 response before its body is used.
#include <cstdint>
#include <string>
#include <string_view>

namespace cw {

// A response (headers and body together) stays below this size.
inline constexpr size_t kMaxHttpResponse = 65535;

struct HttpReply {
  uint32_t status = 0;  // the code of the status line; 500 when it has no space
  std::string body;     // after the first blank line, cut at the first NUL
};

// 0 when the response begins with "HTTP/", has a header end and status 200; 12153 otherwise
// (`out.status` tells which code came); 10054 when a Content-Length promises more body than
// arrived. A body longer than its Content-Length is cut to it.
uint32_t ParseHttpResponse(std::string_view response, HttpReply& out);

}  // namespace cw
