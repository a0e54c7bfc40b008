// Windows side of the clock control: SetSystemTimeAdjustment(Precise) and SetSystemTime.
#include "os/clock_control.h"

#include <windows.h>

#include <atomic>

#include "os/console.h"
#include "os/win32/system_entry.h"

namespace os {

namespace {

using SetPreciseFn = BOOL(WINAPI*)(DWORD64, BOOL);

// The state found before this process's first write.
DWORD savedAdjustment = 0;
// Together with savedAdjustment, this is written once, by SaveBeforeFirstWrite. RestoreClockRate
// later hands both back to SetSystemTimeAdjustment.
BOOL savedDisabled = TRUE;
// Never cleared. Every restore therefore returns to the state from before the process's first
// write, even after several writes and restores.
std::atomic<bool> saved{false};
// Set by each successful write and cleared by a successful restore. RestoreClockRate and
// ClockRateChanged read it.
std::atomic<bool> changed{false};

// Handed to SetBreakHook, so a break can put the clock rate back with the values saved here.
void RestoreOnBreak() { RestoreClockRate(); }

// Returns 0 when the state was already saved or has just been saved. If the query fails it returns
// that error, and callers then write nothing. The hook is installed only after the values are
// stored, so it never restores unset values.
uint32_t SaveBeforeFirstWrite() {
  if (saved.load()) return 0;
  DWORD adjustment = 0, increment = 0;
  BOOL disabled = TRUE;
  if (!GetSystemTimeAdjustment(&adjustment, &increment, &disabled)) return GetLastError();
  savedAdjustment = adjustment;
  savedDisabled = disabled;
  saved.store(true);
  SetBreakHook(&RestoreOnBreak);
  return 0;
}

}  // namespace

uint32_t SetTimeAdjustment(uint32_t adjustment, bool disabled) {
  TimeAdjustment now;
  // When the query succeeds and already matches, nothing is saved or written and changed keeps its
  // value.
  if (QueryTimeAdjustment(now) == 0 && now.adjustment == adjustment && now.disabled == disabled) return 0;
  if (uint32_t status = SaveBeforeFirstWrite()) return status;
  if (!SetSystemTimeAdjustment(adjustment, disabled ? TRUE : FALSE)) return GetLastError();
  changed.store(true);
  return 0;
}

// The precise entry is looked up once, at the first call. Where the system lacks it, the result is
// ERROR_PROC_NOT_FOUND. A later restore still goes through the DWORD SetSystemTimeAdjustment with
// the saved values.
uint32_t SetTimeAdjustmentPrecise(uint64_t adjustment, bool disabled) {
  static const SetPreciseFn entry =
      win32::SystemEntry<SetPreciseFn>("kernel32.dll", "SetSystemTimeAdjustmentPrecise");
  if (!entry) return ERROR_PROC_NOT_FOUND;
  PreciseTimeAdjustment now;
  if (QueryTimeAdjustmentPrecise(now) == 0 && now.adjustment == adjustment && now.disabled == disabled) return 0;
  if (uint32_t status = SaveBeforeFirstWrite()) return status;
  if (!entry(adjustment, disabled ? TRUE : FALSE)) return GetLastError();
  changed.store(true);
  return 0;
}

// Accepts any pair in which both values are nonzero.
bool TimeAdjustmentInRange(uint32_t adjustment, uint32_t increment) { return adjustment != 0 && increment != 0; }

double PreciseAdjustmentStep() { return 0.0; }

uint32_t SetSystemFileTime(uint64_t fileTime) {
  // Splits the 64-bit value into the low and high halves of FILETIME. For example,
  // 0x0000000500000010 gives low 0x10 and high 0x5.
  FILETIME ft{static_cast<DWORD>(fileTime), static_cast<DWORD>(fileTime >> 32)};
  SYSTEMTIME st;
  if (!FileTimeToSystemTime(&ft, &st)) return GetLastError();
  // SetSystemTime takes UTC, matching FileTimeToSystemTime, which does no zone conversion.
  if (!SetSystemTime(&st)) return GetLastError();
  return 0;
}

uint32_t RestoreClockRate() {
  // Without an earlier successful write there is nothing to undo, and the call returns 0.
  if (!changed.load()) return 0;
  if (!SetSystemTimeAdjustment(savedAdjustment, savedDisabled)) return GetLastError();
  changed.store(false);
  return 0;
}

bool ClockRateChanged() { return changed.load(); }

}  // namespace os
