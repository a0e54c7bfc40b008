#pragma once
// Named shared-memory sections (Windows file mappings backed by the paging file).
//
// Names follow the Windows rules: "Global\\name", "Local\\name" or a bare name (give bare names
// to cw::KernelObjectName first). Linux keeps POSIX shared memory ("/dev/shm") named as named
// events are (os::SharedObjectName: without the prefix, CHRONWELL_SHM_PREFIX in front), so tests
// and side-by-side installations can move every object. A Linux section outlives its last handle
// until it is removed: its layout belongs to the time service and has no room for a user count.
//
// Statuses: 0 success; 2 no such section; 5 no access; 13 the section is smaller than the view
// asked for; 87 a name the system cannot hold.
#include <cstddef>
#include <cstdint>
#include <string>

namespace os {

enum class SectionAccess { ReadOnly, ReadWrite };

class SharedSection {
 public:
  SharedSection() = default;
  ~SharedSection();
  SharedSection(SharedSection&& other) noexcept;
  SharedSection& operator=(SharedSection&& other) noexcept;
  SharedSection(const SharedSection&) = delete;
  SharedSection& operator=(const SharedSection&) = delete;

  // OpenFileMapping + MapViewOfFile: maps the first `size` bytes of an existing section.
  static uint32_t Open(const std::string& name, size_t size, SectionAccess access,
                       SharedSection& out);
  // CreateFileMapping + MapViewOfFile: creates the section zero-filled, or opens it when it
  // exists (then `*existed` is set, the ERROR_ALREADY_EXISTS case), and maps `size` bytes with
  // the view access asked for. Sections created here are open to their own user and the
  // administrator, like the named events this program creates.
  static uint32_t Create(const std::string& name, size_t size, SectionAccess viewAccess,
                         SharedSection& out, bool* existed = nullptr);
  // Removes the name so that the next Create starts afresh (Linux: shm_unlink; Windows: the
  // section goes with its last handle, nothing to do).
  static uint32_t Remove(const std::string& name);

  bool IsOpen() const { return view_ != nullptr; }
  size_t size() const { return size_; }
  bool writable() const { return writable_; }
  void Close();

  // Single-copy atomic little-endian reads and writes at byte offsets. A read outside the view
  // yields 0; a write outside the view or to a read-only view does nothing and returns false.
  uint32_t LoadU32(size_t offset) const;
  uint64_t LoadU64(size_t offset) const;
  bool StoreU32(size_t offset, uint32_t value);
  bool StoreU64(size_t offset, uint64_t value);
  // Byte copies of a range, for records copied whole. No atomicity: a reader that may meet a
  // writer compares two copies. False (nothing copied) outside the view or, for CopyIn, on a
  // read-only view.
  bool CopyOut(size_t offset, void* out, size_t width) const;
  bool CopyIn(size_t offset, const void* data, size_t width);

  // Adds `delta` to the u32 at `offset` (4-aligned) in one compare-and-swap loop, so that no
  // concurrent change is lost; a result below 0 is 0, one above 2^32-1 is 2^32-1. `after` gets
  // the value written. Async-signal-safe. False (nothing changed) outside the view, unaligned, or
  // on a read-only view.
  bool AtomicAddClampedU32(size_t offset, int32_t delta, uint32_t* after = nullptr);
  // Removes the section's name as Remove does, from the name kept when it was opened: no
  // allocation, so a break hook may call it. Linux: unlink of the object; Windows: nothing.
  void RemoveOwnName() const;

 private:
  void KeepSystemPath(const std::string& objectName);
  bool Inside(size_t offset, size_t width) const {
    return view_ != nullptr && offset <= size_ && width <= size_ - offset;
  }

  void* view_ = nullptr;
  size_t size_ = 0;
  bool writable_ = false;
  intptr_t native_ = -1;  // the mapping handle where the system keeps one
  char systemPath_[300] = {};  // Linux: the object's file, for RemoveOwnName
};

}  // namespace os
