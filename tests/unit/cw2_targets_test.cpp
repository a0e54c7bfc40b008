/*
 * Tests how command-line targets become socket addresses and how addresses become text.
 * ResolveAddress turns literals and names into a port-less address, limited by which families a
 * NetAvailability enables. ResolveForDirectedRequest fills a candidate list carrying the port, and
 * AddressToText renders results with flags that drop the port or the scope. Other tests check the
 * default local target, first from plain inputs and then from a registry store file, and check the
 * cache of this machine's addresses. Tests that depend on the host's name tables skip when the
 * host lacks the needed names.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/installed_settings.h"

#include "cw2/local_addresses.h"
#include "cw2/targets.h"
#include "os/resolver.h"

namespace {

using os::SocketAddress;

SocketAddress V4(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint16_t port = 0) {
  const uint8_t bytes[4] = {a, b, c, d};
  return SocketAddress::IPv4(bytes, port);
}

// A parse failure is recorded with the offending text, but the address is still returned, so the
// calling test goes on.
SocketAddress Numeric(const std::string& text, uint16_t family) {
  SocketAddress s;
  EXPECT_EQ(os::ParseNumericAddress(text, family, s), 0u) << text;
  return s;
}

// The two flags read as IPv4 then IPv6: kOnlyV6 is {false, true}, and {true, false} below refuses
// "::1".
constexpr cw::NetAvailability kBoth{true, true};
constexpr cw::NetAvailability kOnlyV6{false, true};

TEST(ResolveAddress, LiteralsNamesAndRefusals) {
  struct Case {
    const char* text;
    uint16_t family;
    const char* shown;  // AddressToText without port, with scope
  } cases[] = {
      {"127.0.0.1", os::kFamilyIPv4, "127.0.0.1"},
      {"10.1.2.3", os::kFamilyIPv4, "10.1.2.3"},
      {"::1", os::kFamilyIPv6, "::1"},
      {"FF05::9909", os::kFamilyIPv6, "ff05::9909"},
      {"fe80::1%1", os::kFamilyIPv6, "fe80::1%1"},
      {"localhost", os::kFamilyIPv4, "127.0.0.1"},
      {"", 0, nullptr},
      {"local host", 0, nullptr},    // a blank: never handed to the resolver
      {"bad$name", 0, nullptr},
      {"no-such-host.invalid", 0, nullptr},
      {"1.2.3.4.5", 0, nullptr},
  };
  // ResolveAddress takes no port, so every case, including the failures, must come back with port
  // 0.
  for (const auto& c : cases) {
    SocketAddress a = cw::ResolveAddress(c.text, kBoth);
    EXPECT_EQ(a.family(), c.family) << c.text;
    EXPECT_EQ(a.port(), 0) << c.text;
    if (c.shown) {
      // With both flags false the port and scope are kept; the port is 0 here, so only a scope
      // shows, as in "fe80::1%1".
      EXPECT_EQ(cw::AddressToText(a, false, false), c.shown) << c.text;
    }
    // A refused input must leave the bytes equal to a default-constructed address, not partly
    // filled.
    if (!c.family) {
      EXPECT_EQ(a.bytes, SocketAddress{}.bytes) << c.text;
    }
  }
}

#ifndef _WIN32
// Interface names as scope ids are a Linux form; Windows takes only the number.
TEST(ResolveAddress, ScopeByInterfaceName) {
  // The interface name is replaced by its numeric index, so the text shows the number and a true
  // third flag drops it.
  SocketAddress byName = cw::ResolveAddress("fe80::1%lo", kBoth);
  ASSERT_TRUE(byName.isIPv6());
  EXPECT_NE(byName.scopeId(), 0u);
  std::string text = cw::AddressToText(byName, false, false);
  EXPECT_EQ(text, "fe80::1%" + std::to_string(byName.scopeId()));
  EXPECT_EQ(cw::AddressToText(byName, false, true), "fe80::1");
}
#endif

TEST(ResolveAddress, NamesFollowTheAvailableFamilies) {
  // Resolved before the probe; on a host without an IPv6 localhost the test skips before checking
  // the result.
  SocketAddress v6 = cw::ResolveAddress("localhost", kOnlyV6);
  std::vector<SocketAddress> probe;
  if (os::LookupName("localhost", os::kFamilyIPv6, false, 0, probe) != 0)
    GTEST_SKIP() << "localhost has no IPv6 address here";
  EXPECT_EQ(cw::AddressToText(v6, false, false), "::1");
  // With neither family enabled a name yields family 0.
  EXPECT_EQ(cw::ResolveAddress("localhost", cw::NetAvailability{false, false}).family(), 0);
}

TEST(DirectedRequestResolution, PrefersIPv4AndCarriesThePort) {
  std::vector<SocketAddress> c;
  // The fourth argument 0 sets no required family; the port 9909 is carried into each candidate.
  ASSERT_EQ(cw::ResolveForDirectedRequest("127.0.0.1", 9909, false, 0, kBoth, c), 0u);
  ASSERT_FALSE(c.empty());
  EXPECT_EQ(cw::AddressToText(c.front(), false, false), "127.0.0.1:9909");

  ASSERT_EQ(cw::ResolveForDirectedRequest("::1", 9909, true, 0, kBoth, c), 0u);
  ASSERT_FALSE(c.empty());
  EXPECT_EQ(c.front().family(), os::kFamilyIPv6);
  // An IPv6 address with a port is bracketed before the colon.
  EXPECT_EQ(cw::AddressToText(c.front(), false, false), "[::1]:9909");

  ASSERT_EQ(cw::ResolveForDirectedRequest("fe80::1%1", 9909, false, 0, kBoth, c), 0u);
  // The "%1" scope survives into the candidate.
  EXPECT_EQ(c.front().scopeId(), 1u);
}

// Without IPv4 the look-up asks for IPv6 only; without either it asks for any family.
TEST(DirectedRequestResolution, FamilyFollowsAvailability) {
  std::vector<SocketAddress> c;
  ASSERT_EQ(cw::ResolveForDirectedRequest("::1", 9909, false, 0, kOnlyV6, c), 0u);
  EXPECT_EQ(c.front().family(), os::kFamilyIPv6);
  // IPv4 disabled: an IPv4 literal is refused.
  EXPECT_NE(cw::ResolveForDirectedRequest("127.0.0.1", 9909, false, 0, kOnlyV6, c), 0u);
  // A default NetAvailability enables neither family, so the look-up takes any family and the IPv4
  // literal resolves.
  ASSERT_EQ(cw::ResolveForDirectedRequest("127.0.0.1", 9909, false, 0, cw::NetAvailability{}, c), 0u);
  EXPECT_TRUE(c.front().isIPv4());
  // IPv4 available but the name is IPv6-only: the IPv4 look-up fails and IPv6 is asked next.
  ASSERT_EQ(cw::ResolveForDirectedRequest("::1", 9909, false, 0, kBoth, c), 0u);
  EXPECT_EQ(c.front().family(), os::kFamilyIPv6);
  // With only IPv4 enabled there is no IPv6 attempt, so "::1" fails.
  EXPECT_NE(cw::ResolveForDirectedRequest("::1", 9909, false, 0, cw::NetAvailability{true, false}, c), 0u);
}

TEST(DirectedRequestResolution, RequiredFamilyAndFailures) {
  std::vector<SocketAddress> c;
  // A required IPv6 family rejects an IPv4 literal, and the candidate list stays empty.
  EXPECT_NE(cw::ResolveForDirectedRequest("127.0.0.1", 9909, false, os::kFamilyIPv6, kBoth, c), 0u);
  EXPECT_TRUE(c.empty());
  // The exact status 11001 is expected here, not just a nonzero one.
  EXPECT_EQ(cw::ResolveForDirectedRequest("no-such-host.invalid", 9909, false, 0, kBoth, c), 11001u);
  EXPECT_NE(cw::ResolveForDirectedRequest("", 9909, false, 0, kBoth, c), 0u);
  ASSERT_EQ(cw::ResolveForDirectedRequest("localhost", 9909, false, os::kFamilyIPv4, kBoth, c), 0u);
  // A required IPv4 family must filter every candidate, not only the first.
  for (const auto& a : c) EXPECT_TRUE(a.isIPv4());
}

// A name with only an IPv6 address still resolves: the IPv4 look-up fails, the IPv6 one is tried.
TEST(DirectedRequestResolution, FallsBackToIPv6) {
  std::vector<SocketAddress> probe;
  const char* name = "ip6-localhost";
  if (os::LookupName(name, os::kFamilyIPv6, false, 0, probe) != 0 ||
      os::LookupName(name, os::kFamilyIPv4, false, 0, probe) == 0)
    GTEST_SKIP() << name << " is not an IPv6-only name here";
  std::vector<SocketAddress> c;
  ASSERT_EQ(cw::ResolveForDirectedRequest(name, 9909, false, 0, kBoth, c), 0u);
  // Both flags true drop the port 9909 and any scope, leaving "::1".
  EXPECT_EQ(cw::AddressToText(c.front(), true, true), "::1");
  EXPECT_NE(cw::ResolveForDirectedRequest(name, 9909, false, 0, cw::NetAvailability{true, false}, c), 0u);
}

TEST(AddressText, FormsFlagsAndFailures) {
  SocketAddress mapped = Numeric("::ffff:10.1.2.3", os::kFamilyIPv6);
  // An IPv4-mapped IPv6 address is shown as plain dotted IPv4, and with a port it takes a colon
  // and no brackets.
  EXPECT_EQ(cw::AddressToText(mapped, false, false), "10.1.2.3");
  mapped.setPort(9909);
  EXPECT_EQ(cw::AddressToText(mapped, false, false), "10.1.2.3:9909");
  EXPECT_EQ(cw::AddressToText(mapped, true, false), "10.1.2.3");

  SocketAddress scoped = Numeric("fe80::1%1", os::kFamilyIPv6);
  scoped.setPort(123);
  EXPECT_EQ(cw::AddressToText(scoped, false, false), "[fe80::1%1]:123");
  EXPECT_EQ(cw::AddressToText(scoped, false, true), "[fe80::1]:123");
  EXPECT_EQ(cw::AddressToText(scoped, true, true), "fe80::1");

  // Family 10 from an outside record is IPv6 as well.
  SocketAddress linux6 = Numeric("2001:db8::5", os::kFamilyIPv6);
  // The family value is swapped for the other IPv6 constant, and the text must still come out as
  // IPv6.
  linux6.setFamily(os::kFamilyIPv6Linux);
  EXPECT_EQ(cw::AddressToText(linux6, true, true), "2001:db8::5");

  SocketAddress none;
  // An address with no family gives the error text, while the OrEmpty form gives "" for the same
  // input.
  EXPECT_EQ(cw::AddressToText(none, true, true), "Unable to resolve address (error 10022)");
  EXPECT_EQ(cw::AddressToTextOrEmpty(none, true, true), "");
  EXPECT_EQ(cw::AddressToName(none), "Unable to resolve address (error 10022)");

  char buf[cw::kAddressText64Size];
  cw::AddressToText64(V4(192, 168, 1, 20, 9909), buf);
  EXPECT_STREQ(buf, "192.168.1.20");
  cw::AddressToText64(none, buf);
  EXPECT_STREQ(buf, "");
}

TEST(AddressText, ReverseLookupFallsBackToTheNumericText) {
  // 192.0.2.0/24 is reserved for documentation: no name, so the numeric text comes back.
  std::string name = cw::AddressToName(V4(192, 0, 2, 7));
  // No reverse name exists for this address, so AddressToName falls back to the numeric text
  // rather than an error.
  EXPECT_EQ(name, "192.0.2.7");
  std::string local = cw::AddressToName(V4(127, 0, 0, 1));
  EXPECT_FALSE(local.empty());
  EXPECT_EQ(local.find("Unable"), std::string::npos);
}

TEST(DefaultLocalTarget, Rules) {
  EXPECT_EQ(cw::DefaultLocalTargetFrom({"10.0.0.5", "10.0.0.6"}, true, true, "HOST"), "10.0.0.5");
  EXPECT_EQ(cw::DefaultLocalTargetFrom({}, true, true, "HOST"), "127.0.0.1");
  EXPECT_EQ(cw::DefaultLocalTargetFrom({}, false, true, "HOST"), "::1");
  EXPECT_EQ(cw::DefaultLocalTargetFrom({}, false, false, "HOST"), "HOST");
}

#ifndef _WIN32
// The installed service's values, read from a private registry store.
TEST(DefaultLocalTarget, ReadsTheInstalledComponentsValues) {
  namespace fs = std::filesystem;
  std::string pattern = (fs::temp_directory_path() / "cwtarget-XXXXXX").string();
  // mkdtemp rewrites the XXXXXX in place, so it needs the string's writable buffer.
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  fs::path store = fs::path(pattern) / "registry.reg";
  // The environment variable points the registry reads at the temporary store file.
  setenv("CHRONWELL_REGISTRY", store.c_str(), 1);
  // Each call truncates and rewrites the store, so later writes drop earlier values such as the
  // active address list.
  auto write = [&](const std::string& values) {
    std::ofstream(store, std::ios::binary)
        << "Windows Registry Editor Version 5.00\n\n"
           "[HKEY_LOCAL_MACHINE\\Software\\Ashgrove\\Chronwell Server\\Parameters]\n"
        << values << "\n";
  };
  // Two active addresses (a REG_MULTI_SZ "10.0.0.5", "10.0.0.6" in UTF-16LE): the first is used.
  write("\"CW2 Active IPs (ephemeral)\"=hex(7):31,00,30,00,2e,00,30,00,2e,00,30,00,2e,00,35,00,00,00,"
        "31,00,30,00,2e,00,30,00,2e,00,30,00,2e,00,36,00,00,00,00,00");
  EXPECT_EQ(cw::DefaultLocalTarget(), "10.0.0.5");
  write("\"IPv6 Listen Enabled\"=dword:00000001");
  // Only IPv6 is written, so IPv4 counts as enabled when absent, giving 127.0.0.1.
  EXPECT_EQ(cw::DefaultLocalTarget(), "127.0.0.1");
  write("\"IPv4 Listen Enabled\"=dword:00000000");
  // With IPv4 off and IPv6 absent, IPv6 counts as enabled, giving ::1.
  EXPECT_EQ(cw::DefaultLocalTarget(), "::1");
  write("\"IPv4 Listen Enabled\"=dword:00000000\n\"IPv6 Listen Enabled\"=dword:00000000");
  // Both families off falls back to the cached NetBIOS name.
  EXPECT_EQ(cw::DefaultLocalTarget(), cw::LocalAddresses().netbiosName);
  // A client installation reads the client's key, which has no values here.
  std::string saved = cw::Installed().parametersKeyPath;
  // The key path is shared state, so it is restored right after use; otherwise later tests would
  // read the client key.
  cw::MutableInstalled().parametersKeyPath = "Software\\Ashgrove\\Chronwell Client\\Parameters";
  EXPECT_EQ(cw::DefaultLocalTarget(), "127.0.0.1");
  cw::MutableInstalled().parametersKeyPath = saved;
  unsetenv("CHRONWELL_REGISTRY");
  // The environment variable is cleared first so that nothing later reads the deleted store.
  fs::remove_all(pattern);
}
#endif

TEST(LocalAddressCache, ListsAreDedupedAndLeaveOutAnyAndLoopback) {
  cw::LocalAddressCache cache;
  SocketAddress v6 = Numeric("2001:db8::1", os::kFamilyIPv6);
  SocketAddress v6linux = v6;
  v6linux.setFamily(os::kFamilyIPv6Linux);
  v6linux.setPort(80);
  cw::AddLocalAddresses(cache, {V4(0, 0, 0, 0), V4(127, 0, 0, 1), V4(10, 0, 0, 1), V4(10, 0, 0, 1, 5),
                                V4(127, 0, 1, 1), v6, v6linux, Numeric("::1", os::kFamilyIPv6)});
  ASSERT_EQ(cache.ipv4Addresses.size(), 1u);  // 127.0.1.1 is loopback too (Debian's host name line)
  EXPECT_EQ(cw::AddressToText(cache.ipv4Addresses[0], false, false), "10.0.0.1");
  ASSERT_EQ(cache.ipv6Addresses.size(), 1u);
  // The surviving IPv6 entry carries the common IPv6 family, not the other family value.
  EXPECT_EQ(cache.ipv6Addresses[0].family(), os::kFamilyIPv6);
  // The port is ignored in the local check, and loopback is not counted as local.
  EXPECT_TRUE(cache.IsLocalAddress(V4(10, 0, 0, 1, 9909)));
  EXPECT_FALSE(cache.IsLocalAddress(V4(127, 0, 0, 1)));
}

TEST(LocalAddressCache, ThisMachine) {
  const cw::LocalAddressCache& c = cw::LocalAddresses();
  EXPECT_FALSE(c.hostName.empty());
  // A NetBIOS name is at most 15 characters.
  EXPECT_LE(c.netbiosName.size(), 15u);
  EXPECT_EQ(c.localMachineAlias, "..localmachine");
  EXPECT_TRUE(c.ipv4Available);
  for (const auto& a : c.ipv4Addresses) {
    EXPECT_TRUE(a.isIPv4());
    // The machine's real list must hold neither loopback nor the any address.
    EXPECT_NE(cw::AddressToText(a, true, true), "127.0.0.1");
    EXPECT_NE(cw::AddressToText(a, true, true), "0.0.0.0");
  }
}

}  // namespace
