// The Windows firewall policy read over the registry store: which values become rows, which are
// copies to delete, and what is left alone. Linux only: on Windows it would read the real policy.
#ifndef _WIN32
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "host/firewall_rules.h"
#include "host/windows_firewall.h"
#include "os/registry.h"

namespace {

namespace fs = std::filesystem;

// Each test gets a fresh temporary directory. The CHRONWELL_REGISTRY variable points the registry
// store at a file in that directory, so LoadWindowsFirewallPolicy reads only what the test wrote.
// TearDown clears the variable and deletes the directory.
class WindowsFirewallPolicy : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "cwfw-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    setenv("CHRONWELL_REGISTRY", (dir_ / "registry.reg").c_str(), 1);
    cw::ResetFirewallState(state_);
  }
  void TearDown() override {
    unsetenv("CHRONWELL_REGISTRY");
    fs::remove_all(dir_);
  }
  // Writes one string value under the firewall policy rules key in LocalMachine, creating the key
  // on first use. A return of 0 means success.
  void Value(const std::string& name, const std::string& data) {
    os::RegKey key;
    ASSERT_EQ(os::RegKey::Create(os::RegRoot::LocalMachine, cw::kFirewallPolicyRulesKey, key), 0u);
    ASSERT_EQ(key.WriteString(name, data), 0u);
  }

  fs::path dir_;
  cw::FirewallState state_;
};

// A missing key or store is not an error: loading returns 0 and leaves every row marked absent.
TEST_F(WindowsFirewallPolicy, MissingPolicyIsEmpty) {
  EXPECT_EQ(cw::LoadWindowsFirewallPolicy(state_), 0u);
  for (const cw::FirewallRow& row : state_.rows) EXPECT_FALSE(row.exists);
}

// {A} and {B} hold identical rule strings. The first becomes row 4, and the second is listed as a
// copy to delete. {C}'s name only begins like the NTP row's, so it is ignored. The fixed-name
// value whose name holds a quote leaves row 0 absent and sets forceRewrite. {D} fills row 1 with
// port 9999 and the Domain profile only.
TEST_F(WindowsFirewallPolicy, RowsCopiesAndOthersRules) {
  Value("{A}", "v2.30|Active=TRUE|Protocol=17|LPort=123|Name=Chronwell II NTP|");
  Value("{B}", "v2.30|Active=TRUE|Protocol=17|LPort=123|Name=Chronwell II NTP|");
  Value("{C}", "v2.30|Active=TRUE|Protocol=17|LPort=123|Name=Chronwell II NTP (lab)|");
  Value("{7D3A41C2-5E0B-4f6a-9C21-3B8E5A0C17AA}",
        "v2.30|Protocol=17|LPort=9909|Name=a\" dir=out \"|");
  Value("{7D3A41C2-5E0B-4f6a-9C21-3B8E5A0C17AB}", "v2.30|Protocol=17|LPort=9910|Name=old|");
  Value("{D}", "v2.30|Active=TRUE|Protocol=6|Profile=Domain|LPort=9999|Name=Chronwell II CW2-TCP|");

  ASSERT_EQ(cw::LoadWindowsFirewallPolicy(state_), 0u);
  EXPECT_TRUE(state_.rows[4].exists);
  EXPECT_EQ(state_.rows[4].key, "{A}");
  ASSERT_EQ(state_.duplicates.size(), 1u);
  EXPECT_EQ(state_.duplicates[0].key, "{B}");
  EXPECT_FALSE(state_.rows[0].exists);  // its name cannot be passed on: left alone
  EXPECT_TRUE(state_.forceRewrite);
  EXPECT_TRUE(state_.rows[1].exists);
  EXPECT_EQ(state_.rows[1].port, 9999);
  EXPECT_TRUE(state_.rows[1].profiles.domain);
  EXPECT_FALSE(state_.rows[1].profiles.privateProfile);
}

}  // namespace
#endif
