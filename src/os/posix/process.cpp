/*
 * Linux versions of the process helpers: process and thread ids, a millisecond tick count,
 * processor facts and a library load probe. The privilege and priority calls do nothing, and
 * EnablePrivilege returns 0.
 */
#include "os/process.h"

#include <dlfcn.h>
#include <link.h>
#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

namespace os {

uint32_t ProcessId() { return static_cast<uint32_t>(getpid()); }

uint32_t ThreadId() { return static_cast<uint32_t>(syscall(SYS_gettid)); }

uint32_t TickCountMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Monotonic time in milliseconds, cut to 32 bits, so the value wraps about every 49.7 days.
  uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms);  // wraps like GetTickCount
}

uint32_t EnablePrivilege(const char*) { return 0; }

void RaiseProcessPriority() {}

int ExitCodeFromStatus(uint32_t status) {
  if (status == 0) return 0;
  // Keeps the low 8 bits. A nonzero status whose low byte is zero, such as 256, becomes 255 so the
  // exit code stays nonzero.
  int code = static_cast<int>(status % 256u);
  return code == 0 ? 255 : code;
}

ProcessorFacts GatherProcessorFacts() {
  ProcessorFacts facts;
  long processors = sysconf(_SC_NPROCESSORS_CONF);
  // Falls back to one processor and 4096-byte pages when sysconf fails.
  facts.numberOfProcessors = processors > 0 ? static_cast<uint32_t>(processors) : 1u;
  long page = sysconf(_SC_PAGESIZE);
  facts.pageSize = page > 0 ? static_cast<uint32_t>(page) : 4096u;
  // The masks cover the first 64 processors, as on Windows within one processor group.
  for (uint32_t cpu = 0; cpu < facts.numberOfProcessors && cpu < 64; ++cpu) {
    facts.systemAffinityMask |= uint64_t{1} << cpu;
  }
  cpu_set_t set;
  CPU_ZERO(&set);
  // Processors above 63 are not recorded; if the affinity query fails, the process mask copies the
  // system mask.
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    for (int cpu = 0; cpu < 64; ++cpu) {
      if (CPU_ISSET(cpu, &set)) facts.processAffinityMask |= uint64_t{1} << cpu;
    }
  } else {
    facts.processAffinityMask = facts.systemAffinityMask;
  }
  return facts;
}

uint32_t LoadLibraryProbe(const std::string& name, std::string& fullPath, std::string& detail) {
  constexpr uint32_t kModuleNotFound = 126;
  constexpr uint32_t kBadImageFormat = 193;
  // Clearing any earlier error makes sure the message read after a failed dlopen belongs to this
  // call.
  dlerror();
  void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    detail = why ? why : "";
    // A message containing "No such file" maps to kModuleNotFound; every other load failure maps
    // to kBadImageFormat.
    return detail.find("No such file") != std::string::npos ? kModuleNotFound : kBadImageFormat;
  }
  link_map* map = nullptr;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name) fullPath = map->l_name;
  // The path is cut to 260 characters, and the handle is closed, so only the path and status leave
  // the function.
  if (fullPath.size() > 260) fullPath.resize(260);
  dlclose(handle);
  return 0;
}

}  // namespace os
