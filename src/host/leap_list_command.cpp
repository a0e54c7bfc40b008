/*
 * Keeps the installed leap-seconds list current and can record its TAI-UTC offset.
 * RunLeapListFetch judges the installed copy first and fetches only when that copy is not valid. A
 * valid fetched list then replaces the file atomically, unless an expired installed copy expires
 * no earlier. Finish prints the summary, and when asked, StoreOffset writes the offset to the
 * registry and calls the reload callback if the offset changed.
 */
#include "host/leap_list_command.h"

#include <cstdint>
#include <optional>
#include <string>

#include "common/print.h"
#include "common/time_stamp.h"
#include "common/win_status.h"
#include "host/host_status.h"
#include "host/http_fetch.h"
#include "host/http_response.h"
#include "host/leap_seconds_list.h"
#include "os/clock.h"
#include "os/files.h"
#include "os/registry.h"

namespace cw {

namespace {

constexpr char kServerPtpKey[] = "Software\\Ashgrove\\Chronwell Server\\Time Sources\\PTPv2 (IEEE 1588)";
constexpr char kClientPtpKey[] = "Software\\Ashgrove\\Chronwell Client\\Time Sources\\PTPv2 (IEEE 1588)";
constexpr char kOffsetValue[] = "TAI-UTC Offset Discovered (seconds)";

struct InstalledCopy {
  LeapListVerdict verdict = LeapListVerdict::Malformed;
  LeapSecondsInfo info;
  bool present = false;
};

// Reads and judges the installed copy, printing why it cannot be used (a missing copy is no
// news). A copy above the response limit could never have come from a fetch: malformed.
InstalledCopy CheckInstalledCopy(const std::string& path, int64_t now) {
  InstalledCopy copy;
  std::string text;
  // kNotEnoughMemory is not reported as an open failure; the copy is then left unparsed and keeps
  // its Malformed verdict.
  uint32_t st = os::ReadWholeFile(path, text, kMaxHttpResponse);
  if (st == status::kFileNotFound) return copy;
  copy.present = true;
  if (st != 0 && st != status::kNotEnoughMemory) {
    Print("Error %u: could not open file %s\n", st, path.c_str());
    return copy;
  }
  if (st == 0) copy.verdict = ParseLeapSecondsList(text, now, copy.info);
  if (copy.verdict != LeapListVerdict::Valid) Print("%s", LeapListMessage(copy.verdict).c_str());
  return copy;
}

uint32_t StoreOffset(const LeapListSettings& settings, uint32_t offset) {
  // Roles 1 to 3 write under the server key; every other role writes under the client key.
  const char* keyPath = settings.roleNumber >= 1 && settings.roleNumber <= 3 ? kServerPtpKey : kClientPtpKey;
  Print("\n");
  uint32_t stored = 0;
  {
    os::RegKey key;
    if (os::RegKey::Open(os::RegRoot::LocalMachine, keyPath, false, key) == 0 &&
        key.ReadDword(kOffsetValue, stored) != 0) {
      stored = 0;
    }
  }
  // A missing key or value counts as 0. Only the low 16 bits are compared, as signed numbers:
  // stored 37 and new 37 print "no change" and skip both the write and the reload.
  auto oldOffset = static_cast<int16_t>(stored & 0xFFFF);
  auto newOffset = static_cast<int16_t>(offset & 0xFFFF);
  if (oldOffset == newOffset) {
    Print("Chronwell II's current TAI-UTC offset is already %hd.\nNo change required.\n", oldOffset);
    return 0;
  }
  os::RegKey key;
  uint32_t st = os::RegKey::Create(os::RegRoot::LocalMachine, keyPath, key);
  if (st == 0) st = key.WriteDword(kOffsetValue, offset);
  if (st != 0) {
    Print("Error %u: could not store the TAI-UTC offset\n", st);
    return st;
  }
  Print("Chronwell II's TAI-UTC offset changed from %hd to %hd.\nRestarting the service to reflect the new offset.\n",
        oldOffset, newOffset);
  // Without a reload callback the new offset stays stored and kNotSupported is returned.
  return settings.reload ? settings.reload() : status::kNotSupported;
}

uint32_t Finish(const LeapListSettings& settings, const LeapSecondsInfo& shown) {
  Print("%s", LeapListSummary(shown).c_str());
  // With role 0 or without `yes`, only the summary is printed.
  if (!settings.yes || settings.roleNumber == 0) return 0;
  return StoreOffset(settings, shown.currentOffset);
}

}  // namespace

uint32_t RunLeapListFetch(const LeapListSettings& settings) {
  int64_t now = UnixSecondsFromFileTime(os::SystemFileTime());
  InstalledCopy installed = CheckInstalledCopy(settings.installedPath, now);
  if (installed.verdict == LeapListVerdict::Valid) {
    Print("Leap-second.list: Already up to date\n");
    return Finish(settings, installed.info);
  }

  std::string body;
  if (uint32_t st = HttpFetch(settings.sourceUrl, settings.fetchBudget, body)) return st;
  LeapSecondsInfo fetched;
  LeapListVerdict verdict = ParseLeapSecondsList(body, now, fetched);
  if (verdict != LeapListVerdict::Valid) {
    Print("%s", LeapListMessage(verdict).c_str());
    return LeapListStatus(verdict);
  }

  // Only an expired installed copy is compared; a missing or malformed one is always replaced by a
  // valid fetch. Example: equal expiry dates keep the installed copy and return kFileExpired.
  if (installed.verdict == LeapListVerdict::Expired && fetched.expiry <= installed.info.expiry) {
    Print("Leap-second.list: Same or newer than fetched\n");
    Print("%s", LeapListSummary(installed.info).c_str());
    return status::kFileExpired;  // what stays installed is out of date
  }
  if (uint32_t st = os::ReplaceFileAtomically(settings.installedPath, body)) {
    Print("Error %u: could not copy temp file to %s\n", st, settings.installedPath.c_str());
    return st;
  }
  Print("Leap-second.list: Updated successfully\n");
  return Finish(settings, fetched);
}

}  // namespace cw
