/*
 * Reads a whole file through InputFile in 64 KiB chunks, appending each chunk to `out` until a
 * read of zero bytes marks the end.
 */
#include "os/files.h"

namespace os {

// The same on every platform: built on InputFile.
uint32_t ReadWholeFile(const std::string& path, std::string& out, size_t maxBytes) {
  constexpr uint32_t kNotEnoughMemory = 8;
  out.clear();
  InputFile file;
  uint32_t status = file.Open(path, true);
  if (status != 0) return status;
  char buffer[65536];
  for (;;) {
    size_t got = 0;
    status = file.Read(buffer, sizeof buffer, got);
    if (status != 0) {
      out.clear();
      return status;
    }
    if (got == 0) return 0;
    // Checked before appending, so `out` never grows past maxBytes; every failure also leaves
    // `out` empty.
    if (out.size() + got > maxBytes) {
      out.clear();
      return kNotEnoughMemory;
    }
    out.append(buffer, got);
  }
}

}  // namespace os
