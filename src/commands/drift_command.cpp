/*
 * Measures how far a remote time service's clock is from this machine's, once a second, until the
 * process stop event, a key press, an error or a single round with `noPause`. Each round RunDrift
 * sends a Systemtime request through a CW2Transaction, and ReadDriftReply turns the reply into a
 * calendar time and a file-time count. The local side is the transaction's receive stamp, passed
 * through the same calendar form so both times have the same precision. A DriftScheduling object
 * raises priority and shortens the timer period for the whole loop, and gives them back when
 * RunDrift returns.
 */
#include "commands/drift_command.h"

#include <inttypes.h>

#include "clock/clock_test_preamble.h"
#include "clock/clock_test_settings.h"
#include "clock/system_clock.h"
#include "commands/variance_report.h"
#include "common/print.h"
#include "common/process_state.h"
#include "common/time_stamp.h"
#include "common/win_status.h"
#include "cw2/refusal.h"
#include "cw2/transaction.h"
#include "os/clock.h"
#include "os/console.h"
#include "os/scheduling.h"
#include "os/timers.h"

namespace cw {

namespace {

constexpr uint8_t kSystemtimeRequest = 2;
constexpr size_t kReplyCapacity = 64;  // room to tell an oversized reply from a good one

constexpr char kDriftExplanation[] =
    "This test compares the time reported by this machine against the\n"
    "time reported by the remote machine to the limitation of the\n"
    "GetSystemTime() call, which is typically limited to 10-15 ms of\n"
    "resolution. No attempt to compensate for network delay is made, nor\n"
    "are the milliseconds between system interrupts interpolated.\n\n"
    "This test is useful for long-running checks against another machine\n"
    "to determine the relative drift TREND over a period of hours or days,\n"
    "not for measuring the moment-to-moment delta. The test will compare\n"
    "the times once a second until you press any key.\n\n";

// Time-critical scheduling away from processor 0 (where the system's own work lands) while the
// test runs; everything is given back at the end.
class DriftScheduling {
 public:
  // The process affinity is read first so the destructor can restore it. The thread is then pinned
  // to every allowed processor but processor 0: a mask of 0b1011 gives 0b1010. A process allowed
  // only processor 0 (mask 1) gives 0, and the thread affinity is left alone. BeginTimerPeriod(1)
  // requests a 1 ms timer period, and SleepMs(0) gives up the rest of the time slice once after
  // these changes.
  DriftScheduling() {
    uint64_t systemMask = 0;
    os::ProcessAffinity(processMask_, systemMask);
    os::SetProcessPriorityClass(os::PriorityClass::Realtime);
    os::SetCurrentThreadPriority(os::ThreadPriorityFromLevel(os::kThreadPriorityTimeCritical));
    uint64_t away = processMask_ & ~uint64_t{1};
    if (away != 0) os::SetCurrentThreadAffinity(away);
    os::BeginTimerPeriod(1);
    os::SleepMs(0);
  }
  // Undoes the constructor in reverse order. The timer period passed here must match the one given
  // to BeginTimerPeriod. The priorities go back to Normal, not to whatever they were before
  // construction.
  ~DriftScheduling() {
    os::EndTimerPeriod(1);
    if (processMask_ != 0) os::SetCurrentThreadAffinity(processMask_);
    os::SetCurrentThreadPriority(os::ThreadPriorityFromLevel(os::kThreadPriorityNormal));
    os::SetProcessPriorityClass(os::PriorityClass::Normal);
  }
  DriftScheduling(const DriftScheduling&) = delete;
  DriftScheduling& operator=(const DriftScheduling&) = delete;

 private:
  // The process affinity read at construction; while it is 0 the thread affinity is never changed
  // or restored.
  uint64_t processMask_ = 0;
};

// The key is read as well as detected, so it does not stay in the console input for the next
// reader.
bool KeyWasPressed() {
  if (!os::KeyPressed()) return false;
  os::ReadKey();
  return true;
}

}  // namespace

uint32_t ReadDriftReply(std::span<const uint8_t> reply, SystemTime& remote, uint64_t& remoteTime) {
  // A reply of exactly 4 bytes is taken as a refusal; a zero refusal word becomes
  // kInvalidDataType, so a 4-byte reply never succeeds.
  if (reply.size() == 4) {
    uint32_t refusal = RefusalStatus(reply);
    return refusal != 0 ? refusal : status::kInvalidDataType;
  }
  // A reply longer than kSystemtimeReplySize is not rejected here; it goes on to
  // DecodeSystemtimeReply.
  if (reply.size() < kSystemtimeReplySize) return status::kUnexpectedNetError;
  if (!DecodeSystemtimeReply(reply, remote)) return status::kInvalidDataType;
  if (!SystemTimeToFileTime(remote, remoteTime)) return status::kInvalidDataType;
  return status::kSuccess;
}

// Returns the status of the last round: 0 when the loop ends by key, stop event or `noPause` after
// a good reading, or when the stop event is already set and no round runs; otherwise the failing
// exchange's status.
uint32_t RunDrift(const ClockTestSettings& settings) {
  PrintTestTitle("Test Drift\n\n");
  if (settings.target.empty()) {
    Print("You need to specify a machine against which to test. Use cwcheck machine -drift\n");
    return status::kInvalidParameter;
  }
  Print("Testing Drift against %s...\n", settings.target.c_str());
  Print("%s", kDriftExplanation);
  FlushOutput();

  SystemClock().Close();
  // The object lives until RunDrift returns, so the priorities are restored on every exit,
  // including each `break`.
  DriftScheduling scheduling;
  uint32_t result = status::kSuccess;
  while (!ProcessStopEvent().IsSet()) {
    uint8_t reply[kReplyCapacity] = {};
    CW2Transaction exchange(settings.target, settings.tcp, kSystemtimeRequest, reply, sizeof reply);
    result = exchange.Execute(settings.timeoutMs);
    // Nothing came back at all: the time-out of the transport.
    if (result == 0 && exchange.replyLength == 0) result = settings.tcp ? status::kWsaConnReset : status::kWsaTimedOut;
    SystemTime remote;
    uint64_t remoteTime = 0;
    // The span is cut to `replyLength`, so only bytes that arrived are judged; the rest of the
    // zeroed buffer is ignored.
    if (result == 0) result = ReadDriftReply(std::span<const uint8_t>(reply, exchange.replyLength), remote, remoteTime);
    if (result != 0) {
      Print("Could not get time from %s; error %u\n", settings.target.c_str(), result);
      FlushOutput();
      break;
    }
    // This machine's time when the answer arrived, in the precision GetSystemTime shows: what
    // passes between the arrival and a later reading (closing the socket, a busy machine) is
    // no drift.
    SystemTime local;
    uint64_t localTime = 0;
    FileTimeToSystemTime(exchange.receiveTime, local);
    SystemTimeToFileTime(local, localTime);
    // File times count 100 ns units, so dividing by 10000 gives milliseconds. For example, remote
    // 1,000,250,000 and local 1,000,100,000 give 150,000 units, which is 15 ms. The signed
    // subtraction makes a remote clock behind this one negative, and the division truncates toward
    // zero.
    int64_t difference = (static_cast<int64_t>(remoteTime) - static_cast<int64_t>(localTime)) / 10000;
    Print("Remote %02u:%02u:%02u.%03u      Local %02u:%02u:%02u.%03u      Difference %" PRId64 " ms\n", remote.hour,
          remote.minute, remote.second, remote.milliseconds, local.hour, local.minute, local.second,
          local.milliseconds, difference);
    FlushOutput();
    // With `noPause` only one reading is taken.
    if (settings.noPause) break;
    os::SleepMs(1000);
    // The key is checked only after the one-second sleep, so a press is acted on up to a second
    // late; the stop event is checked at the top of the loop.
    if (KeyWasPressed()) break;
  }
  return result;
}

}  // namespace cw
