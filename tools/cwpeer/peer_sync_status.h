#pragma once
// cwpeer --sync-status: the time service's status objects on this machine (under
// CHRONWELL_SHM_PREFIX), driven line by line from standard input so tests never sleep.
namespace cwpeer {

// Creates the 32-byte sync-status section and the notify event, then obeys standard input until
// its end; removes the section at the end. Returns the exit code.
int RunSyncStatus();

}  // namespace cwpeer
