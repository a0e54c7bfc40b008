/*
 * Puts a kernel object name in the Global namespace unless it already names Global or Local, and
 * caps its length.
 */
#include "common/object_names.h"

#include "common/text_compare.h"

namespace cw {

std::string KernelObjectName(const std::string& name) {
  constexpr size_t kMaxName = 260;
  std::string full = (StartsWithNoCase(name, "Global\\") || StartsWithNoCase(name, "Local\\"))
                         ? name
                         : "Global\\" + name;
  // The cut comes after the prefix is added, so the prefix counts toward the 260 characters.
  if (full.size() > kMaxName) full.resize(kMaxName);
  return full;
}

}  // namespace cw
