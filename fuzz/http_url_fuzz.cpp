// Any URL text through the splitter: an accepted URL must yield a request whose first line and
// Host header carry no control characters or spaces beyond the request's own.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/http_url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  cw::HttpUrl url;
  if (cw::SplitUrl(text, url) != 0) return 0;
  if (url.host.empty() || url.shown.size() > cw::kMaxUrlText) __builtin_trap();
  for (char c : url.path + url.hostHeader) {
    if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F) __builtin_trap();
  }
  if (url.host.find('@') != std::string::npos) __builtin_trap();
  const std::string request = cw::HttpRequestText(url);
  if (request.find("\r\n\r\n") != request.size() - 4) __builtin_trap();
  return 0;
}
