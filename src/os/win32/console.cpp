// The console on Windows: text attributes on the output handle, the pause at exit for a console
// that was created for this process, and keys through the console input handle (or bytes of a
// non-console standard input, as on Linux).
#include "os/console.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace os {

namespace {

struct ConsoleState {
  std::once_flag started;
  HANDLE out = INVALID_HANDLE_VALUE;
  HANDLE in = INVALID_HANDLE_VALUE;
  CONSOLE_SCREEN_BUFFER_INFO start{};
  bool haveStart = false;  // standard output is a console screen buffer
  WORD base = 0;           // the start attribute without its foreground colour
  bool pauseAtExit = false;
  bool inConsole = false;  // standard input is a console input buffer
  bool inEof = false;
  int pending = -1;        // a byte read by KeyPressed from a non-console input
};

ConsoleState& State() {
  static ConsoleState state;
  return state;
}

// Keys that never count alone: they only change what another key means.
bool IsModifierOnly(WORD vk) {
  switch (vk) {
    case VK_SHIFT: case VK_CONTROL: case VK_MENU: case VK_CAPITAL: case VK_NUMLOCK:
    case VK_SCROLL: case VK_LWIN: case VK_RWIN: case VK_APPS:
    case VK_LSHIFT: case VK_RSHIFT: case VK_LCONTROL: case VK_RCONTROL: case VK_LMENU: case VK_RMENU:
      return true;
    default:
      return false;
  }
}

bool IsKeyStroke(const INPUT_RECORD& r) {
  return r.EventType == KEY_EVENT && r.Event.KeyEvent.bKeyDown &&
         !IsModifierOnly(r.Event.KeyEvent.wVirtualKeyCode);
}

int KeyValue(const INPUT_RECORD& r) {
  return static_cast<unsigned char>(r.Event.KeyEvent.uChar.AsciiChar);  // 0 for keys without a character
}

// One byte of a non-console input; -1 at its end or on failure.
int ReadInputByte(HANDLE in) {
  unsigned char c = 0;
  DWORD got = 0;
  if (!ReadFile(in, &c, 1, &got, nullptr) || got != 1) return -1;
  return c;
}

void ExitHook() {
  ConsoleState& s = State();
  if (s.pauseAtExit) {
    SetTextColour(kColourNormal);
    std::fputs("\nPress any key to close...", stdout);
    std::fflush(stdout);
    ReadKey();
  }
  std::fflush(stdout);
  if (s.haveStart) SetConsoleTextAttribute(s.out, s.start.wAttributes);
}

}  // namespace

void ConsoleStart() {
  ConsoleState& s = State();
  std::call_once(s.started, [&s] {
    s.out = GetStdHandle(STD_OUTPUT_HANDLE);
    s.in = GetStdHandle(STD_INPUT_HANDLE);
    s.haveStart = s.out != INVALID_HANDLE_VALUE && s.out != nullptr &&
                  GetConsoleScreenBufferInfo(s.out, &s.start);
    s.base = static_cast<WORD>(s.haveStart ? s.start.wAttributes & ~0x0F : 0);
    // A console opened for this process alone has its cursor still in the top-left corner; a
    // console shared with a command prompt has the prompt's lines above it.
    s.pauseAtExit = s.haveStart && s.start.dwCursorPosition.X == 0 && s.start.dwCursorPosition.Y == 0;
    DWORD mode = 0;
    s.inConsole = s.in != INVALID_HANDLE_VALUE && s.in != nullptr && GetConsoleMode(s.in, &mode);
    std::atexit(ExitHook);
  });
}

void SetTextColour(uint16_t value) {
  ConsoleStart();
  ConsoleState& s = State();
  if (!s.haveStart) return;  // no console: nothing depends on colours
  std::fflush(stdout);       // text already written keeps the colour it was written in
  SetConsoleTextAttribute(s.out, static_cast<WORD>(s.base | (value & 0x0F)));
}

void WriteDiagnostic(const char* text, size_t length, uint16_t colour) {
  if (colour != kColourNormal) SetTextColour(colour);
  std::fwrite(text, 1, length, stdout);
  if (colour != kColourNormal) SetTextColour(kColourNormal);
}

bool DiagnosticsApart() { return false; }

void SettleConsoleKind(bool nanoServer) {
  ConsoleStart();
  ConsoleState& s = State();
  if (!s.pauseAtExit) return;
  if (nanoServer) {
    s.pauseAtExit = false;
    return;
  }
  if (s.out == INVALID_HANDLE_VALUE || s.out == nullptr) return;
  SetLastError(0);
  DWORD type = GetFileType(s.out);
  if (type == FILE_TYPE_CHAR) {
    DWORD mode = 0;
    if (!GetConsoleMode(s.out, &mode) && GetLastError() == ERROR_INVALID_HANDLE) s.pauseAtExit = false;
  } else if (type != FILE_TYPE_UNKNOWN || GetLastError() == 0) {
    s.pauseAtExit = false;  // a file or a pipe: nobody watches a window
  }
}

void ClearPauseAtExit() {
  ConsoleStart();
  State().pauseAtExit = false;
}

bool PauseAtExit() {
  ConsoleStart();
  return State().pauseAtExit;
}

uint32_t OutputCodePage() { return GetConsoleOutputCP(); }
bool SetOutputCodePage(uint32_t codePage) { return SetConsoleOutputCP(codePage) != 0; }

bool KeyPressed() {
  ConsoleStart();
  ConsoleState& s = State();
  if (s.pending >= 0) return true;
  if (s.inEof || s.in == INVALID_HANDLE_VALUE || s.in == nullptr) return false;
  if (s.inConsole) {
    // Mouse, focus and key-up events stay behind key strokes in the queue: drop them.
    for (;;) {
      INPUT_RECORD r;
      DWORD n = 0;
      if (!PeekConsoleInputA(s.in, &r, 1, &n) || n == 0) return false;
      if (IsKeyStroke(r)) return true;
      if (!ReadConsoleInputA(s.in, &r, 1, &n)) return false;
    }
  }
  DWORD type = GetFileType(s.in);
  if (type == FILE_TYPE_PIPE) {
    DWORD available = 0;
    if (PeekNamedPipe(s.in, nullptr, 0, nullptr, &available, nullptr)) {
      if (available == 0) return false;
    } else if (GetLastError() != ERROR_BROKEN_PIPE) {
      return false;
    }
  }
  // A file, or a pipe with data or at its end: one byte is a key; the end never is.
  int c = ReadInputByte(s.in);
  if (c < 0) {
    s.inEof = true;
    return false;
  }
  s.pending = c;
  return true;
}

bool InputEnded() {
  ConsoleStart();
  ConsoleState& s = State();
  return s.pending < 0 && (s.inEof || s.in == INVALID_HANDLE_VALUE || s.in == nullptr);
}

int ReadKey() {
  ConsoleStart();
  ConsoleState& s = State();
  if (s.pending >= 0) {
    int c = s.pending;
    s.pending = -1;
    return c;
  }
  if (s.inEof || s.in == INVALID_HANDLE_VALUE || s.in == nullptr) return -1;
  std::fflush(stdout);
  if (s.inConsole) {
    for (;;) {
      INPUT_RECORD r;
      DWORD n = 0;
      if (!ReadConsoleInputA(s.in, &r, 1, &n)) return -1;
      if (n == 1 && IsKeyStroke(r)) return KeyValue(r);
    }
  }
  int c = ReadInputByte(s.in);
  if (c < 0) s.inEof = true;
  return c;
}

}  // namespace os
