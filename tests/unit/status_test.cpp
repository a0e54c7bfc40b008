// The one table from the system's error numbers to the statuses the program reports: errno
// through the table both sides share, resolver errors on Linux.
#include "os/status.h"

#include <gtest/gtest.h>

#include <cerrno>
#ifndef _WIN32
#include <netdb.h>
#endif

namespace {

TEST(Status, ErrnoMapsToWin32OrWinsockCodes) {
  struct Case {
    int err;
    uint32_t file;
    uint32_t socket;
  } cases[] = {
      {0, 0, 0},
      {ENOENT, 2, 2},
      {EACCES, 5, 10013},  // the Winsock form on a socket
      {EPERM, 5, 10013},
      {ENOMEM, 8, 10055},
      {EINVAL, 87, 10022},
      {EAGAIN, 170, 10060},  // a receive time-out on a socket
      {EWOULDBLOCK, 170, 10060},
      {ETIMEDOUT, 10060, 10060},
      {ECONNREFUSED, 10061, 10061},
      {ECONNRESET, 10054, 10054},
      {EADDRINUSE, 10048, 10048},
      {ENETUNREACH, 10051, 10051},
      {EHOSTUNREACH, 10065, 10065},
      {ENOSPC, 112, 112},
      {EROFS, 19, 19},
      {123456, 1359, 1359},  // unknown: an internal error, never success
  };
  for (const auto& c : cases) {
    EXPECT_EQ(os::StatusFromErrno(c.err), c.file) << c.err;
    EXPECT_EQ(os::StatusFromErrno(c.err, true), c.socket) << c.err;
  }
}

#ifndef _WIN32
TEST(Status, ResolverErrorsMapToWinsockLookupCodes) {
  EXPECT_EQ(os::StatusFromResolver(0), 0u);
  EXPECT_EQ(os::StatusFromResolver(EAI_NONAME), 11001u);
  EXPECT_EQ(os::StatusFromResolver(EAI_AGAIN), 11002u);
  EXPECT_EQ(os::StatusFromResolver(EAI_FAIL), 11003u);
  EXPECT_EQ(os::StatusFromResolver(EAI_NODATA), 11004u);
  EXPECT_EQ(os::StatusFromResolver(EAI_FAMILY), 10047u);
  errno = ECONNREFUSED;
  EXPECT_EQ(os::StatusFromResolver(EAI_SYSTEM), 10061u);
  errno = 0;
  EXPECT_EQ(os::StatusFromResolver(EAI_SYSTEM), 11003u);
}
#endif

}  // namespace
