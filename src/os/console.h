#pragma once
// The console facility: colours, the pause at exit and key polling.
// Windows: text attributes on the output handle, the pause-at-exit rules, key polling through the
// console input handle. Linux: ANSI colours only when standard output is a terminal and NO_COLOR
// is unset; no console is ever created for the process, so the pause at exit never happens; keys
// through termios raw mode on a terminal (restored on every exit path, Ctrl-C included), and when
// standard input is not a terminal a byte read from it counts as a key (end-of-file never does).
#include <cstddef>
#include <cstdint>

namespace os {

// Foreground values of the colour convention; the attribute is the start background | value.
inline constexpr uint16_t kColourHeading = 15;  // bright white
inline constexpr uint16_t kColourNormal = 7;    // normal grey, the state to return to
inline constexpr uint16_t kColourError = 12;    // bright red
inline constexpr uint16_t kColourWarning = 14;  // yellow
inline constexpr uint16_t kColourGood = 10;     // bright green

// Takes the console state at start and registers the exit hook (pause, colour restore).
// Idempotent; the first console call makes it happen if nobody did.
void ConsoleStart();

void SetTextColour(uint16_t value);
// Called by the banner before anything is printed; may clear the pause flag. `nanoServer` is the
// OS fact gathered with the OS description.
void SettleConsoleKind(bool nanoServer);
void ClearPauseAtExit();
bool PauseAtExit();

// Non-blocking: true when a key (or, on a non-terminal input, a byte) is waiting.
bool KeyPressed();
// Blocking single key without echo; -1 at end of input.
int ReadKey();
// True once KeyPressed or ReadKey met the end of a non-terminal input (no key can ever come).
bool InputEnded();

// Break handling: `hook` runs first when the user breaks the program (Ctrl-C, Ctrl-Break, the
// console closing; Linux SIGINT, SIGTERM, SIGHUP and SIGQUIT, whatever standard input is), then
// whatever followed before still follows (the default action ends the process; Windows: the next
// handler). The hook runs in a signal handler (Linux) or another thread (Windows): it must be
// async-signal-safe — no printing, no allocation, no locks. One hook at a time; a signal that
// was ignored when the hook was set stays ignored and runs no hook.
void SetBreakHook(void (*hook)());
void ClearBreakHook();

// The console's output code page. Windows: GetConsoleOutputCP/SetConsoleOutputCP (0 when there
// is no console). Linux: 0, and setting does nothing: bytes pass through to a UTF-8 terminal.
// SetOutputCodePage only calls the system, so a break hook may use it.
uint32_t OutputCodePage();
bool SetOutputCodePage(uint32_t codePage);

// Diagnostics (the final error line, messages about the command line or the run itself) apart
// from the report. Linux: standard error, coloured when standard error is a terminal and NO_COLOR
// is unset, after standard output is flushed so a shared terminal shows both in order. Windows:
// the console output with the report, as before.
void WriteDiagnostic(const char* text, size_t length, uint16_t colour);
// Whether diagnostics leave on a stream of their own (Linux), so standard output can carry a
// machine-readable document alone.
bool DiagnosticsApart();

// The colour decision, kept pure for tests: colours only on a terminal and without NO_COLOR
// (any value, even empty, disables them).
bool ColoursWanted(bool stdoutIsTerminal, const char* noColorValue);

// ANSI sequence for a colour value (the Linux form), "" for unknown values.
const char* AnsiSequence(uint16_t value);

}  // namespace os
