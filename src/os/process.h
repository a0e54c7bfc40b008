#pragma once
// Facts about this process and the machine it runs on, and the few process-wide settings the
// start-up makes. Windows: GetCurrentProcessId, GetTickCount, token privileges,
// priority classes, affinity masks, GetSystemInfo, LoadLibraryA. Linux: the POSIX equivalents;
// privileges and the priority class have no counterpart and are left alone (see each function).
#include <cstdint>
#include <string>

namespace os {

uint32_t ProcessId();
uint32_t ThreadId();
// Milliseconds since the system started, wrapping at 2^32 (GetTickCount).
uint32_t TickCountMs();

// Enables one named token privilege ("SeSystemtimePrivilege", ...); 0 on success. Linux has no
// token privileges: the call does nothing and returns 0.
uint32_t EnablePrivilege(const char* name);

// Puts the process into the real-time priority class. Linux: left alone on purpose — real-time
// scheduling of the whole process would let a busy-waiting clock test starve the machine; the
// timing-critical stretches raise their own thread instead.
void RaiseProcessPriority();

// The process's exit code for a status. Linux exit codes are 8 bits wide: the status modulo 256,
// and 255 where that would be 0 so that a failure never exits 0. Windows keeps the full status.
int ExitCodeFromStatus(uint32_t status);

struct ProcessorFacts {
  uint64_t processAffinityMask = 0;
  uint64_t systemAffinityMask = 0;
  uint32_t numberOfProcessors = 0;
  uint32_t pageSize = 0;
};
ProcessorFacts GatherProcessorFacts();

// Loads a shared library by name or path, reads the full path of what was loaded and unloads it
// again (the load-library test). 0 on success; 126 when the file is not found, 193 when it is not
// a loadable library of this machine; `detail` gets the system's own words for a failure.
uint32_t LoadLibraryProbe(const std::string& name, std::string& fullPath, std::string& detail);

}  // namespace os
