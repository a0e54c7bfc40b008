// Linux side of named sections: POSIX shared memory.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "os/named_event.h"
#include "os/posix/shm_trust.h"
#include "os/posix/unique_fd.h"
#include "os/shared_memory.h"
#include "os/status.h"

namespace os {

namespace {

using posix::UniqueFd;

constexpr uint32_t kInvalidData = 13;
constexpr mode_t kSectionMode = 0600;  // its own user and the administrator, as for events

// `settle`: the section was just created by someone else, who may not have sized it yet.
uint32_t MapView(int fd, size_t size, SectionAccess access, void*& view, bool settle = false) {
  view = nullptr;
  struct stat st {};
  for (int attempt = 0;; ++attempt) {
    if (fstat(fd, &st) != 0) return StatusFromErrno(errno);
    if (!settle || st.st_size != 0 || attempt == 100) break;
    usleep(1000);
  }
  // Touching a page beyond the object's end would raise SIGBUS: refuse the view instead.
  if (size == 0 || st.st_size < 0 || static_cast<uint64_t>(st.st_size) < size) return kInvalidData;
  int prot = access == SectionAccess::ReadWrite ? PROT_READ | PROT_WRITE : PROT_READ;
  void* p = mmap(nullptr, size, prot, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) return StatusFromErrno(errno);
  view = p;
  return 0;
}

}  // namespace

void SharedSection::Close() {
  if (view_ != nullptr) munmap(view_, size_);
  view_ = nullptr;
  size_ = 0;
  writable_ = false;
  native_ = -1;
  systemPath_[0] = 0;
}

void SharedSection::RemoveOwnName() const {
  if (systemPath_[0]) unlink(systemPath_);
}

uint32_t SharedSection::Open(const std::string& name, size_t size, SectionAccess access,
                             SharedSection& out) {
  out.Close();
  const std::string path = SharedObjectName(name);
  int flags = (access == SectionAccess::ReadWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOFOLLOW;
  UniqueFd fd(shm_open(path.c_str(), flags, 0));
  if (fd.get() < 0) return StatusFromErrno(errno);
  // Reading the time service's section is fine; writing into one that others control is not.
  if (access == SectionAccess::ReadWrite) {
    if (uint32_t status = CheckSharedObjectOwner(fd.get())) return status;
  }
  void* view = nullptr;
  if (uint32_t status = MapView(fd.get(), size, access, view)) return status;
  out.view_ = view;
  out.size_ = size;
  out.writable_ = access == SectionAccess::ReadWrite;
  out.KeepSystemPath(path);
  return 0;
}

uint32_t SharedSection::Create(const std::string& name, size_t size, SectionAccess viewAccess,
                               SharedSection& out, bool* existed) {
  out.Close();
  if (existed) *existed = false;
  const std::string path = SharedObjectName(name);
  int fdNum = shm_open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, kSectionMode);
  bool created = fdNum >= 0;
  if (!created && errno == EEXIST) fdNum = shm_open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0);
  if (!created && fdNum < 0 && (errno == EACCES || errno == EPERM) &&
      viewAccess == SectionAccess::ReadOnly)
    fdNum = shm_open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW, 0);  // someone else's, readable
  UniqueFd fd(fdNum);
  if (fd.get() < 0) return StatusFromErrno(errno);
  if (!created && viewAccess == SectionAccess::ReadWrite) {
    if (uint32_t status = CheckSharedObjectOwner(fd.get())) return status;
  }
  if (created) {
    fchmod(fd.get(), kSectionMode);  // exact mode, whatever the umask
    if (ftruncate(fd.get(), static_cast<off_t>(size)) != 0) {
      uint32_t status = StatusFromErrno(errno);
      shm_unlink(path.c_str());
      return status;
    }
  }
  void* view = nullptr;
  if (uint32_t status = MapView(fd.get(), size, viewAccess, view, !created)) return status;
  out.view_ = view;
  out.size_ = size;
  out.writable_ = viewAccess == SectionAccess::ReadWrite;
  out.KeepSystemPath(path);
  if (existed) *existed = !created;
  return 0;
}

void SharedSection::KeepSystemPath(const std::string& objectName) {
  // POSIX shared memory objects are the files of /dev/shm on Linux.
  const std::string file = "/dev/shm" + objectName;
  systemPath_[0] = 0;
  if (file.size() < sizeof systemPath_) std::memcpy(systemPath_, file.c_str(), file.size() + 1);
}

uint32_t SharedSection::Remove(const std::string& name) {
  const std::string path = SharedObjectName(name);
  if (shm_unlink(path.c_str()) != 0) return StatusFromErrno(errno);
  return 0;
}

}  // namespace os
