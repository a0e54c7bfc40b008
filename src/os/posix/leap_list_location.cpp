/*
 * Gives the leap-seconds.list path inside CHRONWELL_LEAP_DIR, or inside the default directory when
 * that variable is unset or empty.
 */
#include "os/leap_list_location.h"

#include <cstdlib>
#include <string>

namespace os {

std::string LeapListPath() {
  const char* dir = std::getenv("CHRONWELL_LEAP_DIR");
  std::string path = (dir && *dir) ? dir : "/var/lib/chronwell";
  if (path.back() != '/') path += '/';
  return path + "leap-seconds.list";
}

}  // namespace os
