#pragma once
// CServiceControl: stops, starts, reloads and queries a service and waits for the outcome, over
// an injectable service manager (the system's, or a scripted one in tests). The manager only
// asks; the polling, the limits, the retry with control 133 and the "already running" rule live
// here, the same on both targets.
#include <cstdint>
#include <string>

#include "os/service_control.h"

namespace cw {

// What CServiceControl needs of a service manager and of time.
class ServicePort {
 public:
  virtual ~ServicePort() = default;
  virtual uint32_t Connect(const std::string& machine) = 0;
  virtual uint32_t Query(const std::string& service, os::ServiceStatus& out) = 0;
  virtual uint32_t StopWithReason(const std::string& service, uint32_t reason,
                                  const std::string& comment) = 0;
  virtual uint32_t Stop(const std::string& service) = 0;
  virtual uint32_t Start(const std::string& service) = 0;
  virtual uint32_t Reload(const std::string& service) = 0;
  virtual uint32_t Control(const std::string& service, uint32_t code) = 0;
  virtual void SleepMs(uint32_t ms) = 0;
  virtual uint64_t NowMs() = 0;
};

// The system's service manager and clock (a fresh connection for each CServiceControl call).
ServicePort& SystemServicePort();

namespace service_limits {
inline constexpr uint32_t kWaitLimitMs = 10000;
// A service's own wait hint may lengthen a start's wait, but never beyond this.
inline constexpr uint32_t kLongestWaitMs = 120000;
inline constexpr uint32_t kPollMs = 100;
// The service-defined control sent before a second stop of a service that refused the first.
inline constexpr uint32_t kPrepareStopControl = 133;
inline constexpr uint32_t kAfterPrepareStopMs = 250;
// Planned, application, reconfiguration.
inline constexpr uint32_t kStopReasonReconfigure = 0x40040005;
}  // namespace service_limits

class CServiceControl {
 public:
  explicit CServiceControl(ServicePort& port = SystemServicePort()) : port_(port) {}
  virtual ~CServiceControl() = default;

  // The service's current state (os::service_state).
  uint32_t QueryState(const std::string& machine, const std::string& service, uint32_t& state);
  // 0 when it was already stopped. With a reason, the stop carries it and the comment; refused
  // with 5 or 1052, the service gets control 133 and a second stop 250 ms later. Then waits for
  // "stopped" up to the wait limit, else 1053.
  uint32_t Stop(const std::string& machine, const std::string& service, uint32_t reason,
                const std::string& comment);
  // 0 when it was already running (1056 counts as success too); waits for "running" up to the
  // larger of the wait limit and the service's wait hint (at most 120 s); then a service still
  // starting gives 1053, any other state 1062.
  uint32_t Start(const std::string& machine, const std::string& service);
  // A stopped service gives 1062 (nothing was reloaded), another state than running 1061; a
  // service that takes parameter changes gets that control, any other is stopped and started.
  uint32_t Reload(const std::string& machine, const std::string& service);

  uint32_t waitLimitMs = service_limits::kWaitLimitMs;

 private:
  uint32_t WaitFor(const std::string& service, uint32_t wanted, uint32_t limitMs, uint32_t& state);
  uint32_t StopConnected(const std::string& service, uint32_t reason, const std::string& comment);
  uint32_t StartConnected(const std::string& service);

  ServicePort& port_;
};

// The state's name for messages ("running", "stopped", ...).
const char* ServiceStateName(uint32_t state);

}  // namespace cw
