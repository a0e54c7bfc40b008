#include "cw2/request_id.h"

#include <atomic>
#include <mutex>

#include "common/process_state.h"

namespace cw {
namespace {

std::atomic<uint32_t> stepCounter{214013};
std::atomic<uint32_t> lastId{0};
std::once_flag seeded;

// The process's start-up seed, unless a caller seeded the generator already.
void EnsureSeeded() {
  std::call_once(seeded, [] { lastId.store(RequestIdSeed()); });
}

}  // namespace

void SeedRequestIds(uint32_t seed) {
  std::call_once(seeded, [] {});
  lastId.store(seed);
}

// The step is odd (the OR sets bit 0), so adding it walks through every 32-bit value before it
// repeats; the loop only skips 0 and the unlikely case of landing on the value it started from.
uint32_t NewRequestId() {
  EnsureSeeded();
  uint32_t step = (stepCounter.fetch_add(1) + 1) | 0x269EC3u;
  uint32_t start = lastId.load();
  uint32_t id;
  do {
    id = lastId.fetch_add(step) + step;
  } while (id == start || id == 0);
  return id;
}

}  // namespace cw
