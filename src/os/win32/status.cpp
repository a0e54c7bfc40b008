// On Windows the codes are already the system's own: the last error is GetLastError, the
// resolver returns Winsock codes, and texts come from the system message table. errno only
// matters for the C runtime's own calls, mapped through one table as on Linux.
#include "os/status.h"

#include <windows.h>
#include <winnetwk.h>

#include <cerrno>

namespace os {

namespace {

struct ErrnoStatus {
  int err;
  uint32_t file;    // the Win32 form (files, devices, processes)
  uint32_t socket;  // the Winsock form
};

// The C runtime's errno values (its POSIX supplement included).
constexpr ErrnoStatus kErrnoTable[] = {
    {EPERM, 5, 10013},          {ENOENT, 2, 2},            {ESRCH, 2, 2},
    {EINTR, 995, 10004},        {EIO, 1117, 1117},         {ENXIO, 2, 2},
    {E2BIG, 87, 87},            {ENOEXEC, 193, 193},       {EBADF, 6, 10009},
    {ECHILD, 2, 2},             {EAGAIN, 170, 10060},      {ENOMEM, 8, 10055},
    {EACCES, 5, 10013},         {EFAULT, 487, 10014},      {EBUSY, 170, 170},
    {EEXIST, 183, 183},         {EXDEV, 17, 17},           {ENODEV, 15, 15},
    {ENOTDIR, 3, 3},            {EISDIR, 5, 5},            {EINVAL, 87, 10022},
    {ENFILE, 4, 10024},         {EMFILE, 4, 10024},        {ENOTTY, 1, 1},
    {EFBIG, 223, 223},          {ENOSPC, 112, 112},        {ESPIPE, 132, 132},
    {EROFS, 19, 19},            {EMLINK, 1142, 1142},      {EPIPE, 109, 10054},
    {ERANGE, 87, 87},           {EDEADLK, 33, 33},         {ENAMETOOLONG, 206, 206},
    {ENOLCK, 33, 33},           {ENOSYS, 50, 10045},       {ENOTEMPTY, 145, 145},
    {EILSEQ, 1113, 1113},       {ETIMEDOUT, 10060, 10060}, {ECONNREFUSED, 10061, 10061},
    {ECONNRESET, 10054, 10054}, {ECONNABORTED, 10053, 10053}, {EADDRINUSE, 10048, 10048},
    {EADDRNOTAVAIL, 10049, 10049}, {EHOSTUNREACH, 10065, 10065}, {ENETUNREACH, 10051, 10051},
    {ENETDOWN, 10050, 10050},   {ENOTSOCK, 10038, 10038},  {EMSGSIZE, 234, 10040},
    {ENOBUFS, 10055, 10055},    {ENOTCONN, 10057, 10057},  {EISCONN, 10056, 10056},
    {EAFNOSUPPORT, 10047, 10047}, {EOPNOTSUPP, 50, 10045}, {ECANCELED, 995, 10004},
    {EOVERFLOW, 534, 534},      {ETIME, 1460, 10060},      {ENODATA, 232, 232},
    {ELOOP, 1921, 1921},        {ETXTBSY, 32, 32},
};

}  // namespace

uint32_t StatusFromErrno(int err, bool forSocket) {
  if (err == 0) return 0;
  if (err == EWOULDBLOCK) err = EAGAIN;
  for (const auto& e : kErrnoTable)
    if (e.err == err) return forSocket ? e.socket : e.file;
  return 1359;  // ERROR_INTERNAL_ERROR: never success for an unknown failure
}

// getaddrinfo/getnameinfo return Winsock codes on Windows.
uint32_t StatusFromResolver(int gaiError) {
  if (gaiError == 0) return 0;
  return gaiError > 0 ? static_cast<uint32_t>(gaiError) : 11003;
}

uint32_t LastStatus() { return GetLastError(); }

void SetLastStatus(uint32_t status) { SetLastError(status); }

bool SystemMessage(uint32_t code, std::string& text) {
  text.clear();
  char* buffer = nullptr;
  DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                               FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<LPSTR>(&buffer), 0, nullptr);
  if (n == 0 || !buffer) return false;
  text.assign(buffer, n);
  LocalFree(buffer);
  // The table's texts end in CR LF; the callers put them inside their own lines.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  return !text.empty();
}

bool NetworkProviderError(uint32_t& providerCode, std::string& text) {
  providerCode = 0;
  text.clear();
  DWORD code = 0;
  char description[1024] = {};
  char provider[256] = {};
  if (WNetGetLastErrorA(&code, description, sizeof description, provider, sizeof provider) != NO_ERROR)
    return false;
  if (code == 0 && description[0] == 0) return false;
  providerCode = code;
  text = description;
  return true;
}

}  // namespace os
