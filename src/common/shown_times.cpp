/*
 * Keeps a process-wide map from shown date text to its UTC file time, switched on and off by
 * KeepShownTimes; switching off also empties it. RememberShownTime records only while it is on,
 * and a text equal to an earlier one replaces that text's instant.
 */
#include "common/shown_times.h"

#include <atomic>
#include <map>
#include <mutex>

#include "common/print.h"
#include "common/time_stamp.h"

namespace cw {

namespace {

struct Kept {
  std::atomic<bool> on{false};
  std::mutex mutex;
  std::map<std::string, uint64_t, std::less<>> instants;
};

Kept& State() {
  static Kept kept;
  return kept;
}

}  // namespace

void KeepShownTimes(bool keep) {
  Kept& k = State();
  std::lock_guard<std::mutex> lock(k.mutex);
  k.on = keep;
  if (!keep) k.instants.clear();
}

void RememberShownTime(std::string_view shown, uint64_t fileTime) {
  Kept& k = State();
  // The atomic flag is read before locking, so calls made while keeping is off never take the
  // lock.
  if (!k.on) return;
  std::lock_guard<std::mutex> lock(k.mutex);
  k.instants.insert_or_assign(std::string(shown), fileTime);
}

std::optional<uint64_t> ShownTimeInstant(std::string_view shown) {
  Kept& k = State();
  std::lock_guard<std::mutex> lock(k.mutex);
  auto it = k.instants.find(shown);
  if (it == k.instants.end()) return std::nullopt;
  return it->second;
}

std::string IsoUtcText(uint64_t fileTime) {
  SystemTime t;
  FileTimeToSystemTime(fileTime, t);
  return Format("%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", t.year, t.month, t.day, t.hour, t.minute,
                t.second, t.milliseconds);
}

}  // namespace cw
