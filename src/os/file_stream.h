#pragma once
// A small named block of data that travels with a file: an alternate data stream on Windows
// ("file:NAME"), the extended attribute "user.NAME" on Linux. It is set on a TempFile before the
// commit, so the file never appears under its final name without it, and the rename carries it.
// Statuses: 0, 50 when the file system keeps no such data (Linux ENOTSUP), else the system's.
#include <cstdint>
#include <span>
#include <string>

#include "os/files.h"

namespace os {

// Replaces the stream's whole contents with `data`. The file must be a named TempFile.
uint32_t WriteFileStream(TempFile& file, const std::string& name, std::span<const uint8_t> data);

}  // namespace os
