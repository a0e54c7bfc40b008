/*
 * Drives a service through stop, start and reload and waits for the outcome, with every manager
 * call and clock read going through a ServicePort so tests can script both. The public calls
 * connect first, then hand off to the private Connected steps. Those steps query the state, issue
 * the request, and poll through WaitFor until the wanted state, the deadline or the process stop
 * event. Reload reuses StopConnected and StartConnected on the same connection when the service
 * cannot take a parameter change. SystemServicePort supplies one process-wide SystemPort over the
 * operating system's manager and the steady clock.
 */
#include "host/service_control.h"

#include <algorithm>
#include <chrono>
#include <memory>

#include "common/process_state.h"
#include "common/win_status.h"
#include "os/timers.h"

namespace cw {

namespace {

using namespace os::service_state;
using namespace service_limits;

// Status codes produced here, alongside the ones passed through unchanged from the port.
constexpr uint32_t kServiceCannotAcceptControl = 1061;
constexpr uint32_t kServiceNotActive = 1062;
constexpr uint32_t kServiceRequestTimeout = 1053;
constexpr uint32_t kInvalidServiceControl = 1052;

class SystemPort final : public ServicePort {
 public:
  uint32_t Connect(const std::string& machine) override {
    // Each Connect builds a new manager, so nothing carries over from a machine chosen earlier;
    // the other methods use whatever manager the last Connect left.
    manager_ = std::make_unique<os::ServiceManager>();
    return manager_->Connect(machine);
  }
  uint32_t Query(const std::string& service, os::ServiceStatus& out) override {
    return manager_->Query(service, out);
  }
  uint32_t StopWithReason(const std::string& service, uint32_t reason,
                          const std::string& comment) override {
    return manager_->StopWithReason(service, reason, comment);
  }
  uint32_t Stop(const std::string& service) override { return manager_->Stop(service); }
  uint32_t Start(const std::string& service) override { return manager_->Start(service); }
  uint32_t Reload(const std::string& service) override { return manager_->Reload(service); }
  uint32_t Control(const std::string& service, uint32_t code) override {
    return manager_->Control(service, code);
  }
  void SleepMs(uint32_t ms) override { os::SleepMs(ms); }
  uint64_t NowMs() override {
    // A steady clock, so WaitFor's deadlines do not move when the wall clock is changed.
    auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
  }

 private:
  std::unique_ptr<os::ServiceManager> manager_ = std::make_unique<os::ServiceManager>();
};

}  // namespace

ServicePort& SystemServicePort() {
  // One instance shared by every CServiceControl built with the default port.
  static SystemPort port;
  return port;
}

const char* ServiceStateName(uint32_t state) {
  switch (state) {
    case kStopped: return "stopped";
    case kStartPending: return "starting";
    case kStopPending: return "stopping";
    case kRunning: return "running";
    case kContinuePending: return "continuing";
    case kPausePending: return "pausing";
    case kPaused: return "paused";
    default: return "unknown";
  }
}

uint32_t CServiceControl::WaitFor(const std::string& service, uint32_t wanted, uint32_t limitMs,
                                  uint32_t& state) {
  // The deadline is fixed once before the loop: NowMs 5000 and limitMs 10000 give 15000, so at
  // kPollMs 100 there are about a hundred queries.
  const uint64_t until = port_.NowMs() + limitMs;
  for (;;) {
    os::ServiceStatus status;
    uint32_t st = port_.Query(service, status);
    if (st != 0) return st;
    state = status.state;
    // Running out of time or a process stop returns 0, not a timeout; callers tell success from
    // failure by comparing state with wanted.
    if (state == wanted || port_.NowMs() >= until || ProcessStopEvent().IsSet()) return 0;
    port_.SleepMs(kPollMs);
  }
}

uint32_t CServiceControl::QueryState(const std::string& machine, const std::string& service,
                                     uint32_t& state) {
  state = 0;
  uint32_t st = port_.Connect(machine);
  os::ServiceStatus status;
  if (st == 0) st = port_.Query(service, status);
  if (st == 0) state = status.state;
  return st;
}

uint32_t CServiceControl::StopConnected(const std::string& service, uint32_t reason,
                                        const std::string& comment) {
  os::ServiceStatus status;
  uint32_t st = port_.Query(service, status);
  if (st != 0) return st;
  if (status.state == kStopped) return 0;
  // The 1 here only means no reason was given and is never returned: it sends the next line to a
  // plain Stop, which is also the fallback when the stop with a reason fails.
  st = reason != 0 ? port_.StopWithReason(service, reason, comment) : 1;
  if (st != 0) st = port_.Stop(service);
  if (st == status::kAccessDenied || st == kInvalidServiceControl) {
    // Some services take a stop only once told to prepare for it.
    port_.Control(service, kPrepareStopControl);
    // The pause lets the service act on the prepare control first; that control's own status is
    // ignored, and only this second stop's status counts.
    port_.SleepMs(kAfterPrepareStopMs);
    st = port_.Stop(service);
  }
  // Stopped between the query and the stop: what was asked for has happened.
  if (st == kServiceNotActive) st = 0;
  if (st != 0) return st;
  uint32_t state = 0;
  st = WaitFor(service, kStopped, waitLimitMs, state);
  if (st != 0) return st;
  // WaitFor returned 0 even on timeout, so any state other than stopped here means the limit ran
  // out.
  return state == kStopped ? 0 : kServiceRequestTimeout;
}

uint32_t CServiceControl::Stop(const std::string& machine, const std::string& service,
                               uint32_t reason, const std::string& comment) {
  uint32_t st = port_.Connect(machine);
  return st != 0 ? st : StopConnected(service, reason, comment);
}

uint32_t CServiceControl::StartConnected(const std::string& service) {
  os::ServiceStatus status;
  uint32_t st = port_.Query(service, status);
  if (st != 0) return st;
  if (status.state == kRunning) return 0;
  st = port_.Start(service);
  // A start that races another start counts as done, the same as finding the service running at
  // the query.
  if (st == status::kServiceAlreadyRunning) st = 0;
  if (st != 0) return st;
  // The hint read once the start is under way is the one the service gave for it.
  os::ServiceStatus starting;
  st = port_.Query(service, starting);
  if (st != 0) return st;
  // A limit of 10000 with a hint of 30000 gives 30000, a hint of 300000 is capped at 120000, and a
  // hint of 0 keeps 10000.
  uint32_t limit = std::min(std::max(waitLimitMs, starting.waitHintMs), kLongestWaitMs);
  uint32_t state = starting.state;
  if (state != kRunning) st = WaitFor(service, kRunning, limit, state);
  if (st != 0) return st;
  if (state == kRunning) return 0;
  // Still pending after the wait means time ran out; any other state, such as stopped after a
  // failed start, is reported as not active.
  return state == kStartPending ? kServiceRequestTimeout : kServiceNotActive;
}

uint32_t CServiceControl::Start(const std::string& machine, const std::string& service) {
  uint32_t st = port_.Connect(machine);
  return st != 0 ? st : StartConnected(service);
}

uint32_t CServiceControl::Reload(const std::string& machine, const std::string& service) {
  uint32_t st = port_.Connect(machine);
  os::ServiceStatus status;
  if (st == 0) st = port_.Query(service, status);
  if (st != 0) return st;
  // Stopped and pending states are refused before anything is sent, so a reload never starts a
  // service that was not running.
  if (status.state == kStopped) return kServiceNotActive;
  if (status.state != kRunning) return kServiceCannotAcceptControl;
  if (status.acceptsParamChange) return port_.Reload(service);
  // Reason 0 makes StopConnected skip the stop with a reason and send a plain stop.
  st = StopConnected(service, 0, std::string());
  return st != 0 ? st : StartConnected(service);
}

}  // namespace cw
