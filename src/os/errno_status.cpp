// errno -> Win32/Winsock status, one table for both sides: on Linux errno is the system's own
// error, on Windows only the C runtime's calls set it (its POSIX supplement has most of the same
// names; the few it lacks are left out there).
#include <cerrno>

#include "os/status.h"

namespace os {

namespace {

struct ErrnoStatus {
  int err;
  uint32_t file;    // the Win32 form (files, devices, processes)
  uint32_t socket;  // the Winsock form
};

// Where Windows has one meaning only, both columns agree.
constexpr ErrnoStatus kErrnoTable[] = {
    {EPERM, 5, 10013},        {ENOENT, 2, 2},       {ESRCH, 2, 2},
    {EINTR, 995, 10004},      {EIO, 1117, 1117},        {ENXIO, 2, 2},
    {E2BIG, 87, 87},          {ENOEXEC, 193, 193},      {EBADF, 6, 10009},
    {ECHILD, 2, 2},           {EAGAIN, 170, 10060},     {ENOMEM, 8, 10055},
    {EACCES, 5, 10013},       {EFAULT, 487, 10014},     {EBUSY, 170, 170},
    {EEXIST, 183, 183},       {EXDEV, 17, 17},          {ENODEV, 15, 15},
    {ENOTDIR, 3, 3},          {EISDIR, 5, 5},           {EINVAL, 87, 10022},
    {ENFILE, 4, 10024},       {EMFILE, 4, 10024},       {ENOTTY, 1, 1},
    {ETXTBSY, 32, 32},        {EFBIG, 223, 223},        {ENOSPC, 112, 112},
    {ESPIPE, 132, 132},       {EROFS, 19, 19},          {EMLINK, 1142, 1142},
    {EPIPE, 109, 10054},      {ERANGE, 87, 87},         {EDEADLK, 33, 33},
    {ENAMETOOLONG, 206, 206}, {ENOLCK, 33, 33},         {ENOSYS, 50, 10045},
    {ENOTEMPTY, 145, 145},    {ELOOP, 1921, 1921},      {ENODATA, 232, 232},
    {ETIME, 1460, 10060},     {ENOTSOCK, 10038, 10038}, {EDESTADDRREQ, 10039, 10039},
    {EMSGSIZE, 234, 10040},   {EPROTOTYPE, 10041, 10041}, {ENOPROTOOPT, 10042, 10042},
    {EPROTONOSUPPORT, 10043, 10043},
    {EOPNOTSUPP, 50, 10045},  {EAFNOSUPPORT, 10047, 10047},
    {EADDRINUSE, 10048, 10048}, {EADDRNOTAVAIL, 10049, 10049}, {ENETDOWN, 10050, 10050},
    {ENETUNREACH, 10051, 10051}, {ENETRESET, 10052, 10052}, {ECONNABORTED, 10053, 10053},
    {ECONNRESET, 10054, 10054}, {ENOBUFS, 10055, 10055}, {EISCONN, 10056, 10056},
    {ENOTCONN, 10057, 10057}, {ETIMEDOUT, 10060, 10060}, {ECONNREFUSED, 10061, 10061},
    {EHOSTUNREACH, 10065, 10065}, {EALREADY, 10037, 10037}, {EINPROGRESS, 10036, 10036},
    {ECANCELED, 995, 10004},  {EOVERFLOW, 534, 534},    {EILSEQ, 1113, 1113},
#ifdef ESOCKTNOSUPPORT  // the names below are Linux's only
    {ESOCKTNOSUPPORT, 10044, 10044}, {EPFNOSUPPORT, 10046, 10046}, {ESHUTDOWN, 10058, 10058},
    {ETOOMANYREFS, 10059, 10059}, {EHOSTDOWN, 10064, 10064},  {ESTALE, 10070, 10070},
    {EDQUOT, 1295, 1295},
#endif
};

}  // namespace

uint32_t StatusFromErrno(int err, bool forSocket) {
  if (err == 0) return 0;
  if (err == EWOULDBLOCK) err = EAGAIN;
  for (const auto& e : kErrnoTable)
    if (e.err == err) return forSocket ? e.socket : e.file;
  return 1359;  // ERROR_INTERNAL_ERROR: never success for an unknown failure
}

}  // namespace os
