#pragma once
// Shared-memory objects (events, sections) that this program writes must be its own: a name
// under /dev/shm can be taken by any local user first.
#include <cstdint>

namespace os {

// 0 when the open object `fd` is a regular object owned by this process's effective user (or by
// the administrator) that neither its group nor others may write; 5 (access denied) otherwise.
uint32_t CheckSharedObjectOwner(int fd);

// Waits at most this long for the lock of a shared object: a holder that is stuck but alive
// never hangs this program.
inline constexpr uint32_t kSharedLockWaitMs = 2000;

}  // namespace os
