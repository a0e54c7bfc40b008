/*
 * Wraps Windows file handles for reading, writing and replacing files. InputFile and TempFile keep
 * their handle as an intptr_t, with -1 meaning closed. A TempFile is either anonymous in the temp
 * directory, deleted by the system when closed, or named in a chosen directory so that CommitAs
 * can move it over a final path. Discard and the destructor close the handle and delete any named
 * file still held. ReplaceFileAtomically does the same for an in-memory string, and FindFiles
 * lists matching files, sorted by path.
 */
#include "os/files.h"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "os/win32/wide_text.h"

namespace os {

namespace {

HANDLE AsHandle(intptr_t h) { return reinterpret_cast<HANDLE>(h); }

std::string DirectoryPart(const std::string& pattern) {
  // Keeps everything up to and including the last separator. For example, "logs\\*.txt" gives
  // "logs\\", and a bare "*.txt" gives an empty prefix.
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
  // No sharing is granted, so the open fails while another handle writes the file, and others
  // cannot open it while this one is open.
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL | (sequential ? FILE_FLAG_SEQUENTIAL_SCAN : 0), nullptr);
  if (h == INVALID_HANDLE_VALUE) return GetLastError();
  handle_ = reinterpret_cast<intptr_t>(h);
  return 0;
}

uint32_t InputFile::Read(void* buffer, size_t size, size_t& got) {
  got = 0;
  // One call reads at most 0x40000000 bytes, so got can be smaller than size. A got of 0 with
  // status 0 means the end of the file.
  DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
  DWORD read = 0;
  if (!ReadFile(AsHandle(handle_), buffer, chunk, &read, nullptr)) return GetLastError();
  got = read;
  return 0;
}

uint32_t ReplaceFileAtomically(const std::string& path, const std::string& data) {
  // The side file sits next to the target and is named by process id and tick count, for example
  // "a.cfg.tmp-4120-99871". CREATE_NEW fails rather than overwrite a file of that name.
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
  // The data is flushed to disk before the rename, so the target never names a file whose contents
  // were not yet written.
  if (status == 0 && !FlushFileBuffers(h)) status = GetLastError();
  CloseHandle(h);
  if (status == 0 && !MoveFileExA(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    status = GetLastError();
  }
  // Any failure removes the side file and leaves the target untouched.
  if (status != 0) DeleteFileA(temp.c_str());
  return status;
}

std::string PathInDirectory(const std::string& d, const std::string& name) {
  if (d.empty()) return name;
  // A separator is added only when d lacks one. For example, "C:\\d" and "x" give "C:\\d\\x",
  // while "C:/d/" gives "C:/d/x".
  return (d.back() == '\\' || d.back() == '/') ? d + name : d + '\\' + name;
}

uint32_t RemoveFile(const std::string& path) {
  std::wstring wide;
  if (!win32::ToWide(path, wide)) return ERROR_INVALID_NAME;
  if (DeleteFileW(wide.c_str())) return 0;
  DWORD error = GetLastError();
  // A file that is already gone counts as removed.
  if (error == ERROR_FILE_NOT_FOUND) return 0;
  if (error == ERROR_ACCESS_DENIED) {  // a read-only file: clear the attribute and try once more
    DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
        SetFileAttributesW(wide.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY) && DeleteFileW(wide.c_str()))
      return 0;
  }
  // After a failed retry, the result is still the error of the first delete.
  return error;
}

uint32_t CurrentDirectory(std::string& out) {
  out.clear();
  // With no buffer, the call returns the length the buffer must have, terminator included.
  DWORD needed = GetCurrentDirectoryW(0, nullptr);
  if (needed == 0) return GetLastError();
  std::vector<wchar_t> buffer(needed + 1);
  DWORD got = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
  if (got == 0 || got >= buffer.size()) return got == 0 ? GetLastError() : ERROR_INSUFFICIENT_BUFFER;
  out = win32::ToUtf8(std::wstring_view(buffer.data(), got));
  // Trailing separators are dropped except on a root, so "C:\\" stays and "C:\\work\\" becomes
  // "C:\\work".
  if (out.size() > 3 && (out.back() == '\\' || out.back() == '/')) out.pop_back();
  return 0;
}

TempFile::~TempFile() { Discard(); }

void TempFile::Discard() {
  if (handle_ != -1) CloseHandle(AsHandle(handle_));
  // Only a named file is deleted here; an anonymous one vanishes when its delete-on-close handle
  // closes.
  if (!path_.empty()) {
    std::wstring wide;
    if (win32::ToWide(path_, wide)) DeleteFileW(wide.c_str());
  }
  handle_ = -1;
  path_.clear();
  size_ = 0;
}

namespace {

// GetTempFileNameW creates a fresh empty file with a name no one else holds; it is then opened
// (not recreated) so the name stays ours.
uint32_t FreshFile(const std::wstring& directory, DWORD flags, HANDLE& handle, std::wstring& name) {
  wchar_t buffer[MAX_PATH + 1] = {};
  // With 0 as the unique number, the system picks the name and creates the empty file itself.
  if (GetTempFileNameW(directory.c_str(), L"cw", 0, buffer) == 0) return GetLastError();
  name = buffer;
  // DELETE access and FILE_SHARE_DELETE are requested because the delete-on-close flag, used by
  // CreateAnonymous, needs them.
  handle = CreateFileW(buffer, GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                       TRUNCATE_EXISTING, FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    // The file made by GetTempFileNameW is removed again, so a failed open leaves nothing behind.
    DeleteFileW(buffer);
    return error;
  }
  return 0;
}

}  // namespace

uint32_t TempFile::CreateAnonymous() {
  Discard();
  wchar_t directory[MAX_PATH + 1] = {};
  DWORD length = GetTempPathW(MAX_PATH + 1, directory);
  // GetTempPathW returns the length it needs when the buffer is too small, so a length over
  // MAX_PATH means the path did not fit.
  if (length == 0 || length > MAX_PATH) return length == 0 ? GetLastError() : ERROR_BUFFER_OVERFLOW;
  HANDLE h = INVALID_HANDLE_VALUE;
  std::wstring name;
  uint32_t status = FreshFile(directory, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, h, name);
  if (status != 0) return status;
  // path_ stays empty, which later makes CommitAs and WriteFileStream refuse this file.
  handle_ = reinterpret_cast<intptr_t>(h);
  return 0;
}

uint32_t TempFile::CreateIn(const std::string& directory) {
  Discard();
  std::wstring wide;
  // An empty directory means the current one.
  if (!win32::ToWide(directory.empty() ? std::string(".") : directory, wide)) return ERROR_INVALID_NAME;
  HANDLE h = INVALID_HANDLE_VALUE;
  std::wstring name;
  uint32_t status = FreshFile(wide, FILE_FLAG_SEQUENTIAL_SCAN, h, name);
  if (status != 0) return status;
  handle_ = reinterpret_cast<intptr_t>(h);
  path_ = win32::ToUtf8(name);
  return 0;
}

uint32_t TempFile::Write(const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  size_t done = 0;
  // Loops over partial writes and over pieces of at most 0x40000000 bytes; a failure returns
  // without adding to size_.
  while (done < size) {
    size_t left = size - done;
    DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
    DWORD written = 0;
    if (!WriteFile(AsHandle(handle_), p + done, chunk, &written, nullptr)) return GetLastError();
    done += written;
  }
  size_ += size;
  return 0;
}

uint32_t TempFile::Rewind() {
  LARGE_INTEGER zero{};
  // Needed before Read, because the handle's position stays at the end of what Write put there.
  return SetFilePointerEx(AsHandle(handle_), zero, nullptr, FILE_BEGIN) ? 0 : GetLastError();
}

uint32_t TempFile::Read(void* buffer, size_t size, size_t& got) {
  got = 0;
  DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
  DWORD read = 0;
  if (!ReadFile(AsHandle(handle_), buffer, chunk, &read, nullptr)) return GetLastError();
  got = read;
  return 0;
}

uint32_t TempFile::CommitAs(const std::string& finalPath) {
  if (handle_ == -1 || path_.empty()) return ERROR_INVALID_HANDLE;
  std::wstring from, to;
  uint32_t status = 0;
  if (!win32::ToWide(path_, from) || !win32::ToWide(finalPath, to)) status = ERROR_INVALID_NAME;
  if (status == 0 && !FlushFileBuffers(AsHandle(handle_))) status = GetLastError();
  if (status != 0) {
    Discard();
    return status;
  }
  // The handle is closed before the move, because an open handle without sharing would block the
  // rename.
  CloseHandle(AsHandle(handle_));
  handle_ = -1;
  // A read-only file of the final name would refuse the replacement.
  DWORD attributes = GetFileAttributesW(to.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
    SetFileAttributesW(to.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    status = GetLastError();
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
      SetFileAttributesW(to.c_str(), attributes);  // the old file stays as it was
    Discard();
    return status;
  }
  // With path_ empty, the destructor's Discard no longer deletes the committed file.
  path_.clear();
  size_ = 0;
  return 0;
}

uint32_t FindFiles(const std::string& pattern, std::vector<FoundFile>& out) {
  out.clear();
  WIN32_FIND_DATAA data{};
  HANDLE find = FindFirstFileA(pattern.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    // A pattern with no match is not an error: the result is 0 and an empty list.
    return (error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES) ? 0 : error;
  }
  std::string directory = DirectoryPart(pattern);
  do {
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    out.push_back({directory + data.cFileName, data.cFileName});
  } while (FindNextFileA(find, &data));
  FindClose(find);
  // The order is by byte value of the path, so "B.txt" comes before "a.txt".
  std::sort(out.begin(), out.end(), [](const FoundFile& a, const FoundFile& b) { return a.path < b.path; });
  return 0;
}

}  // namespace os
