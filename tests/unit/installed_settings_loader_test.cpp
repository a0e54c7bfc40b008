// The installed-service settings as start-up loads them from a registry store of the Linux build.
#ifndef _WIN32
#include "app/installed_settings_loader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/installed_settings.h"

namespace {

class InstalledSettingsLoader : public testing::Test {
 protected:
  void SetUp() override {
    std::string name = "cwcheck-loader-" + std::to_string(getpid());
    dir_ = std::filesystem::temp_directory_path() / name;
    std::filesystem::create_directories(dir_);
    const char* old = std::getenv("CHRONWELL_REGISTRY");
    saved_ = old ? old : "";
    hadOld_ = old != nullptr;
    setenv("CHRONWELL_REGISTRY", (dir_ / "registry.reg").c_str(), 1);
  }
  void TearDown() override {
    if (hadOld_) setenv("CHRONWELL_REGISTRY", saved_.c_str(), 1);
    else unsetenv("CHRONWELL_REGISTRY");
    cw::MutableInstalled() = cw::InstalledSettings{};
    std::filesystem::remove_all(dir_);
  }
  void Store(const std::string& body) {
    std::ofstream(dir_ / "registry.reg") << "Windows Registry Editor Version 5.00\r\n\r\n" << body;
  }
  std::filesystem::path dir_;
  std::string saved_;
  bool hadOld_ = false;
};

TEST_F(InstalledSettingsLoader, ServerValuesWithTheirLimits) {
  Store(
      "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\Chronwell Server]\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Ashgrove\\Chronwell Server]\r\n"
      "\"Current Version\"=\"5.2.b.20200728\"\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Ashgrove\\Chronwell Server\\Parameters]\r\n"
      "\"IPv4 Broadcast Address\"=\"10.0.0.255\"\r\n"
      "\"IPv6 Multicast Address CW2\"=dword:00000001\r\n"  // wrong type: the default stays
      "\"IPv4 Multicast TTL\"=dword:00000000\r\n"
      "\"IPv6 Multicast Hops\"=dword:00000100\r\n"
      "\"Send Port CW2\"=dword:00002000\r\n"
      "\"Send Port NTP\"=dword:00010000\r\n"
      "\"Software Timestamps Enabled\"=dword:00000001\r\n"
      "\"NTP Client Version\"=dword:00000004\r\n"
      "\"UDP Send Timeout (milliseconds)\"=dword:00000000\r\n"
      "\"UDP Recv Timeout (milliseconds)\"=dword:000000c8\r\n\r\n");
  cw::LoadInstalledSettings();
  const cw::InstalledSettings& s = cw::Installed();
  EXPECT_EQ(s.roleNumber, 3u);  // a server outside any domain keeps its own time
  EXPECT_EQ(s.componentName, "Chronwell Server");
  EXPECT_EQ(s.parametersKeyPath, "Software\\Ashgrove\\Chronwell Server\\Parameters");
  EXPECT_EQ(s.installedVersion, "5.2.b.20200728");
  EXPECT_EQ(s.installedBuild, 5220200728ull);
  EXPECT_EQ(s.ipv4BroadcastAddress, "10.0.0.255");
  EXPECT_EQ(s.ipv6MulticastCw2, "FF05::9909");
  EXPECT_EQ(s.ipv4MulticastCw2, "239.192.99.9");
  EXPECT_EQ(s.ipv4MulticastTtl, 1u);     // clamped to 1..255
  EXPECT_EQ(s.ipv6MulticastHops, 8u);    // 256 is no hop limit: the default stays
  EXPECT_EQ(s.sendPortCw2, 0x2000);
  EXPECT_EQ(s.sendPortNtp, 0);           // no such port: any
  EXPECT_TRUE(s.softwareTimestampsEnabled);
  EXPECT_EQ(s.ntpClientVersion, 4);
  EXPECT_EQ(s.udpSendTimeoutMs, 1000u);  // 0 would wait for ever: the default stays
  EXPECT_EQ(s.udpRecvTimeoutMs, 200u);
}

TEST_F(InstalledSettingsLoader, ClientAndNothingInstalled) {
  Store(
      "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\Chronwell Client]\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Ashgrove\\Chronwell Client\\Parameters]\r\n"
      "\"IPv4 Multicast TTL\"=dword:00000400\r\n"
      "\"NTP Client Version\"=dword:00000008\r\n\r\n");
  cw::LoadInstalledSettings();
  EXPECT_EQ(cw::Installed().roleNumber, 4u);
  EXPECT_EQ(cw::Installed().ntpClientVersion, 3);  // no NTP version 8: the default
  EXPECT_EQ(cw::Installed().componentName, "Chronwell Client");
  EXPECT_EQ(cw::Installed().installedVersion, "2.1");
  EXPECT_EQ(cw::Installed().installedBuild, 0ull);
  EXPECT_EQ(cw::Installed().ipv4MulticastTtl, 255u);

  Store("");
  cw::LoadInstalledSettings();
  EXPECT_EQ(cw::Installed().roleNumber, 0u);
  EXPECT_EQ(cw::Installed().componentName, "Chronwell Server");
  EXPECT_EQ(cw::Installed().ipv4MulticastTtl, 8u);
  EXPECT_EQ(cw::Installed().udpSendTimeoutMs, 1000u);
  EXPECT_EQ(cw::Installed().udpRecvTimeoutMs, 2000u);
}

}  // namespace
#endif  // _WIN32
