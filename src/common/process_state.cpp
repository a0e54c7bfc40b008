#include "common/process_state.h"

#include <ctime>
#include <mutex>

#include "os/process.h"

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
    uint32_t seconds = static_cast<uint32_t>(std::time(nullptr));
    Process().requestIdSeed = seconds + os::TickCountMs() + os::ThreadId() + os::ProcessId();
  });
  return Process().requestIdSeed;
}

}  // namespace cw
