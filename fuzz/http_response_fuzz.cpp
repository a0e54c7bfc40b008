// Any response bytes through the status, header/body split, Content-Length and NUL rules.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "host/http_response.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view response(reinterpret_cast<const char*>(data), size);
  cw::HttpReply reply;
  uint32_t st = cw::ParseHttpResponse(response, reply);
  if (st != 0 && !reply.body.empty()) __builtin_trap();
  if (st == 0) {
    if (reply.status != 200 || reply.body.size() >= size) __builtin_trap();
    if (reply.body.find('\0') != std::string_view::npos) __builtin_trap();
  }
  return 0;
}
