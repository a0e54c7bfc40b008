/*
 * Writes a byte buffer into a named stream of an open temporary file. The name is appended to the
 * file's path after a colon, the NTFS syntax for an alternate data stream. The stream is created
 * or truncated, written in one call and cut at the written end.
 */
#include "os/file_stream.h"

#include <windows.h>

#include "os/win32/wide_text.h"

namespace os {

uint32_t WriteFileStream(TempFile& file, const std::string& name, std::span<const uint8_t> data) {
  // An anonymous temporary file keeps no path, so it cannot carry a stream.
  if (!file.isOpen() || file.path().empty()) return ERROR_INVALID_HANDLE;
  std::wstring stream;
  if (!win32::ToWide(file.path() + ":" + name, stream)) return ERROR_INVALID_NAME;
  HANDLE h = CreateFileW(stream.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return GetLastError();
  uint32_t status = 0;
  DWORD written = 0;
  if (!WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &written, nullptr)) status = GetLastError();
  else if (written != data.size()) status = ERROR_WRITE_FAULT;
  if (status == 0 && !SetEndOfFile(h)) status = GetLastError();
  CloseHandle(h);
  return status;
}

}  // namespace os
