// The firewall rule engine: what an open ensures and changes, what a close deletes, and the run's
// outcome over a scripted backend (first failure, stop event, refusals before anything is read).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/output_sink.h"
#include "common/process_state.h"
#include "host/firewall_command.h"
#include "host/firewall_rules.h"

namespace {

using cw::FirewallProfiles;
using cw::FirewallRow;
using cw::FirewallTraits;

// Only kWindows has profiles. With kNft, profiles are neither compared nor changed, as the last
// case of the next test shows.
constexpr FirewallTraits kWindows{.hasProfiles = true};
constexpr FirewallTraits kNft{.hasProfiles = false};

// Builds a row as if it had been read from the system; `exists` is true, so Ensure treats it as a
// rule already present.
FirewallRow Found(uint16_t port, bool enabled, FirewallProfiles profiles, bool nameDiffers = false) {
  FirewallRow row;
  row.exists = true;
  row.port = port;
  row.enabled = enabled;
  row.profiles = profiles;
  row.nameDiffers = nameDiffers;
  return row;
}

// Ensure returns whether anything must change and sets `dirty` to the same value. `enable` is set
// only for a disabled row. Profiles are set to exactly the wanted set, both removing extras and
// adding what is missing. A wanted port of 0 keeps the row's port. With kNft the profiles stay as
// they were.
TEST(FirewallEnsure, ChangesOnlyWhatDiffers) {
  const FirewallProfiles priv{.privateProfile = true};
  const FirewallProfiles privDomain{.privateProfile = true, .domain = true};
  const FirewallProfiles all{true, true, true, false};
  struct Case {
    const char* what;
    FirewallRow row;
    FirewallProfiles wanted;
    uint16_t port;
    FirewallTraits traits;
    bool changed, enable, profilesChanged, portChanged;
    FirewallProfiles after;
  };
  const Case cases[] = {
      {"as wanted", Found(123, true, priv), priv, 123, kWindows, false, false, false, false, priv},
      {"disabled", Found(123, false, priv), priv, 123, kWindows, true, true, false, false, priv},
      {"extra profiles cleared", Found(123, true, all), priv, 123, kWindows, true, false, true,
       false, priv},
      {"missing profile added", Found(123, true, priv), privDomain, 123, kWindows, true, false,
       true, false, privDomain},
      {"port moved", Found(9909, true, priv), priv, 9999, kWindows, true, false, false, true, priv},
      {"port 0 keeps", Found(9909, true, priv), priv, 0, kWindows, false, false, false, false, priv},
      {"nft ignores profiles", Found(123, true, all), priv, 123, kNft, false, false, false, false,
       all},
  };
  for (const Case& c : cases) {
    FirewallRow row = c.row;
    EXPECT_EQ(cw::EnsureFirewallRow(row, 4, c.wanted, c.port, c.traits), c.changed) << c.what;
    EXPECT_EQ(row.dirty, c.changed) << c.what;
    EXPECT_EQ(row.enable, c.enable) << c.what;
    EXPECT_EQ(row.profilesChanged, c.profilesChanged) << c.what;
    EXPECT_EQ(row.portChanged, c.portChanged) << c.what;
    // Profiles are compared through their text, so with kNft, whose text is always "All", this
    // comparison cannot tell profile sets apart.
    EXPECT_EQ(cw::FirewallProfileText(row.profiles, c.traits),
              cw::FirewallProfileText(c.after, c.traits))
        << c.what;
  }
}

// A row that does not exist is a change and takes its name from table row 4. A found row whose
// name differs is dirty even when port, state and profiles all match.
TEST(FirewallEnsure, NewRowTakesItsNameAndRenamedRowIsDirty) {
  FirewallRow fresh;
  fresh.port = 123;
  EXPECT_TRUE(cw::EnsureFirewallRow(fresh, 4, {.privateProfile = true}, 123, kWindows));
  EXPECT_EQ(fresh.foundName, "Chronwell II NTP");

  FirewallRow renamed = Found(123, true, {.privateProfile = true}, true);
  EXPECT_TRUE(cw::EnsureFirewallRow(renamed, 4, {.privateProfile = true}, 123, kWindows));
  EXPECT_TRUE(renamed.dirty);
}

// Names appear in the order Public, Private, Domain. An empty set reads "All", and kNft always
// reads "All".
TEST(FirewallProfileText, OrderAndAll) {
  EXPECT_EQ(cw::FirewallProfileText({.privateProfile = true, .domain = true}, kWindows),
            "Private,Domain");
  EXPECT_EQ(cw::FirewallProfileText({true, true, true, false}, kWindows), "Public,Private,Domain");
  EXPECT_EQ(cw::FirewallProfileText({}, kWindows), "All");
  EXPECT_EQ(cw::FirewallProfileText({.domain = true}, kNft), "All");
}

// Each pair is a table row index and the port opened for it. Rows 9 and 10 take monitorPort. On a
// server, entries 7 and 8 are row 12 with httpPort and then row 11, so this list does not follow
// row order throughout.
TEST(FirewallRowsToOpen, ClientAndServerRows) {
  auto client = cw::RowsToOpen({.server = false, .monitorPort = 9999});
  std::vector<std::pair<size_t, uint16_t>> wantClient = {{0, 9909}, {1, 9909}, {2, 319}, {3, 320},
                                                         {4, 123},  {9, 9999}, {10, 9999}};
  EXPECT_EQ(client, wantClient);
  auto server = cw::RowsToOpen({.server = true, .monitorPort = 9999, .httpPort = 8080});
  ASSERT_EQ(server.size(), 13u);
  EXPECT_EQ(server[7], (std::pair<size_t, uint16_t>{12, 8080}));
  EXPECT_EQ(server[8], (std::pair<size_t, uint16_t>{11, 9910}));
}

// Only the second rule, with the same name, is a duplicate. The lower-case "chronwell ii ntp"
// neither counts as a duplicate nor replaces row 4's key. Row 5 was never found and keeps its
// reset port, 13. The plan holds a single step, which deletes the duplicate.
TEST(FirewallLoad, OnlyAnExactCopyIsADuplicate) {
  cw::FirewallState state;
  cw::ResetFirewallState(state);
  cw::TakeFoundRule(state, {.row = 4, .key = "7", .name = "Chronwell II NTP", .port = 123, .enabled = false, .profiles = {}});
  cw::TakeFoundRule(state, {.row = 4, .key = "8", .name = "Chronwell II NTP", .port = 123, .enabled = false, .profiles = {}});
  cw::TakeFoundRule(state, {.row = 4, .key = "9", .name = "chronwell ii ntp", .port = 123, .enabled = false, .profiles = {}});
  ASSERT_EQ(state.duplicates.size(), 1u);
  EXPECT_EQ(state.duplicates[0].key, "8");
  EXPECT_EQ(state.rows[4].key, "7");
  EXPECT_EQ(state.rows[5].port, 13);  // reset to the default

  auto steps = cw::PlanFirewallSteps(state);
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_TRUE(steps[0].duplicate);
  EXPECT_EQ(steps[0].action, cw::FirewallAction::Delete);
}

// A backend that reads a fixed set of rules and answers each step from a script.
class ScriptedFirewall : public cw::FirewallBackend {
 public:
  // kNft means profiles play no part in these runs.
  cw::FirewallTraits Traits() const override { return kNft; }
  // `reads` counts CheckState calls, so a run that refuses its arguments must leave it at 0.
  uint32_t CheckState() override {
    ++reads;
    return 0;
  }
  uint32_t Load(cw::FirewallState& state) override {
    for (const cw::FoundRule& r : rules) cw::TakeFoundRule(state, r);
    return 0;
  }
  uint32_t DeleteObsolete() override { return 0; }
  // Records every step in order and sets the process stop event once `stopAfter` steps have run.
  // It answers from `answers` in turn and with 0 once they run out.
  uint32_t RunStep(const cw::FirewallStep& step, const cw::FirewallState&,
                   const std::string&) override {
    steps.push_back(step);
    if (stopAfter && steps.size() == stopAfter) cw::ProcessStopEvent().Set();
    return steps.size() <= answers.size() ? answers[steps.size() - 1] : 0;
  }
  std::vector<cw::FoundRule> rules;
  std::vector<uint32_t> answers;
  std::vector<cw::FirewallStep> steps;
  size_t stopAfter = 0;
  int reads = 0;
};

struct Outcome {
  uint32_t status;
  std::string text;
};

// Output is attached to the recorder only for this run. The stop event is reset afterwards so the
// next run on the same backend does not start stopped.
Outcome RunWith(ScriptedFirewall& backend, const std::string& argument, FirewallProfiles profiles = {}) {
  cw::PlainTextRecorder recorder;
  cw::Output().Attach(recorder);
  cw::FirewallContext context{backend, {}, false};
  uint32_t status = cw::RunFirewallWith({"", argument, profiles}, context);
  cw::Output().Detach(recorder);
  cw::ProcessStopEvent().Reset();
  return {status, recorder.text()};
}

// Builds a found rule with the table's own name for `row`, enabled and with profiles {true, true,
// true, false}.
cw::FoundRule Ours(size_t row, const char* key, uint16_t port) {
  return {.row = row, .key = key, .name = cw::kFirewallRules[row].name, .port = port,
          .enabled = true, .profiles = {true, true, true, false}};
}

// The second step fails with 1066 and the third with 258. The result is the first failure, 1066,
// yet all 7 steps still run, and "Changes complete" is not printed.
TEST(FirewallRun, FirstFailureIsTheResultAndNoCompletion) {
  ScriptedFirewall backend;
  backend.answers = {0, 1066, 258};
  Outcome run = RunWith(backend, "open");
  EXPECT_EQ(run.status, 1066u);
  EXPECT_EQ(backend.steps.size(), 7u);  // the others still ran
  EXPECT_EQ(run.text.find("Changes complete"), std::string::npos);
}

TEST(FirewallRun, OpenWhenAllPresentChangesNothing) {
  ScriptedFirewall backend;
  for (size_t row : {0, 1, 2, 3, 4, 9, 10}) {
    backend.rules.push_back(Ours(row, "1", cw::kFirewallRules[row].defaultPort));
  }
  // "OFF" is taken as an open request. With all seven client rules present and enabled, no step
  // runs.
  Outcome run = RunWith(backend, "OFF");
  EXPECT_EQ(run.status, 0u);
  EXPECT_TRUE(backend.steps.empty());
  EXPECT_NE(run.text.find("No changes needed\n"), std::string::npos);

  // The only step is the delete of the copy with key "2", and the first copy with key "1" is kept.
  backend.rules.push_back(Ours(4, "2", 123));  // a second copy of row 5
  run = RunWith(backend, "open");
  ASSERT_EQ(backend.steps.size(), 1u);
  EXPECT_EQ(backend.steps[0].key, "2");
  EXPECT_NE(run.text.find("Changes complete\n"), std::string::npos);
}

// "on" is taken as close. Each found rule of ours is deleted in table order, so row 0's key "7"
// comes first. The text shows "{All}" because kNft has no profiles. With stopAfter 1, the stop
// event set during the first step ends the run with 1115, and no second step runs.
TEST(FirewallRun, CloseDeletesOursAndStopsOnTheStopEvent) {
  ScriptedFirewall backend;
  backend.rules = {Ours(4, "5", 123), Ours(12, "6", 80), Ours(0, "7", 9909)};
  Outcome run = RunWith(backend, "on");
  EXPECT_EQ(run.status, 0u);
  ASSERT_EQ(backend.steps.size(), 3u);
  EXPECT_EQ(backend.steps[0].key, "7");  // table order
  EXPECT_NE(run.text.find("Delete Chronwell II CW2-HTTP {All}...\n"), std::string::npos);

  backend.steps.clear();
  backend.stopAfter = 1;
  run = RunWith(backend, "close");
  EXPECT_EQ(run.status, 1115u);
  EXPECT_EQ(backend.steps.size(), 1u);
}

// Each refusal gives 87 before CheckState runs: close with specific profiles, open with the
// standard profile, an unknown argument, and a machine name other than "".
TEST(FirewallRun, RefusalsComeBeforeAnythingIsRead) {
  struct Case {
    const char* argument;
    FirewallProfiles profiles;
    const char* text;
  };
  const Case cases[] = {
      {"close", {.domain = true}, "Cannot close only specific profiles"},
      {"open", {.standard = true}, "not standard"},
      {"shut", {}, "Was expecting -firewall:open or -firewall:close\n"},
  };
  for (const Case& c : cases) {
    ScriptedFirewall backend;
    Outcome run = RunWith(backend, c.argument, c.profiles);
    EXPECT_EQ(run.status, 87u) << c.argument;
    EXPECT_EQ(backend.reads, 0) << c.argument;
    EXPECT_NE(run.text.find(c.text), std::string::npos) << run.text;
  }
  ScriptedFirewall backend;
  cw::FirewallContext context{backend, {}, false};
  EXPECT_EQ(cw::RunFirewallWith({"othermachine", "open", {}}, context), 87u);
  EXPECT_EQ(backend.reads, 0);
}

}  // namespace
