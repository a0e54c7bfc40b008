#include "os/files.h"

#include <windows.h>

#include <algorithm>

namespace os {

namespace {

HANDLE AsHandle(intptr_t h) { return reinterpret_cast<HANDLE>(h); }

std::string DirectoryPart(const std::string& pattern) {
  size_t cut = pattern.find_last_of("\\/");
  return cut == std::string::npos ? std::string() : pattern.substr(0, cut + 1);
}

}  // namespace

InputFile::~InputFile() { Close(); }

void InputFile::Close() {
  if (handle_ != -1) CloseHandle(AsHandle(handle_));
  handle_ = -1;
}

uint32_t InputFile::Open(const std::string& path, bool sequential) {
  Close();
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL | (sequential ? FILE_FLAG_SEQUENTIAL_SCAN : 0), nullptr);
  if (h == INVALID_HANDLE_VALUE) return GetLastError();
  handle_ = reinterpret_cast<intptr_t>(h);
  return 0;
}

uint32_t InputFile::Read(void* buffer, size_t size, size_t& got) {
  got = 0;
  DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
  DWORD read = 0;
  if (!ReadFile(AsHandle(handle_), buffer, chunk, &read, nullptr)) return GetLastError();
  got = read;
  return 0;
}

uint32_t ReplaceFileAtomically(const std::string& path, const std::string& data) {
  std::string temp = path + ".tmp-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount());
  HANDLE h = CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return GetLastError();
  uint32_t status = 0;
  size_t done = 0;
  while (status == 0 && done < data.size()) {
    size_t left = data.size() - done;
    DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
    DWORD written = 0;
    if (!WriteFile(h, data.data() + done, chunk, &written, nullptr)) status = GetLastError();
    done += written;
  }
  if (status == 0 && !FlushFileBuffers(h)) status = GetLastError();
  CloseHandle(h);
  if (status == 0 && !MoveFileExA(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    status = GetLastError();
  }
  if (status != 0) DeleteFileA(temp.c_str());
  return status;
}

uint32_t FindFiles(const std::string& pattern, std::vector<FoundFile>& out) {
  out.clear();
  WIN32_FIND_DATAA data{};
  HANDLE find = FindFirstFileA(pattern.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    return (error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES) ? 0 : error;
  }
  std::string directory = DirectoryPart(pattern);
  do {
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    out.push_back({directory + data.cFileName, data.cFileName});
  } while (FindNextFileA(find, &data));
  FindClose(find);
  std::sort(out.begin(), out.end(), [](const FoundFile& a, const FoundFile& b) { return a.path < b.path; });
  return 0;
}

}  // namespace os
