/*
 * Produces a UUID from the RPC runtime and a cheap non-cryptographic 32-bit number.
 */
#include "os/random_id.h"

#include <windows.h>
#include <rpc.h>

#include <cstring>
#include <random>

namespace os {

bool CreateRandomUuid(Uuid& out) {
  UUID id;
  RPC_STATUS st = UuidCreate(&id);
  // RPC_S_UUID_LOCAL_ONLY is accepted: that UUID is unique only on this computer.
  if (st != RPC_S_OK && st != RPC_S_UUID_LOCAL_ONLY) return false;
  static_assert(sizeof id == sizeof out);
  std::memcpy(out.data(), &id, sizeof id);
  return true;
}

uint32_t WeakRandom32() {
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  uint32_t seed = ft.dwLowDateTime + GetTickCount() + GetCurrentThreadId() + GetCurrentProcessId();
  // The seed sum wraps modulo 2^32; a zero sum is replaced by 1 so the generator starts from a
  // nonzero state.
  std::minstd_rand gen(seed ? seed : 1u);
  return static_cast<uint32_t>(gen()) + GetTickCount();
}

}  // namespace os
