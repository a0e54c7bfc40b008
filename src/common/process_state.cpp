#include "common/process_state.h"

#include <ctime>
#include <mutex>

#include "os/process.h"
#include "os/random_id.h"

namespace cw {

ProcessState& Process() {
  static ProcessState state;
  return state;
}

StopEvent& ProcessStopEvent() {
  static StopEvent event;
  return event;
}

uint32_t RequestIdSeed() {
  static std::once_flag once;
  std::call_once(once, [] {
    // From the system's random source: a seed made of the time and the process's ids would let
    // anyone who knows roughly when the program started guess the ids of its requests.
    os::Uuid random;
    if (os::CreateRandomUuid(random)) {
      Process().requestIdSeed = static_cast<uint32_t>(random[0]) | static_cast<uint32_t>(random[1]) << 8 |
                                static_cast<uint32_t>(random[2]) << 16 | static_cast<uint32_t>(random[3]) << 24;
      return;
    }
    uint32_t seconds = static_cast<uint32_t>(std::time(nullptr));
    Process().requestIdSeed = seconds + os::TickCountMs() + os::ThreadId() + os::ProcessId() + os::WeakRandom32();
  });
  return Process().requestIdSeed;
}

}  // namespace cw
