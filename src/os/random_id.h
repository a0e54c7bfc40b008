#pragma once
// Fresh identifiers. Windows: UuidCreate. Linux: a version-4 UUID from getrandom (or
// /dev/urandom when the system call is missing).
#include <array>
#include <cstdint>

namespace os {

using Uuid = std::array<uint8_t, 16>;  // in the memory order of a Windows GUID

// A fresh random UUID; false when the system's random source failed.
bool CreateRandomUuid(Uuid& out);

// A weak pseudo-random value seeded from the time, the tick count, the thread and the process;
// only for when CreateRandomUuid fails. Never use it where the value must be unpredictable.
uint32_t WeakRandom32();

}  // namespace os
