#pragma once
// Ctrl-C: the first one asks the run to stop (the callback sets the process's stop event, and the
// live loops end cleanly, releasing what they hold); a second one ends the process the system's
// way, so a run that does not look at the stop event can still be interrupted.
// Windows: a console control handler for Ctrl-C and Ctrl-Break. Linux: SIGINT.
namespace os {

// Installs the handler once; `onInterrupt` runs in a signal handler (Linux) or a thread of the
// system's (Windows): it must only set an atomic flag.
void CatchInterrupt(void (*onInterrupt)());

}  // namespace os
