/*
 * Runs the PTP listener. It opens IPv4 and IPv6 sockets on the event (319) and general (320) ports
 * plus an IPv4 loopback socket, joins the PTP multicast groups, and loops receiving datagrams into
 * capture records. Each record may be shared with other listeners and is then passed to the state
 * machine for output. RunPtpListener runs create, set options, bind, join, register and run in
 * that order, each only after the last succeeded, and every path then reaches the stop steps and
 * the summary. The break hook reaches the registration through breakRegistration, so Ctrl-C still
 * takes this process out of the counter.
 */
#include "ptp/ptp_listener.h"

#include <array>
#include <atomic>
#include <vector>

#include "clock/system_clock.h"
#include "common/coloured_text.h"
#include "common/local_only.h"
#include "common/output_sink.h"
#include "common/print.h"
#include "common/process_state.h"
#include "common/time_stamp.h"
#include "common/win_status.h"
#include "cw2/targets.h"
#include "os/clock.h"
#include "os/console.h"
#include "os/elevation.h"
#include "os/multicast_interfaces.h"
#include "os/process.h"
#include "ptp/ptp_forwarding.h"
#include "ptp/ptp_listener_state.h"

namespace cw {

namespace {

// Run wakes at least this often even without traffic, so a key press or the stop event is seen
// within about a second.
constexpr uint32_t kWaitMs = 1000;
constexpr uint32_t kAccessDenied = 10013;  // WSAEACCES
constexpr uint32_t kAddressInUse = 10048;  // WSAEADDRINUSE
// Returned for a datagram longer than the 2048-byte receive buffer; Run counts it and goes on.
constexpr uint32_t kMessageTooLong = 10040;
// Output buffer size used while -showDupes runs; kStopBuffer replaces it at stop.
constexpr size_t kDupesBuffer = 8132;
constexpr size_t kStopBuffer = 512;

const char* const kIPv6Groups[] = {"FF05::181", "FF02::6B"};
const char* const kIPv4Groups[] = {"224.0.1.129", "224.0.0.107"};

// The registration the break hook takes out again when the user breaks the run.
std::atomic<PtpForwardingRegistration*> breakRegistration{nullptr};

// Runs from the break hook, so it does only what Unregister allows there: no unmapping and no
// printing.
void UnregisterOnBreak() {
  if (PtpForwardingRegistration* r = breakRegistration.load()) r->Unregister();
}

os::SocketAddress Group(const char* text) { return ResolveAddress(text); }

os::SocketAddress AnyAddress(uint16_t family, uint16_t port) {
  os::SocketAddress a;
  a.setFamily(family);
  a.setPort(port);
  return a;
}

os::SocketAddress ShareDestination() {
  const uint8_t broadcast[4] = {127, 255, 255, 255};
  return os::SocketAddress::IPv4(broadcast, 321);
}

// The current time converted to local time and split into fields, handed to each state step.
SystemTime LocalNow() {
  uint64_t local = 0;
  LocalFileTime(SystemClock().Now(), local);
  SystemTime t;
  FileTimeToSystemTime(local, t);
  return t;
}

// Sockets of a family the network lacks stay closed, and later steps skip closed sockets.
struct ListenerSockets {
  os::Socket ipv4Event, ipv4General, ipv6Event, ipv6General, loopback;
  std::vector<uint32_t> ipv4Interfaces, ipv6Interfaces;
  // Set when at least one interface joined both IPv4 groups on both IPv4 sockets; LeaveIPv4Groups
  // does nothing without it.
  bool ipv4Joined = false;
};

// Keeps the first failure of a sequence of steps that all run.
struct FirstError {
  uint32_t status = 0;
  void Note(uint32_t s) {
    if (!status) status = s;
  }
};

// Every socket of an available family is attempted even after one fails, and the first failure is
// returned. The loopback socket is IPv4, so it exists only when IPv4 is available.
uint32_t CreateSockets(const NetAvailability& net, ListenerSockets& s) {
  FirstError error;
  if (net.ipv4) {
    os::ListMulticastInterfaces(os::kFamilyIPv4, s.ipv4Interfaces);
    Print("IPv4 mcast interfaces: %zu\n", s.ipv4Interfaces.size());
    for (os::Socket* socket : {&s.loopback, &s.ipv4Event, &s.ipv4General}) {
      error.Note(os::Socket::Create(os::kFamilyIPv4, false, *socket));
    }
  }
  if (net.ipv6) {
    os::ListMulticastInterfaces(os::kFamilyIPv6, s.ipv6Interfaces);
    Print("IPv6 mcast interfaces: %zu\n", s.ipv6Interfaces.size());
    for (os::Socket* socket : {&s.ipv6Event, &s.ipv6General}) {
      error.Note(os::Socket::Create(os::kFamilyIPv6, false, *socket));
    }
  }
  return error.status;
}

// Option results are not checked, and only sockets that opened are touched.
void SetOptions(ListenerSockets& s) {
  for (os::Socket* socket : {&s.ipv4Event, &s.ipv6Event, &s.ipv4General, &s.ipv6General}) {
    if (!socket->IsOpen()) continue;
    socket->EnablePacketInfo();
    socket->EnableSocketTimestamps(true);  // failures only cost precision
  }
  // Linux would deliver IPv4 datagrams, broadcasts included, to the IPv6 sockets too.
  for (os::Socket* socket : {&s.ipv6Event, &s.ipv6General}) {
    if (socket->IsOpen()) socket->SetIPv6Only(true);
  }
  if (s.loopback.IsOpen()) s.loopback.SetBroadcast(true);
  for (os::Socket* socket : {&s.ipv4Event, &s.ipv6Event, &s.ipv4General, &s.ipv6General, &s.loopback}) {
    if (!socket->IsOpen()) continue;
    // The suite's PTP programs share the ports; see the README on unicast PTP and -ptpTest.
    socket->SetReuseAddress(true);
    socket->DisableConnectionResetReports();
  }
}

// Stops at the first failed bind and returns its status, leaving the later sockets unbound;
// RunPtpListener then skips joining and the run.
uint32_t BindAll(ListenerSockets& s) {
  struct Binding {
    os::Socket* socket;
    os::SocketAddress at;
  };
  const Binding bindings[] = {
      {&s.ipv4Event, AnyAddress(os::kFamilyIPv4, kPtpEventPort)},
      {&s.ipv6Event, AnyAddress(os::kFamilyIPv6, kPtpEventPort)},
      {&s.ipv4General, AnyAddress(os::kFamilyIPv4, kPtpGeneralPort)},
      {&s.ipv6General, AnyAddress(os::kFamilyIPv6, kPtpGeneralPort)},
      {&s.loopback, os::LoopbackShareBindAddress()},
  };
  for (const Binding& b : bindings) {
    if (!b.socket->IsOpen()) continue;
    if (uint32_t status = b.socket->Bind(b.at)) return status;
  }
  return 0;
}

// Tries every group on every listed interface for both sockets of each family and returns the
// first failure. Only the IPv4 joins are tracked, in ipv4Joined.
uint32_t JoinGroups(ListenerSockets& s) {
  FirstError error;
  for (uint32_t index : s.ipv6Interfaces) {
    for (const char* group : kIPv6Groups) {
      for (os::Socket* socket : {&s.ipv6Event, &s.ipv6General}) error.Note(socket->JoinGroup(Group(group), index));
    }
  }
  for (uint32_t index : s.ipv4Interfaces) {
    bool all = true;
    for (const char* group : kIPv4Groups) {
      for (os::Socket* socket : {&s.ipv4Event, &s.ipv4General}) {
        const uint32_t status = socket->JoinGroup(Group(group), index);
        error.Note(status);
        all = all && status == 0;
      }
    }
    // One interface with all four joins succeeding is enough to mark IPv4 as joined.
    if (all) s.ipv4Joined = true;
  }
  return error.status;
}

// Once any interface joined fully, leaves every IPv4 group on every listed interface, including
// ones whose joins failed; results are not checked.
void LeaveIPv4Groups(ListenerSockets& s) {
  if (!s.ipv4Joined) return;
  for (uint32_t index : s.ipv4Interfaces) {
    for (const char* group : kIPv4Groups) {
      for (os::Socket* socket : {&s.ipv4Event, &s.ipv4General}) socket->LeaveGroup(Group(group), index);
    }
  }
}

// A bind refused for want of rights: Linux's ports below 1024 need root (or
// CAP_NET_BIND_SERVICE), which the user can fix; elsewhere the port is taken.
uint32_t BindFailure(uint32_t status) {
  // The Linux socket seam already turns a refused low port into 1314.
  if (status == status::kPrivilegeNotHeld) {
    Print("Run cwcheck as root, for example with sudo.\n");
    return status;
  }
  if (status != kAccessDenied) return status;
  if (os::CheckAdministrator() == os::AdminSituation::NotRoot) {
    Print("Run cwcheck as root, for example with sudo.\n");
    return status::kPrivilegeNotHeld;
  }
  return kAddressInUse;
}

// Owns the receive loop, the state machine and the forwarding registration; the sockets are
// borrowed from RunPtpListener.
class Listener {
 public:
  Listener(PtpListenerMode mode, ListenerSockets& sockets) : mode_(mode), sockets_(sockets), state_(mode) {}

  uint32_t Run() {
    // Holds a whole record, the most AcceptForwardedRecord accepts.
    std::vector<uint8_t> loopbackBuffer(kPtpRecordSize);
    // The indexes of ready match this array: 0 to 3 are the PTP sockets, 4 is the loopback socket.
    os::Socket* waitOrder[] = {&sockets_.ipv4Event, &sockets_.ipv6Event, &sockets_.ipv4General,
                               &sockets_.ipv6General, &sockets_.loopback};
    std::vector<bool> ready;
    for (;;) {
      if (os::KeyPressed() || ProcessStopEvent().IsSet()) return 0;
      if (uint32_t status = os::WaitReadable(waitOrder, kWaitMs, ready)) return status;
      const uint64_t now = SystemClock().Now();
      // Taken in this order: the loopback channel, then IPv4 and IPv6, event before general.
      if (ready[4]) {
        if (!TakeForwarded(loopbackBuffer, now)) continue;  // the rest after the next wait
      }
      // Each entry pairs a waitOrder index with that socket's local port. The order is IPv4 event,
      // IPv4 general, IPv6 event, then IPv6 general, which differs from waitOrder's layout.
      const std::pair<size_t, uint16_t> ptpOrder[] = {
          {0, kPtpEventPort}, {2, kPtpGeneralPort}, {1, kPtpEventPort}, {3, kPtpGeneralPort}};
      for (const auto& [at, port] : ptpOrder) {
        if (!ready[at]) continue;
        PtpCaptureRecord record;
        const uint32_t status = ReceivePtpDatagram(*waitOrder[at], port, record);
        if (status == kMessageTooLong) {
          state_.CountOverLong();  // one over-long datagram from anywhere must not stop the run
          continue;
        }
        // Any receive failure other than an over-long datagram ends the run with its status.
        if (status) return status;
        Handle(record);
      }
    }
  }

  // When registration fails, no break hook is set and Count stays 0, so Handle never shares.
  void Register() {
    if (registration_.Register() != 0) return;  // unregistered: never shares
    // The pointer is stored before the hook is set, so the hook never runs without a registration
    // to find.
    breakRegistration.store(&registration_);
    os::SetBreakHook(&UnregisterOnBreak);
  }

  // Close unregisters before the hook is cleared, so a break during stop at most calls Unregister
  // again, which then does nothing.
  void Unregister() {
    registration_.Close();
    os::ClearBreakHook();
    breakRegistration.store(nullptr);
  }

  const PtpListenerState& state() const { return state_; }

 private:
  // Returns false when the receive fails or the record is refused. The buffer is cleared first so
  // no bytes of an earlier record remain.
  bool TakeForwarded(std::vector<uint8_t>& buffer, uint64_t now) {
    std::fill(buffer.begin(), buffer.end(), uint8_t{0});
    size_t received = 0;
    uint32_t fromLength = 0;
    os::SocketAddress from;
    if (sockets_.loopback.ReceiveFrom(buffer.data(), buffer.size(), received, from, fromLength) != 0) return false;
    PtpCaptureRecord record;
    if (AcceptForwardedRecord(std::span<const uint8_t>(buffer.data(), received), from, os::ProcessId(), record) !=
        ForwardVerdict::kAccepted) {
      return false;
    }
    // The sender's receive time is replaced by the time this process's wait returned.
    record.setReceiveTime(now);
    Handle(record);
    return true;
  }

  void Handle(const PtpCaptureRecord& record) {
    // Records taken from the loopback channel are marked forwarded, so they are never shared a
    // second time.
    if (ShouldForwardPtp(record, sockets_.loopback.IsOpen(), registration_.Count())) {
      const std::vector<uint8_t> bytes = ForwardedRecordBytes(record);
      size_t sent = 0;
      // The send result is not checked; this listener's own output goes on either way.
      sockets_.loopback.SendTo(bytes.data(), bytes.size(), ShareDestination(), sent);
    }
    Output().Emit(state_.Step(record, LocalNow()));
    // -showDupes promises 8K chunks: only the other modes show each line at once.
    if (mode_ != PtpListenerMode::kShowDupes) Output().Flush();
  }

  PtpListenerMode mode_;
  ListenerSockets& sockets_;
  PtpListenerState state_;
  PtpForwardingRegistration registration_;
};

}  // namespace

// Reads the counter just before the clock, so PtpReceiveTime can move the clock reading back to a
// counter stamp. The record is then filled from only the bytes received.
uint32_t ReceivePtpDatagram(os::Socket& socket, uint16_t localPort, PtpCaptureRecord& record) {
  std::array<uint8_t, kPtpMessageCapacity> buffer{};
  os::ReceivedDatagram datagram;
  const uint32_t status = socket.ReceiveMessage(buffer.data(), buffer.size(), datagram);
  if (status) return status;
  const uint64_t counter = os::CounterNow();
  const uint64_t now = SystemClock().Now();
  PtpArrival arrival;
  arrival.datagram = datagram;
  arrival.localPort = localPort;
  arrival.processId = os::ProcessId();
  arrival.receiveTime = PtpReceiveTime(now, counter, datagram.stamp, SystemClock().CounterFrequency(),
                                       SystemClock().CallCost());
  FillPtpCapture(arrival, std::span<const uint8_t>(buffer.data(), datagram.received), record);
  return 0;
}

// -showSequence wins when choosing the mode, but both flags together are refused below, after the
// heading prints.
uint32_t RunPtpListener(const PtpListenerSettings& settings) {
  const PtpListenerMode mode = settings.showSequence ? PtpListenerMode::kShowSequence
                               : settings.showDupes  ? PtpListenerMode::kShowDupes
                                                     : PtpListenerMode::kDefault;
  PrintColoured(os::kColourHeading, "PTP Test (duplicate packets %s)\n\n", PtpDuplicatesWord(mode));
  FlushOutput();
  if (uint32_t status = RefuseRemoteTarget(settings.targetName)) return status;
  if (settings.showDupes) {
    if (settings.showSequence) {
      Print("Cannot use -showdupes and -showsequence together\n");
      return status::kInvalidParameter;
    }
    Print("Output buffered in chunks of 8K; colors suppressed\n\n");
    SetOutputBuffer(kDupesBuffer);
  }

  ListenerSockets sockets;
  Listener listener(mode, sockets);
  // result keeps the first failure, and each later stage runs only while it is 0.
  uint32_t result = CreateSockets(CurrentNetAvailability(), sockets);
  if (!result) {
    SetOptions(sockets);
    // BindFailure may print advice and turn an access-denied bind into a privilege or
    // address-in-use status.
    result = BindFailure(BindAll(sockets));
  }
  if (!result) result = JoinGroups(sockets);
  if (!result) {
    Print("\n");
    listener.Register();
    // With noPause, the sockets are set up and torn down straight away, and the summary is shown
    // without waiting for packets.
    if (!settings.noPause) {
      Print("Press any key or Ctrl-C to stop...\n");
      FlushOutput();
      result = listener.Run();
    }
  }

  // Stop: every path comes here, the summary included.
  if (os::KeyPressed()) os::ReadKey();
  // Switches -showDupes output to the smaller stop buffer before the summary.
  if (settings.showDupes) SetOutputBuffer(kStopBuffer);
  listener.Unregister();
  LeaveIPv4Groups(sockets);
  // The sockets are replaced only after the groups are left, since leaving needs them.
  sockets = ListenerSockets{};
  // The summary is emitted on every path, including a failed setup.
  Output().Emit(listener.state().Summary());
  FlushOutput();
  return result;
}

}  // namespace cw
