// Child programs on Windows: CreateProcessW with the vector joined as CommandLineToArgvW reads it,
// the child started suspended inside a job object (killing the job at the deadline takes every
// process it started), one thread per pipe feeding or draining it.
#include "os/child_process.h"

#include <windows.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "os/win32/wide_text.h"

namespace os {

namespace {

// The status for a child that outlives its deadline. It is also the exit code the job is killed
// with.
constexpr uint32_t kTimeout = 1460;

// Owns one HANDLE. The constructor stores INVALID_HANDLE_VALUE as null, so null alone means empty;
// Reset stores any value as given.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  ~Handle() { Close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }
  // Closes the current handle first so an API can write a new one into the slot.
  HANDLE* out() {
    Close();
    return &h_;
  }
  void Reset(HANDLE h) {
    Close();
    h_ = h;
  }
  HANDLE Release() {
    HANDLE h = h_;
    h_ = nullptr;
    return h;
  }
  void Close() {
    if (h_) CloseHandle(h_);
    h_ = nullptr;
  }

 private:
  HANDLE h_ = nullptr;
};

// A pipe whose child end alone is inheritable.
uint32_t OpenPipe(Handle& parentEnd, Handle& childEnd, bool childReads) {
  // Both ends start inheritable. Clearing the flag on the parent's end leaves only the child's end
  // to be handed down.
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  Handle readEnd, writeEnd;
  if (!CreatePipe(readEnd.out(), writeEnd.out(), &sa, 0)) return GetLastError();
  Handle& mine = childReads ? writeEnd : readEnd;
  if (!SetHandleInformation(mine.get(), HANDLE_FLAG_INHERIT, 0)) return GetLastError();
  parentEnd.Reset(mine.Release());
  childEnd.Reset((childReads ? readEnd : writeEnd).Release());
  return 0;
}

// Counts the pipe threads still running so the main thread can wait for them with a deadline.
class Finished {
 public:
  void Done() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++done_;
    changed_.notify_all();
  }
  // True once count threads have called Done by until; false if the time runs out first.
  bool WaitFor(int count, std::chrono::steady_clock::time_point until) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_until(lock, until, [&] { return done_ >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int done_ = 0;
};

// Reads until end of file or an error. Bytes past cap are read and discarded, so the child does
// not stall on a full pipe, and cut records that some were lost.
void DrainPipe(HANDLE pipe, std::string& kept, bool& cut, size_t cap, Finished& finished) {
  char buffer[16384];
  DWORD got = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    // E.g. cap 100, kept 90, got 30: room is 10, ten bytes are kept and cut is set.
    size_t room = kept.size() < cap ? cap - kept.size() : 0;
    kept.append(buffer, got < room ? got : room);
    if (got > room) cut = true;
  }
  finished.Done();
}

void FeedPipe(Handle& pipe, const std::string& input, Finished& finished) {
  size_t sent = 0;
  while (sent < input.size()) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(input.size() - sent, 65536));
    DWORD wrote = 0;
    if (!WriteFile(pipe.get(), input.data() + sent, chunk, &wrote, nullptr)) break;
    sent += wrote;
  }
  // Closing the write end tells the child its input has ended. After a write error the rest of the
  // input is skipped.
  pipe.Close();
  finished.Done();
}

}  // namespace

uint32_t RunChild(const ChildCommand& command, ChildOutcome& outcome) {
  outcome = ChildOutcome{};
  std::string line;
  std::wstring wideLine;
  // 87 when the arguments cannot be joined into one line or converted to UTF-16.
  if (!JoinWindowsCommandLine(command.argv, line) || !win32::ToWide(line, wideLine)) return 87;

  Handle outRead, outWrite, errRead, errWrite, inWrite, inRead;
  uint32_t status = OpenPipe(outRead, outWrite, false);
  if (status == 0) status = OpenPipe(errRead, errWrite, false);
  // For input the names are turned around: inWrite is the parent's end and inRead the child's.
  if (status == 0 && command.input) status = OpenPipe(inWrite, inRead, true);
  if (status != 0) return status;
  // Without input the child reads from NUL, opened inheritable like the pipe ends.
  if (!command.input) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    inRead.Reset(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                             OPEN_EXISTING, 0, nullptr));
    if (inRead.get() == INVALID_HANDLE_VALUE) {
      inRead.Release();
      return GetLastError();
    }
  }

  Handle job(CreateJobObjectW(nullptr, nullptr));
  if (!job.get()) return GetLastError();
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  // KILL_ON_JOB_CLOSE: closing job, including on an early return, ends every process in it.
  SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);

  // Only the three child ends are handed down, even while other threads start programs.
  HANDLE inherited[3] = {inRead.get(), outWrite.get(), errWrite.get()};
  SIZE_T attrSize = 0;
  // This first call only reports the size the list needs.
  InitializeProcThreadAttributeList(nullptr, 1, 0, &attrSize);
  std::vector<char> attrBytes(attrSize);
  auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attrBytes.data());
  if (!InitializeProcThreadAttributeList(attrs, 1, 0, &attrSize)) return GetLastError();
  struct AttrGuard {
    LPPROC_THREAD_ATTRIBUTE_LIST list;
    ~AttrGuard() { DeleteProcThreadAttributeList(list); }
  } attrGuard{attrs};
  if (!UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                 sizeof inherited, nullptr, nullptr)) {
    return GetLastError();
  }

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = inRead.get();
  startup.StartupInfo.hStdOutput = outWrite.get();
  startup.StartupInfo.hStdError = errWrite.get();
  startup.lpAttributeList = attrs;
  PROCESS_INFORMATION info{};
  std::vector<wchar_t> mutableLine(wideLine.begin(), wideLine.end());
  mutableLine.push_back(L'\0');
  // Started suspended so it is inside the job before it can start children of its own.
  if (!CreateProcessW(nullptr, mutableLine.data(), nullptr, nullptr, TRUE,
                      CREATE_SUSPENDED | CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                      nullptr, &startup.StartupInfo, &info)) {
    DWORD error = GetLastError();
    // ERROR_PATH_NOT_FOUND is reported as status 2, the same as a missing file.
    return error == ERROR_PATH_NOT_FOUND ? 2 : error;
  }
  Handle process(info.hProcess), thread(info.hThread);
  // A child the job cannot take could not be killed as a tree, so it is ended before it ever runs.
  if (!AssignProcessToJobObject(job.get(), process.get())) {
    DWORD error = GetLastError();
    TerminateProcess(process.get(), 1);
    WaitForSingleObject(process.get(), INFINITE);
    return error;
  }
  ResumeThread(thread.get());
  // The parent's copies of the child ends must close, or the pipes never reach end of file and the
  // drain threads never return.
  inRead.Close();
  outWrite.Close();
  errWrite.Close();

  Finished finished;
  int threads = 2;
  std::thread outThread(DrainPipe, outRead.get(), std::ref(outcome.out), std::ref(outcome.outCut),
                        command.outputCap, std::ref(finished));
  std::thread errThread(DrainPipe, errRead.get(), std::ref(outcome.err), std::ref(outcome.errCut),
                        command.outputCap, std::ref(finished));
  std::thread inThread;
  if (command.input) {
    ++threads;
    inThread = std::thread(FeedPipe, std::ref(inWrite), std::cref(*command.input), std::ref(finished));
  }

  // The process wait and the thread wait share one deadline: with deadlineMs 5000 and the child
  // exiting at 4000, the threads have about 1000 ms left.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(command.deadlineMs);
  // The && skips the thread wait when the process itself timed out.
  bool inTime = WaitForSingleObject(process.get(), command.deadlineMs) == WAIT_OBJECT_0 &&
                finished.WaitFor(threads, until);
  if (!inTime) {
    // The whole tree goes; its pipe ends close with it and the threads come back.
    TerminateJobObject(job.get(), kTimeout);
    WaitForSingleObject(process.get(), INFINITE);
  }
  outThread.join();
  errThread.join();
  if (inThread.joinable()) inThread.join();
  DWORD code = 0;
  // After a kill this reads kTimeout, the code passed to TerminateJobObject.
  GetExitCodeProcess(process.get(), &code);
  outcome.exitCode = code;
  // The captured output is kept in outcome even when the deadline passed.
  return inTime ? 0 : kTimeout;
}

}  // namespace os
