// A small program for the child-process tests: echoes its arguments, copies its input, exits with
// a chosen status, floods its outputs, or sleeps (with or without a grandchild).
//   child_probe args A B ...   each argument after "args" and a NUL, on standard output
//   child_probe cat            standard input to standard output
//   child_probe exit N         "out" on standard output, "err" on standard error, exit status N
//   child_probe flood N        N bytes on standard output and N on standard error
//   child_probe sleep MS       its process id and a line end, then sleeps
//   child_probe tree MS        starts "sleep MS" as a grandchild that keeps the outputs, ends at once
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>
#else
#include <unistd.h>
#endif

namespace {

std::vector<std::string> Arguments(int argc, char** argv) {
#ifdef _WIN32
  // The arguments exactly as CommandLineToArgvW splits this process's command line, in UTF-8.
  (void)argc;
  (void)argv;
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) {
    int size = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<size_t>(size > 0 ? size - 1 : 0), '\0');
    if (size > 1) WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, text.data(), size, nullptr, nullptr);
    out.push_back(text);
  }
  LocalFree(wide);
  return out;
#else
  return std::vector<std::string>(argv, argv + argc);
#endif
}

unsigned long ProcessId() {
#ifdef _WIN32
  return GetCurrentProcessId();
#else
  return static_cast<unsigned long>(getpid());
#endif
}

int StartGrandchild(const std::string& self, const std::string& ms) {
#ifdef _WIN32
  std::wstring line = L"\"" + std::wstring(self.begin(), self.end()) + L"\" sleep " +
                      std::wstring(ms.begin(), ms.end());
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
    return 3;
  }
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return 0;
#else
  pid_t pid = fork();
  if (pid == 0) {
    execl(self.c_str(), self.c_str(), "sleep", ms.c_str(), static_cast<char*>(nullptr));
    _exit(3);
  }
  return pid > 0 ? 0 : 3;
#endif
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif
  std::vector<std::string> args = Arguments(argc, argv);
  if (args.size() < 2) return 64;
  const std::string& mode = args[1];
  if (mode == "args") {
    for (size_t i = 2; i < args.size(); ++i) fwrite(args[i].c_str(), 1, args[i].size() + 1, stdout);
    return 0;
  }
  if (mode == "cat") {
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, stdin)) > 0) fwrite(buffer, 1, got, stdout);
    return 0;
  }
  if (args.size() < 3) return 64;
  if (mode == "exit") {
    fputs("out", stdout);
    fputs("err", stderr);
    return atoi(args[2].c_str());
  }
  if (mode == "flood") {
    std::string block(4096, 'x');
    for (long left = atol(args[2].c_str()); left > 0; left -= 4096) {
      size_t n = left < 4096 ? static_cast<size_t>(left) : 4096u;
      fwrite(block.data(), 1, n, stdout);
      fwrite(block.data(), 1, n, stderr);
    }
    return 0;
  }
  if (mode == "sleep") {
    printf("%lu\n", ProcessId());
    fflush(stdout);
    std::this_thread::sleep_for(std::chrono::milliseconds(atol(args[2].c_str())));
    return 0;
  }
  if (mode == "tree") return StartGrandchild(argv[0], args[2]);
  return 64;
}
