#pragma once
// Sharing unicast PTP packets between the listeners of one machine: each records itself in a
// small named counter, and while more than one is registered, each sends the unicast packets it
// receives to the others as capture records over the loopback channel.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "os/shared_memory.h"
#include "ptp/ptp_capture.h"

namespace cw {

inline constexpr char kPtpForwardingCounterName[] = "chronwell-sync-status-ptpv2-forwarding";

// A packet is shared when it arrived as unicast, was not itself shared by another listener, this
// listener has its loopback socket, and another listener is registered.
bool ShouldForwardPtp(const PtpCaptureRecord& record, bool loopbackOpen, uint32_t registeredListeners);

// The bytes sent over the channel: header and packet, the flags byte holding only the event-port
// bit plus unicast and forwarded (0x81), the byte after it 0.
std::vector<uint8_t> ForwardedRecordBytes(const PtpCaptureRecord& record);

// This process's place in the counter. Registering creates or opens the section (open to its own
// user and the administrator, never to everyone) and adds 1; unregistering takes 1 away (never
// below 0), and on Linux, where the section outlives its handles, removes its name when the
// count reaches 0. A listener that cannot open the section runs unregistered and never shares.
class PtpForwardingRegistration {
 public:
  explicit PtpForwardingRegistration(std::string name = kPtpForwardingCounterName) : name_(std::move(name)) {}
  ~PtpForwardingRegistration();
  PtpForwardingRegistration(const PtpForwardingRegistration&) = delete;
  PtpForwardingRegistration& operator=(const PtpForwardingRegistration&) = delete;

  uint32_t Register();
  bool registered() const { return registered_.load(); }
  // The number of registered listeners (0 when this one is not registered).
  uint32_t Count() const;
  // Async-signal-safe: exchanges the registered mark, changes the counter and, at 0, removes the
  // name. Nothing is unmapped or printed; a second call does nothing.
  void Unregister();
  // Unregisters, then releases the view (the stop path).
  void Close();

 private:
  std::string name_;
  os::SharedSection section_;
  std::atomic<bool> registered_{false};
};

}  // namespace cw
