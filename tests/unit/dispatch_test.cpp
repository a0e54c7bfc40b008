#include "app/dispatch.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/command_line.h"

namespace {

using cw::CheckSettings;

CheckSettings Parsed(std::vector<const char*> args) {
  args.insert(args.begin(), "cwcheck");
  CheckSettings s = cw::DefaultCheckSettings();
  testing::internal::CaptureStdout();
  uint32_t status = cw::ParseCommandLine(s, static_cast<int>(args.size()), args.data());
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, 0u);
  return s;
}

TEST(Dispatch, CommandLinesChooseTheFirstRowThatApplies) {
  struct Case {
    std::vector<const char*> args;
    const char* row;
    bool admin;
  } cases[] = {
      // No switch at all: the statistics of this machine or of the named one, for anybody.
      {{}, "stats", false},
      {{"host"}, "stats", false},
      // A switch that chooses nothing falls through to the last row, behind the check.
      {{"-nopause"}, "stats by default", true},
      {{"host", "-cmd=128"}, "stats by default", true},
      // Statistics before the variance report; the variance report before a sync.
      {{"host", "-stats", "-variance:5000"}, "stats", false},
      {{"-sync", "-variance:5000"}, "variance", false},
      {{"-?", "-firewall:open"}, "help", false},
      {{"-version", "-cpuid"}, "cpuid", false},
      // A sync to a named machine needs no administrator; a sync through the master does.
      {{"host", "-sync"}, "sync to a machine", false},
      {{"-sync", "-wait=5"}, "sync via the master", true},
      {{"-cmd=3"}, "sync via the master", true},
      {{"host", "-cmd=3"}, "sync to a machine", false},
      {{"-cmd=129"}, "resetStats", true},
      {{"-cmd=Version"}, "cmd", true},
      // The block list is shown to anybody and cleared only by an administrator.
      {{"-blockList"}, "blockList", false},
      {{"-blockList", "-clear"}, "blockList -clear", true},
      {{"-prepclone"}, "resetTimings", true},
      {{"-resetClockId"}, "resetTimings", true},
      {{"-lockinterphase"}, "lock", true},
      {{"-unlockphase"}, "unlock", true},
      {{"-trainingstop"}, "training stop", true},
      {{"-t5"}, "t5", true},
      {{"-stats2"}, "stats2", false},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const char* a : c.args) line += std::string(a) + " ";
    SCOPED_TRACE(line);
    const cw::CommandRow& row = cw::SelectCommand(Parsed(c.args));
    EXPECT_STREQ(row.name, c.row);
    EXPECT_EQ(row.needsAdministrator, c.admin);
  }
}

TEST(Dispatch, TheAdministratorCheckDividesTheChainOnce) {
  // Every row up to 27 is open to anybody, every row from 29 on needs an administrator.
  const auto& chain = cw::PrecedenceChain();
  ASSERT_FALSE(chain.empty());
  std::set<uint16_t> orders;
  for (const cw::CommandRow* row : chain) {
    SCOPED_TRACE(row->name);
    EXPECT_TRUE(orders.insert(row->order).second) << "two rows share a place in the chain";
    EXPECT_NE(row->order, 28u);
    EXPECT_EQ(row->needsAdministrator, row->order > 28);
    EXPECT_NE(row->applies, nullptr);
    EXPECT_NE(row->run, nullptr);
  }
  // The last row applies to everything.
  EXPECT_TRUE(chain.back()->applies(cw::DefaultCheckSettings()));
}

std::vector<std::string> ran;
uint32_t Recorder(const cw::CommandRow& row, const CheckSettings&) {
  ran.push_back(row.name);
  return 7;
}
int checks = 0;
uint32_t Refuse(std::string& explanation) {
  ++checks;
  explanation = "no";
  return 1314;
}
uint32_t Allow(std::string&) {
  ++checks;
  return 0;
}

TEST(Dispatch, TheAdministratorCheckGuardsOnlyTheRowsBehindIt) {
  struct Run {
    std::vector<const char*> args;
    cw::AdministratorCheck check;
    uint32_t status;
    int checks;
    bool handlerRan;
    const char* message;
  } runs[] = {
      {{"-stats"}, Refuse, 7, 0, true, ""},
      {{"-blockList"}, Refuse, 7, 0, true, ""},
      {{"-blockList", "-clear"}, Refuse, 1314, 1, false, "no"},
      {{"-firewall:open"}, Refuse, 1314, 1, false, "no"},
      {{"-nopause"}, Refuse, 1314, 1, false, "no"},
      {{"-firewall:open"}, Allow, 7, 1, true, ""},
  };
  for (const Run& r : runs) {
    SCOPED_TRACE(r.args.front());
    CheckSettings s = Parsed(r.args);
    ran.clear();
    checks = 0;
    std::string message;
    EXPECT_EQ(cw::DispatchCommand(s, message, Recorder, r.check), r.status);
    EXPECT_EQ(checks, r.checks);
    EXPECT_EQ(!ran.empty(), r.handlerRan);
    EXPECT_EQ(message, r.message);
  }
}

TEST(Dispatch, CommandsNotBuiltYetReturn50AndTheFrontEndsOwnWork) {
  std::string message;
  EXPECT_EQ(cw::DispatchCommand(Parsed({"-version"}), message), 0u);
  EXPECT_EQ(cw::SelectCommand(Parsed({"-hammer"})).run(cw::DefaultCheckSettings()), 50u);
  EXPECT_EQ(cw::NotBuilt(cw::DefaultCheckSettings()), 50u);
}

TEST(CommandTable, EverySwitchIsReachedByItsOwnSpelling) {
  // A new switch placed after a shorter prefix that swallows it (like "stat" before "stats2")
  // could never be typed.
  std::set<uint16_t> ranks;
  for (const cw::CommandRow& row : cw::CommandTable()) {
    for (const cw::SwitchEntry& entry : row.switches) {
      SCOPED_TRACE(entry.name);
      EXPECT_TRUE(ranks.insert(entry.rank).second) << "two switches share a rank";
      EXPECT_EQ(cw::FindSwitch(entry.name), &entry);
    }
  }
}

TEST(CommandTable, HelpBlocksHaveTheirOwnPlaces) {
  std::set<uint16_t> places;
  for (const cw::CommandRow& row : cw::CommandTable()) {
    for (const cw::HelpBlock& block : row.help) {
      SCOPED_TRACE(row.name);
      EXPECT_TRUE(places.insert(block.place).second) << "two help blocks share a place";
      EXPECT_FALSE(block.lines.empty());
    }
  }
}

}  // namespace
