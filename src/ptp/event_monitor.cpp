/*
 * Shows the time service's status live. After checking the target and loading the status view, it
 * prints role, version, sync status and PTP state once. It then runs passes of up to one second,
 * each waiting on the view's notify event and on the PTP change events that are open, and prints
 * whatever changed. The process-wide array of five events is shared with OpenPtpEvents, which
 * keeps trying to open the missing ones. The loop ends after one pass with noPause, or on a key or
 * the process stop event.
 */
#include "ptp/event_monitor.h"

#include <chrono>
#include <thread>

#include "clock/sync_status_view.h"
#include "common/local_only.h"
#include "common/object_names.h"
#include "common/output_sink.h"
#include "common/process_state.h"
#include "cw2/catalogue.h"
#include "os/console.h"
#include "os/status.h"
#include "ptp/ptp_event_state.h"
#include "ptp/vocabulary.h"

namespace cw {

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kPassMs = 1000;
// A notify event left signalled (created manual-reset here when the service had not) would make
// every wait return at once: passes that found nothing new are kept this far apart.
constexpr auto kQuietPass = std::chrono::milliseconds(100);

// Only the enabled, slave and master events feed the state; an event that is not open counts as
// not set.
uint8_t PtpState(std::array<os::NamedEvent, 5>& events) {
  auto state = [&](size_t i) {
    PtpEventState s;
    s.open = events[i].IsOpen();
    s.set = s.open && events[i].Wait(0) == 0;  // manual-reset: looking does not consume
    return s;
  };
  return PtpStateFromEvents({state(kPtpEnabledEvent), state(kPtpSlaveEvent), state(kPtpMasterEvent)});
}

bool AnyMissing(const std::array<os::NamedEvent, 5>& events) {
  for (const os::NamedEvent& e : events) {
    if (!e.IsOpen()) return true;
  }
  return false;
}

bool StopRequested() { return ProcessStopEvent().IsSet() || os::KeyPressed(); }

// Sleeps until `until`, in short steps so a key or Ctrl-C is not kept waiting.
void SleepUntil(Clock::time_point until) {
  while (Clock::now() < until && !StopRequested()) {
    auto left = until - Clock::now();
    // For example, with 65 ms left it sleeps 20, 20, 20 and then 5 ms, checking for a stop between
    // steps.
    std::this_thread::sleep_for(std::min<Clock::duration>(left, std::chrono::milliseconds(20)));
  }
}

}  // namespace

// With the service running, events are only opened; otherwise they are created with each event's
// own reset mode. A failed open or create leaves the event closed, to be tried on a later call.
void OpenPtpEvents(std::array<os::NamedEvent, 5>& events, bool serviceRunning) {
  for (size_t i = 0; i < events.size(); ++i) {
    if (events[i].IsOpen()) continue;
    const std::string name = KernelObjectName(kServiceStatusEventNames[i]);
    if (serviceRunning) {
      os::NamedEvent::Open(name, events[i]);
    } else {
      bool existed = false;
      os::NamedEvent::Create(name, kPtpEventManualReset[i], events[i], existed);
    }
  }
}

uint32_t RunEventMonitor(const EventMonitorSettings& settings) {
  Output().Heading("Event Monitor");
  Output().Text("\n");
  Output().Flush();
  if (uint32_t refused = RefuseRemoteTarget(settings.target)) return refused;

  uint32_t result = 0;
  SyncStatusView& view = SyncStatus();
  SyncStatusRecord record;
  // The status reported is Open's, or the last OS status when Open worked but Read did not.
  if (uint32_t status = view.Open(); status != 0 || !view.Read(record)) {
    result = status != 0 ? status : os::LastStatus();
    Output().Text("Could not load SDK counters; make sure Chronwell is running.\n");
  } else {
    auto& events = Process().serviceStatusEvents;
    if (AnyMissing(events)) OpenPtpEvents(events, record.running() != 0);
    if (!settings.noPause) Output().Text("Press any key or Ctrl-C to break\n\n");

    uint32_t statusWord = record.status();
    uint8_t ptpState = PtpState(events);
    Output().Printf("Chronwell role:   %s\n", MachineRoleName(record.role()));
    Output().Printf("Chronwell ver:    %s\n", SyncStatusVersionText(record).c_str());
    Output().Printf("Current CW2 status: %s\n", SyncStatusText(&record));
    Output().Printf("Current PTP status: %s\n", PtpPortStateName(ptpState));
    Output().Flush();

    for (;;) {
      const Clock::time_point passStart = Clock::now();
      // The notify event is always first. The offset-change event is only added when the
      // status-change event is open too.
      os::NamedEvent* waitOn[3] = {&view.Notify()};
      size_t count = 1;
      os::NamedEvent& statusChange = events[kPtpStatusChangeEvent];
      os::NamedEvent& offsetChange = events[kPtpOffsetChangeEvent];
      if (statusChange.IsOpen()) {
        waitOn[count++] = &statusChange;
        if (offsetChange.IsOpen()) waitOn[count++] = &offsetChange;
      }
      size_t fired = 0;
      const uint32_t waited = os::WaitAny(waitOn, count, kPassMs, fired);
      bool changed = true;
      // Because positions shift with count, the fired entry is identified by pointer and not by
      // index. For example, with only notify open, count is 1 and fired is 0.
      if (waited == 0 && waitOn[fired] == &offsetChange) {
        Output().Text("Current PTP status: offset change event fired\n");
      } else if (waited == 0 && waitOn[fired] == &statusChange) {
        Output().Text("Current PTP status: status change event fired\n");
      } else if (waited == 0) {
        // A notification alone is not a change: changed becomes true only if the status word or
        // the PTP state differs.
        changed = false;
        view.Read(record);
        if (record.status() != statusWord) {
          statusWord = record.status();
          Output().Printf("Current CW2 status: %s\n", SyncStatusText(&record));
          changed = true;
        }
        if (uint8_t now = PtpState(events); now != ptpState) {
          ptpState = now;
          Output().Printf("Current PTP status: %s\n", PtpPortStateName(ptpState));
          changed = true;
        }
        // Events the service creates after we started are looked for at every notification.
        if (AnyMissing(events)) OpenPtpEvents(events, record.running() != 0);
      } else if (waited != 258) {
        // A failing wait returns at once: sleep out the pass instead of spinning.
        SleepUntil(passStart + std::chrono::milliseconds(kPassMs));
      }
      Output().Flush();
      // With noPause, exactly one pass runs.
      if (settings.noPause || StopRequested()) break;
      // For example, a notification with nothing new at 10 ms into the pass sleeps until 100 ms.
      if (!changed) SleepUntil(passStart + kQuietPass);
    }
    view.Release();
  }
  // A pending key is read so it does not reach the console after the monitor ends.
  if (os::KeyPressed()) os::ReadKey();
  return result;
}

}  // namespace cw
