// The service manager on Linux: systemd's org.freedesktop.systemd1 on the system bus through
// sd-bus. Every method call has a 5 s limit; a stop, start or reload waits (within that limit)
// for the manager's JobRemoved signal of its job, so the state read next is the outcome.
#include "os/service_control.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <systemd/sd-bus.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "os/posix/unique_fd.h"
#include "os/status.h"

namespace os {

namespace {

constexpr uint32_t kNotSupported = 50;
constexpr uint32_t kNoSuchService = 1060;
constexpr uint32_t kInvalidControl = 1052;
constexpr uint32_t kNoManager = 1722;
constexpr uint32_t kNoAnswer = 1053;
constexpr uint32_t kServiceFailed = 1067;
constexpr uint32_t kDependencyFailed = 1068;
// Serves both as the sd-bus method-call timeout and as RunJob's deadline for the job's removal
// signal.
constexpr uint64_t kCallLimitUs = 5'000'000;

constexpr char kDestination[] = "org.freedesktop.systemd1";
constexpr char kManagerPath[] = "/org/freedesktop/systemd1";
constexpr char kManagerInterface[] = "org.freedesktop.systemd1.Manager";
constexpr char kUnitInterface[] = "org.freedesktop.systemd1.Unit";
constexpr char kServiceInterface[] = "org.freedesktop.systemd1.Service";

// The status of a failed sd-bus call: the D-Bus error's name where there is one, else errno.
uint32_t StatusOf(int r, const sd_bus_error* error) {
  if (error && sd_bus_error_is_set(error)) {
    uint32_t known = ServiceStatusFromBusError(error->name);
    if (known != 0) return known;
  }
  switch (-r) {
    case ETIMEDOUT:
      return kNoAnswer;
    case ENOENT:
    case ECONNREFUSED:
    case ECONNRESET:
    case ENOTCONN:
    case EPIPE:
    case ESHUTDOWN:
    case ENXIO:
      return kNoManager;
    default:
      return StatusFromErrno(-r);
  }
}

// Owns one sd_bus_error and frees it when the scope ends; copying is deleted so it is never freed
// twice.
class BusError {
 public:
  BusError() = default;
  ~BusError() { sd_bus_error_free(&error_); }
  BusError(const BusError&) = delete;
  BusError& operator=(const BusError&) = delete;
  sd_bus_error* get() { return &error_; }

 private:
  sd_bus_error error_{};  // SD_BUS_ERROR_NULL, without its C compound literal
};

// Holds the reply reference filled through out() and drops it when the scope ends.
class Message {
 public:
  Message() = default;
  ~Message() { sd_bus_message_unref(m_); }
  Message(const Message&) = delete;
  Message& operator=(const Message&) = delete;
  sd_bus_message** out() { return &m_; }
  sd_bus_message* get() const { return m_; }

 private:
  sd_bus_message* m_ = nullptr;
};

// The monotonic clock keeps RunJob's deadline immune to wall-clock changes.
uint64_t NowUs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1'000'000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

// One datagram to the system log (daemon facility, notice): who stopped which service and why.
// The log may be absent; that does not fail the stop.
void LogStopReason(const std::string& unit, uint32_t reason, const std::string& comment) {
  // An environment variable may name another log socket; an unset or empty value falls back to
  // /dev/log.
  const char* where = std::getenv("CHRONWELL_SYSLOG_SOCKET");
  if (!where || !*where) where = "/dev/log";
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path must fit together with its terminating NUL; if it does not, nothing is logged.
  if (std::strlen(where) >= sizeof address.sun_path) return;
  std::strcpy(address.sun_path, where);
  std::string text;
  // Control characters become spaces, so a comment that contains a newline stays a single log
  // record.
  for (char c : comment) text += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? ' ' : c;
  char line[1024];
  // The syslog priority is facility times eight plus severity: 3 * 8 + 5 = 29.
  constexpr int kDaemonNotice = 3 * 8 + 5;
  int n = std::snprintf(line, sizeof line, "<%d>cwcheck[%d]: Stopping %s, reason 0x%08X: %s",
                        kDaemonNotice, static_cast<int>(getpid()), unit.c_str(), reason, text.c_str());
  if (n <= 0) return;
  const posix::UniqueFd fd(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return;
  // snprintf returns the length it wanted, so an n of 1500 is cut to the 1023 bytes actually in
  // the buffer; MSG_DONTWAIT keeps a full log socket from blocking the stop.
  size_t length = static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1;
  (void)sendto(fd.get(), line, length, MSG_DONTWAIT | MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&address),
               sizeof address);
}

// Jobs the manager reported finished, with their results.
struct JobWatch {
  // Every finished job path is recorded, not only the awaited one, so RunJob tests membership
  // rather than depending on when the signal arrived.
  std::set<std::string> removed;
  std::string wanted;
  std::string result;
};

// The JobRemoved body is the job id, job path, unit name and result; a message that does not read
// as "uoss" is ignored.
int OnJobRemoved(sd_bus_message* m, void* userdata, sd_bus_error*) {
  uint32_t id = 0;
  const char* path = nullptr;
  const char* unit = nullptr;
  const char* result = nullptr;
  if (sd_bus_message_read(m, "uoss", &id, &path, &unit, &result) < 0) return 0;
  auto* watch = static_cast<JobWatch*>(userdata);
  watch->removed.insert(path);
  // The result is kept only for the job RunJob is currently waiting on.
  if (watch->wanted == path) watch->result = result;
  return 0;
}

}  // namespace

// `watch` is registered as the JobRemoved callback's userdata, so it has to outlive jobSlot; Impl
// lives on the heap, which keeps that address stable.
struct ServiceManager::Impl {
  sd_bus* bus = nullptr;
  sd_bus_slot* jobSlot = nullptr;
  JobWatch watch;

  // The match slot is released before the bus, so the callback can no longer run against `watch`
  // once the bus closes.
  ~Impl() {
    sd_bus_slot_unref(jobSlot);
    sd_bus_flush_close_unref(bus);
  }

  // LoadUnit loads the unit if the manager does not have it yet and returns its object path, which
  // the property reads need.
  uint32_t UnitPath(const std::string& service, std::string& path) {
    BusError error;
    Message reply;
    int r = sd_bus_call_method(bus, kDestination, kManagerPath, kManagerInterface, "LoadUnit",
                               error.get(), reply.out(), "s", ServiceUnitName(service).c_str());
    if (r < 0) return StatusOf(r, error.get());
    const char* object = nullptr;
    r = sd_bus_message_read(reply.get(), "o", &object);
    if (r < 0) return StatusOf(r, nullptr);
    path = object;
    return 0;
  }

  uint32_t Text(const std::string& path, const char* interface, const char* name, std::string& out) {
    BusError error;
    char* value = nullptr;
    int r = sd_bus_get_property_string(bus, kDestination, path.c_str(), interface, name,
                                       error.get(), &value);
    if (r < 0) return StatusOf(r, error.get());
    // The string is allocated by sd-bus; it is copied and then freed.
    out = value;
    std::free(value);
    return 0;
  }

  // A manager method that queues a job; returns once the job is gone (or the call limit passed,
  // which the caller's polling of the state then judges).
  uint32_t RunJob(const char* method, const std::string& service) {
    const std::string unit = ServiceUnitName(service);
    BusError error;
    Message reply;
    // The "replace" job mode lets the new job replace a conflicting queued job for the unit.
    int r = sd_bus_call_method(bus, kDestination, kManagerPath, kManagerInterface, method,
                               error.get(), reply.out(), "ss", unit.c_str(), "replace");
    if (r < 0) return StatusOf(r, error.get());
    const char* job = nullptr;
    r = sd_bus_message_read(reply.get(), "o", &job);
    if (r < 0) return StatusOf(r, nullptr);
    // `wanted` is set only after the reply arrives.
    watch.wanted = job;
    watch.result.clear();
    const uint64_t deadline = NowUs() + kCallLimitUs;
    while (!watch.removed.count(watch.wanted)) {
      r = sd_bus_process(bus, nullptr);
      if (r < 0) return StatusOf(r, nullptr);
      // A positive return means a message was handled, so more may be queued; the loop processes
      // again before waiting.
      if (r > 0) continue;
      uint64_t now = NowUs();
      // Reaching the deadline is not an error here; the caller's polling of the state decides the
      // outcome.
      if (now >= deadline) return 0;
      r = sd_bus_wait(bus, deadline - now);
      // An interrupted wait simply loops again.
      if (r < 0 && r != -EINTR) return StatusOf(r, nullptr);
    }
    if (watch.result == "timeout") return kNoAnswer;
    if (watch.result == "failed") return kServiceFailed;
    if (watch.result == "dependency") return kDependencyFailed;
    // Any other job result counts as success.
    return 0;
  }
};

ServiceManager::ServiceManager() : impl_(std::make_unique<Impl>()) {}
ServiceManager::~ServiceManager() = default;

// A nonempty machine name is refused with kNotSupported before any bus is opened.
uint32_t ServiceManager::Connect(const std::string& machine) {
  // Another machine's systemd is not reached from here.
  if (!machine.empty()) return kNotSupported;
  // A fresh Impl closes any bus and subscription from an earlier Connect.
  impl_ = std::make_unique<Impl>();
  int r = sd_bus_open_system(&impl_->bus);
  if (r < 0) return StatusOf(r, nullptr);
  sd_bus_set_method_call_timeout(impl_->bus, kCallLimitUs);
  // The match is installed before Subscribe so that it is already in place when the manager begins
  // sending job signals.
  r = sd_bus_match_signal(impl_->bus, &impl_->jobSlot, kDestination, kManagerPath,
                          kManagerInterface, "JobRemoved", OnJobRemoved, &impl_->watch);
  if (r < 0) return StatusOf(r, nullptr);
  // Without a subscription the manager sends no job signals.
  BusError error;
  r = sd_bus_call_method(impl_->bus, kDestination, kManagerPath, kManagerInterface, "Subscribe",
                         error.get(), nullptr, "");
  if (r < 0) return StatusOf(r, error.get());
  return 0;
}

uint32_t ServiceManager::Query(const std::string& service, ServiceStatus& out) {
  out = ServiceStatus{};
  // Every operation first requires the bus that Connect opened.
  if (!impl_->bus) return kNoManager;
  std::string path, load, active;
  uint32_t st = impl_->UnitPath(service, path);
  if (st == 0) st = impl_->Text(path, kUnitInterface, "LoadState", load);
  if (st != 0) return st;
  // LoadUnit succeeds even for unknown units, so absence shows up only as the LoadState
  // "not-found".
  if (load == "not-found") return kNoSuchService;
  st = impl_->Text(path, kUnitInterface, "ActiveState", active);
  if (st != 0) return st;
  out.state = ServiceStateFromActiveState(active);
  // The two facts below only shape the waiting and the reload; a manager without them is fine.
  BusError error;
  int canReload = 0;
  if (sd_bus_get_property_trivial(impl_->bus, kDestination, path.c_str(), kUnitInterface,
                                  "CanReload", error.get(), 'b', &canReload) >= 0) {
    out.acceptsParamChange = canReload != 0;
  }
  BusError hintError;
  uint64_t timeoutUs = 0;
  if (sd_bus_get_property_trivial(impl_->bus, kDestination, path.c_str(), kServiceInterface,
                                  "TimeoutStartUSec", hintError.get(), 't', &timeoutUs) >= 0) {
    // For example, 90,000,000 µs becomes 90,000 ms; larger values, such as an unlimited timeout,
    // are clamped to UINT32_MAX.
    uint64_t ms = timeoutUs / 1000u;
    out.waitHintMs = ms > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(ms);
  }
  return 0;
}

uint32_t ServiceManager::StopWithReason(const std::string& service, uint32_t reason,
                                        const std::string& comment) {
  if (!impl_->bus) return kNoManager;
  // The reason is logged before the stop is queued, whatever the stop's outcome.
  LogStopReason(ServiceUnitName(service), reason, comment);
  return impl_->RunJob("StopUnit", service);
}

uint32_t ServiceManager::Stop(const std::string& service) {
  if (!impl_->bus) return kNoManager;
  return impl_->RunJob("StopUnit", service);
}

uint32_t ServiceManager::Start(const std::string& service) {
  if (!impl_->bus) return kNoManager;
  return impl_->RunJob("StartUnit", service);
}

uint32_t ServiceManager::Reload(const std::string& service) {
  if (!impl_->bus) return kNoManager;
  // ReloadOrRestartUnit reloads a unit that supports reloading and restarts one that does not.
  return impl_->RunJob("ReloadOrRestartUnit", service);
}

uint32_t ServiceManager::Control(const std::string& service, uint32_t code) {
  if (code == kServiceControlParamChange) return Reload(service);
  // systemd has no service-defined controls.
  return kInvalidControl;
}

}  // namespace os

namespace os {
bool FindsSuiteServicesThroughManager() { return false; }
}  // namespace os
