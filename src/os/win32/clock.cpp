// Windows side of the clock facility.
#include "os/clock.h"

#include <windows.h>
#include <mmsystem.h>
#include <winternl.h>

#include "os/win32/system_entry.h"
#include "os/win32/wide_text.h"

namespace os {

namespace {

using PreciseFileTimeFn = VOID(WINAPI*)(LPFILETIME);
using AdjustmentPreciseFn = BOOL(WINAPI*)(PDWORD64, PDWORD64, PBOOL);
using TimerResolutionFn = LONG(NTAPI*)(PULONG, PULONG, PULONG);

// Joins the two halves into one count of 100-ns units since 1601.
uint64_t FromFileTime(const FILETIME& ft) {
  return static_cast<uint64_t>(ft.dwHighDateTime) << 32 | ft.dwLowDateTime;
}

// Looked up once; GetSystemTimePreciseAsFileTime exists from Windows 8 on.
PreciseFileTimeFn PreciseEntry() {
  // Set on the first call; later calls return the same pointer, which callers test for null.
  static const PreciseFileTimeFn entry =
      win32::SystemEntry<PreciseFileTimeFn>("kernel32.dll", "GetSystemTimePreciseAsFileTime");
  return entry;
}

AdjustmentPreciseFn AdjustmentPreciseEntry() {
  static const AdjustmentPreciseFn entry =
      win32::SystemEntry<AdjustmentPreciseFn>("kernel32.dll", "GetSystemTimeAdjustmentPrecise");
  return entry;
}

// Calls the entry without a check; it is reached only through PreciseTimeEntry, which hands it out
// only when the entry exists.
uint64_t PreciseFileTime() {
  FILETIME ft;
  PreciseEntry()(&ft);
  return FromFileTime(ft);
}

}  // namespace

// Callers get nullptr where GetSystemTimePreciseAsFileTime is missing.
PreciseTimeFn PreciseTimeEntry() { return PreciseEntry() ? &PreciseFileTime : nullptr; }

uint64_t SystemFileTime() {
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  return FromFileTime(ft);
}

uint32_t StatedSystemTimeStep() { return 0; }  // the tick is measured

uint64_t CounterNow() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<uint64_t>(now.QuadPart);
}

// countsPerSecond stays 0 on failure.
uint32_t CounterFrequency(uint64_t& countsPerSecond) {
  countsPerSecond = 0;
  LARGE_INTEGER f;
  if (!QueryPerformanceFrequency(&f)) return GetLastError();
  countsPerSecond = static_cast<uint64_t>(f.QuadPart);
  return 0;
}

uint32_t QueryTimeAdjustment(TimeAdjustment& out) {
  DWORD adjustment = 0, increment = 0;
  BOOL disabled = TRUE;
  if (!GetSystemTimeAdjustment(&adjustment, &increment, &disabled)) return GetLastError();
  out.adjustment = adjustment;
  out.increment = increment;
  out.disabled = disabled != FALSE;
  return 0;
}

bool PreciseAdjustmentAvailable() { return AdjustmentPreciseEntry() != nullptr; }

uint32_t QueryTimeAdjustmentPrecise(PreciseTimeAdjustment& out) {
  AdjustmentPreciseFn entry = AdjustmentPreciseEntry();
  // Returns ERROR_PROC_NOT_FOUND where the entry is missing; PreciseAdjustmentAvailable tells this
  // in advance.
  if (!entry) return ERROR_PROC_NOT_FOUND;
  DWORD64 adjustment = 0, increment = 0;
  BOOL disabled = TRUE;
  if (!entry(&adjustment, &increment, &disabled)) return GetLastError();
  out.adjustment = adjustment;
  out.increment = increment;
  out.disabled = disabled != FALSE;
  return 0;
}

uint32_t QueryTimerResolutions(TimerResolutions& out) {
  out = TimerResolutions{};
  static const TimerResolutionFn entry = win32::SystemEntry<TimerResolutionFn>("ntdll.dll", "NtQueryTimerResolution");
  if (!entry) return ERROR_PROC_NOT_FOUND;
  ULONG maximum = 0, minimum = 0, current = 0;
  LONG status = entry(&maximum, &minimum, &current);
  // A negative NTSTATUS means failure and is turned into a Win32 code like the other statuses.
  if (status < 0) return RtlNtStatusToDosError(status);
  out.maximum = maximum;
  out.minimum = minimum;
  out.current = current;
  return 0;
}

uint32_t QueryTimerPeriodCaps(uint32_t& minimumMs, uint32_t& maximumMs) {
  TIMECAPS caps{};
  MMRESULT rc = timeGetDevCaps(&caps, sizeof caps);
  // Any other MMRESULT is returned as the status, and minimumMs and maximumMs are left untouched.
  if (rc != MMSYSERR_NOERROR) return rc;
  minimumMs = caps.wPeriodMin;
  maximumMs = caps.wPeriodMax;
  return 0;
}

// Each BeginTimerPeriod needs a later EndTimerPeriod with the same ms. Both return the MMRESULT as
// it comes.
uint32_t BeginTimerPeriod(uint32_t ms) { return timeBeginPeriod(ms); }
uint32_t EndTimerPeriod(uint32_t ms) { return timeEndPeriod(ms); }

bool LocalTimeOffset(int64_t unixSeconds, int32_t& offsetSeconds) {
  offsetSeconds = 0;
  constexpr int64_t kUnixEpochSeconds = 11644473600;  // 1601-01-01 to 1970-01-01
  // FILETIME cannot hold instants before 1601.
  if (unixSeconds < -kUnixEpochSeconds) return false;
  // E.g. unixSeconds 0 gives 11644473600 × 10^7 = 116444736000000000 hns.
  uint64_t hns = static_cast<uint64_t>(unixSeconds + kUnixEpochSeconds) * 10000000u;
  FILETIME utc{static_cast<DWORD>(hns), static_cast<DWORD>(hns >> 32)};
  SYSTEMTIME utcParts, localParts;
  FILETIME local;
  // The zone's rules for that instant's year, daylight saving included.
  if (!FileTimeToSystemTime(&utc, &utcParts) || !SystemTimeToTzSpecificLocalTime(nullptr, &utcParts, &localParts) ||
      !SystemTimeToFileTime(&localParts, &local))
    return false;
  // Local minus UTC; e.g. a zone at UTC+2 gives 72000000000 hns, which is 7200 seconds.
  int64_t diff = static_cast<int64_t>(FromFileTime(local)) - static_cast<int64_t>(hns);
  offsetSeconds = static_cast<int32_t>(diff / 10000000);
  return true;
}

std::string LocalZoneName() {
  TIME_ZONE_INFORMATION zone{};
  const DWORD period = GetTimeZoneInformation(&zone);
  if (period == TIME_ZONE_ID_INVALID) return "unknown";
  // The daylight name is used only while daylight time is in effect; the standard name otherwise,
  // TIME_ZONE_ID_UNKNOWN included.
  const WCHAR* wide = period == TIME_ZONE_ID_DAYLIGHT ? zone.DaylightName : zone.StandardName;
  // wcsnlen stops at the 32-character array's end even when it has no terminator.
  std::string name = win32::ToUtf8(std::wstring_view(wide, wcsnlen(wide, 32)));
  // Cut to 31 bytes without splitting a character.
  if (name.size() > 31) {
    // The loop steps back over continuation bytes (10xxxxxx) so the cut lands on a lead byte; e.g.
    // a two-byte character at bytes 30–31 is dropped whole.
    size_t cut = 31;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
  }
  // An empty name, also one emptied by the cut, reads as "unknown".
  return name.empty() ? "unknown" : name;
}

}  // namespace os
