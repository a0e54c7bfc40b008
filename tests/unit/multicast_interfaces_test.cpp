// Which adapters a listener joins its multicast groups on.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <net/if.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "os/multicast_interfaces.h"
#include "os/socket_address.h"

namespace {

os::AdapterAddresses Adapter(uint32_t v4, uint32_t v6, uint32_t type, uint32_t oper = 1, uint32_t flags = 0) {
  os::AdapterAddresses a;
  a.ipv4Index = v4;
  a.ipv6Index = v6;
  a.type = type;
  a.operStatus = oper;
  a.flags = flags;
  return a;
}

TEST(MulticastInterfaces, KeepsUpMulticastAdaptersOfPtpKindsPerFamily) {
  const std::vector<os::AdapterAddresses> table = {
      Adapter(2, 2, os::kIfTypeEthernet),
      Adapter(3, 3, os::kIfTypeLoopback),                          // loopback never
      Adapter(4, 4, os::kIfTypeEthernet, 2),                       // down
      Adapter(5, 5, os::kIfTypeEthernet, 1, os::kAdapterNoMulticast),
      Adapter(6, 0, os::kIfTypeWifi),                              // IPv6 not enabled
      Adapter(0, 7, os::kIfTypePpp),                               // IPv4 not enabled
      Adapter(8, 8, os::kIfTypeTunnel),
      Adapter(9, 9, os::kIfTypeFirewire),
      Adapter(10, 10, os::kIfTypeOther),
      Adapter(11, 11, os::kIfTypeEthernet, 5),                     // dormant
  };
  EXPECT_EQ(os::MulticastInterfaceIndexes(table, os::kFamilyIPv4), (std::vector<uint32_t>{2, 6, 8, 9}));
  EXPECT_EQ(os::MulticastInterfaceIndexes(table, os::kFamilyIPv6), (std::vector<uint32_t>{2, 7, 8, 9}));
}

#if !defined(_WIN32)
// In a network namespace of its own (a child process; needs root): an up veth pair end is listed,
// a down one and loopback are not.
TEST(MulticastInterfaces, ListsOnlyTheUpVethInANamespace) {
  if (geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    if (unshare(CLONE_NEWNET) != 0) _exit(3);
    const char* setup =
        "ip link set lo up && ip link add cwup0 type veth peer name cwup1 && "
        "ip link add cwdn0 type veth peer name cwdn1 && ip link set cwup0 up && ip link set cwup1 up && "
        "ip link set cwdn1 up";
    if (system(setup) != 0) _exit(4);
    std::vector<uint32_t> v4, v6;
    std::string line;
    for (int attempt = 0; attempt < 50; ++attempt) {  // the pair's state settles asynchronously
      if (os::ListMulticastInterfaces(os::kFamilyIPv4, v4) != 0) _exit(5);
      if (v4.size() >= 2) break;
      usleep(100000);
    }
    os::ListMulticastInterfaces(os::kFamilyIPv6, v6);
    auto names = [](const std::vector<uint32_t>& list) {
      std::set<std::string> sorted;
      for (uint32_t index : list) {
        char name[IF_NAMESIZE] = {};
        sorted.insert(if_indextoname(index, name) ? name : "?");
      }
      std::string out;
      for (const std::string& n : sorted) out += n + " ";
      return out;
    };
    line = names(v4) + "|" + names(v6);
    (void)!write(fds[1], line.data(), line.size());
    _exit(0);
  }
  close(fds[1]);
  std::string got;
  char c;
  while (read(fds[0], &c, 1) == 1) got += c;
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 3 || WEXITSTATUS(status) == 4) GTEST_SKIP() << "cannot build a namespace here";
  ASSERT_EQ(WEXITSTATUS(status), 0);
  // cwup1 is up too: both ends of the up pair are listed, nothing of the down pair, no lo.
  EXPECT_EQ(got, "cwup0 cwup1 |cwup0 cwup1 ");
}
#endif

}  // namespace
