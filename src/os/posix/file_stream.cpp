#include "os/file_stream.h"

#include <sys/xattr.h>

#include <cerrno>

#include "os/status.h"

namespace os {

uint32_t WriteFileStream(TempFile& file, const std::string& name, std::span<const uint8_t> data) {
  if (!file.isOpen()) return 6;  // invalid handle
  std::string attribute = "user." + name;
  if (fsetxattr(static_cast<int>(file.handle()), attribute.c_str(), data.data(), data.size(), 0) == 0) return 0;
  return StatusFromErrno(errno);  // ENOTSUP (no user attributes here) is 50
}

}  // namespace os
