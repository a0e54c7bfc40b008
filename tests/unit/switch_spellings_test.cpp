// The spellings the man page and the completion show must be switches the parser takes as the
// very entry they document.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/switch_spellings.h"

namespace {

TEST(SwitchSpellings, EverySpellingChoosesItsOwnEntry) {
  std::set<std::string> seen;
  for (const cw::SwitchEntry* entry : cw::AllSwitchEntries()) {
    std::string spelling = cw::SwitchSpelling(*entry);
    ASSERT_EQ(spelling.front(), '-') << entry->name;
    EXPECT_EQ(cw::FindSwitch(std::string_view(spelling).substr(1)), entry)
        << spelling << " does not choose the entry " << entry->name;
    EXPECT_TRUE(seen.insert(spelling).second) << spelling << " shown for two entries";
  }
}

TEST(SwitchSpellings, TakesTheHelpTextsSpellingOfAPrefixEntry) {
  struct Case {
    const char* entry;
    const char* spelling;
  };
  // Prefix entries get the help's full word; '=' stays only where the switch needs it; an
  // entry the help never writes keeps its own name.
  const Case cases[] = {{"ptpmast", "-ptpMasters"}, {"leap", "-leapCheck"}, {"int", "-interfaces"},
                        {"cmd=", "-cmd="},          {"wait", "-wait"},       {"gsta", "-gsta"},
                        {"noex", "-noExpired"}};
  for (const Case& c : cases) {
    const cw::SwitchEntry* entry = cw::FindSwitch(c.entry);
    ASSERT_NE(entry, nullptr) << c.entry;
    EXPECT_EQ(cw::SwitchSpelling(*entry), c.spelling) << c.entry;
  }
}

}  // namespace
