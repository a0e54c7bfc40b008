/*
 * Judges an already open shared object with one fstat: it may be written only if it is a regular
 * object owned by this effective user or root, with no group or other write bit.
 */
#include "os/posix/shm_trust.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "os/status.h"

namespace os {

uint32_t CheckSharedObjectOwner(int fd) {
  constexpr uint32_t kAccessDenied = 5;
  struct stat st {};
  if (fstat(fd, &st) != 0) return StatusFromErrno(errno);
  if (!S_ISREG(st.st_mode)) return kAccessDenied;
  if (st.st_uid != geteuid() && st.st_uid != 0) return kAccessDenied;
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return kAccessDenied;
  return 0;
}

}  // namespace os
