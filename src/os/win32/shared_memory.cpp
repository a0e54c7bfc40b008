// Windows side of the shared-memory sections: file mappings backed by the paging file.
#include "os/shared_memory.h"

#include <windows.h>

#include "os/win32/object_security.h"
#include "os/win32/system_entry.h"

namespace os {

namespace {

// These equal ERROR_INVALID_DATA and ERROR_INVALID_PARAMETER.
constexpr uint32_t kInvalidData = 13;
constexpr uint32_t kInvalidParameter = 87;

DWORD ViewAccess(SectionAccess access) {
  // Every access other than ReadWrite maps read-only.
  return access == SectionAccess::ReadWrite ? FILE_MAP_READ | FILE_MAP_WRITE : FILE_MAP_READ;
}

// NtQuerySection's basic information: the section's size exactly, not rounded to pages.
struct SectionBasicInformation {
  PVOID base;
  ULONG attributes;
  LARGE_INTEGER size;
};
using QuerySectionFn = LONG(NTAPI*)(HANDLE, int, PVOID, SIZE_T, PSIZE_T);

bool SectionSize(HANDLE mapping, uint64_t& size) {
  // The entry is looked up once, on the first call, and a null result leaves every size query
  // failing.
  static const QuerySectionFn query = win32::SystemEntry<QuerySectionFn>("ntdll.dll", "NtQuerySection");
  SectionBasicInformation info{};
  // A negative NTSTATUS means failure. Class 0 is the basic information laid out by
  // SectionBasicInformation.
  if (!query || query(mapping, 0, &info, sizeof info, nullptr) < 0) return false;
  size = static_cast<uint64_t>(info.size.QuadPart);
  return true;
}

// Maps `size` bytes after checking the section holds them: a view past the section's end
// would fault on first touch.
uint32_t MapView(HANDLE mapping, size_t size, SectionAccess access, void*& view) {
  view = nullptr;
  if (size == 0) return kInvalidData;
  uint64_t available = 0;
  // NtQuerySection does not set the last error, so a failed query may leave it 0; kInvalidData
  // then stands in.
  if (!SectionSize(mapping, available)) return GetLastError() ? GetLastError() : kInvalidData;
  // For example, a 4096-byte section asked for 8000 bytes is refused here rather than mapped.
  if (available < size) return kInvalidData;
  void* p = MapViewOfFile(mapping, ViewAccess(access), 0, 0, size);
  if (!p) return GetLastError();
  view = p;
  return 0;
}

}  // namespace

void SharedSection::Close() {
  // The view is unmapped before the handle is closed. native_ == -1 marks "no handle", so calling
  // Close twice is harmless.
  if (view_ != nullptr) UnmapViewOfFile(view_);
  if (native_ != -1) CloseHandle(reinterpret_cast<HANDLE>(native_));
  view_ = nullptr;
  size_ = 0;
  writable_ = false;
  native_ = -1;
}

uint32_t SharedSection::Open(const std::string& name, size_t size, SectionAccess access, SharedSection& out) {
  out.Close();
  if (name.empty() || name.find('\0') != std::string::npos) return kInvalidParameter;
  // SECTION_QUERY is added so MapView can read the section's exact size.
  HANDLE mapping = OpenFileMappingA(ViewAccess(access) | SECTION_QUERY, FALSE, name.c_str());
  if (!mapping) return GetLastError();
  void* view = nullptr;
  // On a mapping failure the handle is closed and out stays closed.
  if (uint32_t status = MapView(mapping, size, access, view)) {
    CloseHandle(mapping);
    return status;
  }
  out.view_ = view;
  out.size_ = size;
  out.writable_ = access == SectionAccess::ReadWrite;
  out.native_ = reinterpret_cast<intptr_t>(mapping);
  return 0;
}

uint32_t SharedSection::Create(const std::string& name, size_t size, SectionAccess viewAccess, SharedSection& out,
                               bool* existed) {
  out.Close();
  if (existed) *existed = false;
  if (name.empty() || name.find('\0') != std::string::npos || size == 0) return kInvalidParameter;
  win32::ObjectSecurity security(win32::ObjectKind::Section);
  if (!security.get()) return security.status();
  const uint64_t size64 = size;
  // The mapping is always read-write; only the view follows viewAccess. The 64-bit size is split
  // into high and low 32-bit halves.
  HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, security.get(), PAGE_READWRITE,
                                      static_cast<DWORD>(size64 >> 32), static_cast<DWORD>(size64), name.c_str());
  if (!mapping) return GetLastError();
  // This must be read right after the create call, before anything else changes the last error. An
  // existing section keeps its own size, and MapView refuses it if it is smaller than size.
  if (existed) *existed = GetLastError() == ERROR_ALREADY_EXISTS;
  void* view = nullptr;
  if (uint32_t status = MapView(mapping, size, viewAccess, view)) {
    CloseHandle(mapping);
    return status;
  }
  out.view_ = view;
  out.size_ = size;
  out.writable_ = viewAccess == SectionAccess::ReadWrite;
  out.native_ = reinterpret_cast<intptr_t>(mapping);
  return 0;
}

// Nothing to remove on this side, so the call always succeeds.
uint32_t SharedSection::Remove(const std::string&) { return 0; }
// Nothing to remove on this side.
void SharedSection::RemoveOwnName() const {}
void SharedSection::KeepSystemPath(const std::string&) {}  // a section goes with its last handle

}  // namespace os
