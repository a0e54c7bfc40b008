/*
 * Gives the path of the leap-seconds list. A nonempty CHRONWELL_LEAP_DIR variable chooses the
 * directory; otherwise the system directory is used.
 */
#include "os/leap_list_location.h"

#include <windows.h>

#include <cstdlib>
#include <string>

namespace os {

std::string LeapListPath() {
  std::string path;
  const char* dir = std::getenv("CHRONWELL_LEAP_DIR");
  if (dir && *dir) {
    path = dir;
  } else {
    char buffer[MAX_PATH + 1] = {};
    UINT n = GetSystemDirectoryA(buffer, MAX_PATH);
    // A length over MAX_PATH means the directory did not fit, and path is left empty.
    path.assign(buffer, n <= MAX_PATH ? n : 0);
  }
  // A separator is added unless one ends the path, so "D:\\leap" gives
  // "D:\\leap\\leap-seconds.list".
  if (path.empty() || (path.back() != '\\' && path.back() != '/')) path += '\\';
  return path + "leap-seconds.list";
}

}  // namespace os
