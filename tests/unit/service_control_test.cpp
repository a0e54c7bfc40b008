#include "host/service_control.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/service_control.h"

namespace {

using namespace os::service_state;

// A service manager with one service that changes state on its own schedule, and a clock that
// only moves when someone sleeps.
class ScriptedPort final : public cw::ServicePort {
 public:
  // The service as the manager sees it.
  uint32_t state = kRunning;
  uint32_t waitHintMs = 0;
  bool acceptsParamChange = false;
  // Replies to the next calls of each kind (first used first; empty: 0).
  std::vector<uint32_t> stopWithReasonReplies, stopReplies, startReplies;
  // What a successful stop or start leads to, and after how many queries it gets there.
  uint32_t stateAfterStop = kStopped;
  uint32_t stateAfterStart = kRunning;
  int queriesUntilSettled = 2;

  std::vector<std::string> calls;
  uint64_t now = 0;

  uint32_t Connect(const std::string&) override { return 0; }
  uint32_t Query(const std::string&, os::ServiceStatus& out) override {
    if (pending_ != 0 && --countdown_ <= 0) {
      state = pending_;
      pending_ = 0;
    }
    out.state = state;
    out.waitHintMs = waitHintMs;
    out.acceptsParamChange = acceptsParamChange;
    return 0;
  }
  uint32_t StopWithReason(const std::string&, uint32_t reason, const std::string& comment) override {
    calls.push_back("stop " + std::to_string(reason) + " " + comment);
    return Begin(stopWithReasonReplies, kStopPending, stateAfterStop);
  }
  uint32_t Stop(const std::string&) override {
    calls.push_back("stop");
    return Begin(stopReplies, kStopPending, stateAfterStop);
  }
  uint32_t Start(const std::string&) override {
    calls.push_back("start");
    return Begin(startReplies, kStartPending, stateAfterStart);
  }
  uint32_t Reload(const std::string&) override {
    calls.push_back("paramchange");
    return 0;
  }
  uint32_t Control(const std::string&, uint32_t code) override {
    calls.push_back("control " + std::to_string(code));
    return 0;
  }
  void SleepMs(uint32_t ms) override {
    if (ms != 100) calls.push_back("sleep " + std::to_string(ms));
    now += ms;
  }
  uint64_t NowMs() override { return now; }

 private:
  uint32_t Begin(std::vector<uint32_t>& replies, uint32_t during, uint32_t after) {
    uint32_t reply = 0;
    if (!replies.empty()) {
      reply = replies.front();
      replies.erase(replies.begin());
    }
    // Success of a start also covers "already running": the state still settles as scripted.
    if (reply == 0 || reply == 1056) {
      state = during;
      pending_ = after;
      countdown_ = queriesUntilSettled;
    }
    return reply;
  }
  uint32_t pending_ = 0;
  int countdown_ = 0;
};

constexpr uint32_t kReason = cw::service_limits::kStopReasonReconfigure;

TEST(ServiceControl, StopCarriesTheReasonAndWaitsForStopped) {
  ScriptedPort port;
  cw::CServiceControl control(port);
  EXPECT_EQ(control.Stop("", "Chronwell Client", kReason, "CWCheck -PrepClone"), 0u);
  EXPECT_EQ(port.state, kStopped);
  EXPECT_EQ(port.calls, (std::vector<std::string>{"stop 1074003973 CWCheck -PrepClone"}));

  // Already stopped: nothing is sent.
  port.calls.clear();
  EXPECT_EQ(control.Stop("", "Chronwell Client", kReason, "x"), 0u);
  EXPECT_TRUE(port.calls.empty());
}

TEST(ServiceControl, RefusedStopsGetControl133AndASecondStop) {
  struct Case {
    uint32_t firstPlainReply;
    uint32_t result;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {5, 0, {"stop 1074003973 c", "stop", "control 133", "sleep 250", "stop"}},
      {1052, 0, {"stop 1074003973 c", "stop", "control 133", "sleep 250", "stop"}},
      // Any other refusal is the result, without the retry.
      {1051, 1051, {"stop 1074003973 c", "stop"}},
  };
  for (const Case& c : cases) {
    ScriptedPort port;
    port.stopWithReasonReplies = {1};  // the stop with a reason fails: the plain stop follows
    port.stopReplies = {c.firstPlainReply};
    cw::CServiceControl control(port);
    EXPECT_EQ(control.Stop("", "s", kReason, "c"), c.result) << c.firstPlainReply;
    EXPECT_EQ(port.calls, c.calls) << c.firstPlainReply;
  }
}

TEST(ServiceControl, StopThatNeverEndsGives1053AfterTheWaitLimit) {
  ScriptedPort port;
  port.stateAfterStop = kStopPending;
  cw::CServiceControl control(port);
  EXPECT_EQ(control.Stop("", "s", 0, ""), 1053u);
  EXPECT_GE(port.now, 10000u);
  EXPECT_LT(port.now, 10200u);
}

TEST(ServiceControl, StartWaitsForTheHintButNeverBeyond120Seconds) {
  struct Case {
    uint32_t hintMs;
    uint64_t waitedAtLeast;
  };
  // A ten-hour hint is capped; a 30 s hint lengthens the 10 s limit; a small one does not shorten it.
  const Case cases[] = {{36'000'000u, 120'000}, {30'000, 30'000}, {500, 10'000}};
  for (const Case& c : cases) {
    ScriptedPort port;
    port.state = kStopped;
    port.waitHintMs = c.hintMs;
    port.stateAfterStart = kStartPending;  // never gets there
    cw::CServiceControl control(port);
    EXPECT_EQ(control.Start("", "s"), 1053u) << c.hintMs;
    EXPECT_GE(port.now, c.waitedAtLeast) << c.hintMs;
    EXPECT_LT(port.now, c.waitedAtLeast + 200) << c.hintMs;
  }
}

TEST(ServiceControl, StartOutcomes) {
  {
    ScriptedPort port;  // already running: nothing sent
    EXPECT_EQ(cw::CServiceControl(port).Start("", "s"), 0u);
    EXPECT_TRUE(port.calls.empty());
  }
  {
    ScriptedPort port;  // the manager says it is already running
    port.state = kStopped;
    port.startReplies = {1056};
    EXPECT_EQ(cw::CServiceControl(port).Start("", "s"), 0u);
  }
  {
    ScriptedPort port;  // it gave up starting
    port.state = kStopped;
    port.stateAfterStart = kStopped;
    EXPECT_EQ(cw::CServiceControl(port).Start("", "s"), 1062u);
  }
  {
    ScriptedPort port;
    port.state = kStopped;
    port.startReplies = {1058};  // disabled
    EXPECT_EQ(cw::CServiceControl(port).Start("", "s"), 1058u);
  }
}

TEST(ServiceControl, ReloadByParameterChangeOrByRestart) {
  {
    ScriptedPort port;
    port.state = kStopped;  // nothing to reload: not reported as done
    EXPECT_EQ(cw::CServiceControl(port).Reload("", "s"), 1062u);
    EXPECT_TRUE(port.calls.empty());
  }
  {
    ScriptedPort port;
    port.state = kStartPending;
    EXPECT_EQ(cw::CServiceControl(port).Reload("", "s"), 1061u);
  }
  {
    ScriptedPort port;
    port.acceptsParamChange = true;
    EXPECT_EQ(cw::CServiceControl(port).Reload("", "s"), 0u);
    EXPECT_EQ(port.calls, (std::vector<std::string>{"paramchange"}));
  }
  {
    ScriptedPort port;
    EXPECT_EQ(cw::CServiceControl(port).Reload("", "s"), 0u);
    EXPECT_EQ(port.calls, (std::vector<std::string>{"stop", "start"}));
    EXPECT_EQ(port.state, kRunning);
  }
}

TEST(ServiceControl, SystemdWordsReadAsTheServiceManagers) {
  const std::pair<const char*, uint32_t> states[] = {
      {"active", kRunning},           {"reloading", kRunning},    {"activating", kStartPending},
      {"deactivating", kStopPending}, {"inactive", kStopped},     {"failed", kStopped},
      {"maintenance", kStopped},
  };
  for (auto [text, state] : states) EXPECT_EQ(os::ServiceStateFromActiveState(text), state) << text;

  const std::pair<const char*, uint32_t> errors[] = {
      {"org.freedesktop.systemd1.NoSuchUnit", 1060},
      {"org.freedesktop.DBus.Error.AccessDenied", 5},
      {"org.freedesktop.systemd1.OnlyByDependency", 1052},
      {"org.freedesktop.DBus.Error.ServiceUnknown", 1722},
      {"org.freedesktop.DBus.Error.NameHasNoOwner", 1722},
      {"org.freedesktop.DBus.Error.NoReply", 1053},
      {"org.freedesktop.DBus.Error.Failed", 0},
  };
  for (auto [name, status] : errors) EXPECT_EQ(os::ServiceStatusFromBusError(name), status) << name;

  EXPECT_EQ(os::ServiceUnitName("Chronwell Client"), "chronwell-client.service");
  EXPECT_EQ(os::ServiceUnitName("Chronwell Server"), "chronwell-server.service");
  EXPECT_EQ(os::ServiceUnitName("cwlinux.service"), "cwlinux.service");
}

}  // namespace
