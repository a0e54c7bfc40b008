// Events the program creates carry an explicit DACL, read back here with the plain Win32 calls:
// SYSTEM and Administrators full access, authenticated users and the owner only wait and set.
#ifdef _WIN32
#include <gtest/gtest.h>
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <string>

#include "os/named_event.h"

namespace {

struct Entry {
  std::string sid;
  DWORD mask;
};

std::string SidText(PSID sid) {
  char* text = nullptr;
  if (!ConvertSidToStringSidA(sid, &text)) return "?";
  std::string out = text;
  LocalFree(text);
  return out;
}

TEST(NamedEventWin32, CreatedEventsHaveAnExplicitDaclWithoutWriteDacForUsers) {
  const std::string name = "Global\\cwcheck-unit-dacl-" + std::to_string(GetCurrentProcessId());
  os::NamedEvent event;
  bool existed = true;
  ASSERT_EQ(os::NamedEvent::Create(name, true, event, existed), 0u);
  EXPECT_FALSE(existed);

  HANDLE h = OpenEventA(READ_CONTROL, FALSE, name.c_str());
  ASSERT_NE(h, nullptr) << GetLastError();
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  ASSERT_EQ(GetSecurityInfo(h, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr, &sd),
            static_cast<DWORD>(ERROR_SUCCESS));
  CloseHandle(h);
  ASSERT_NE(dacl, nullptr) << "a null DACL lets everyone in";

  std::vector<Entry> entries;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    ACCESS_ALLOWED_ACE* ace = nullptr;
    ASSERT_TRUE(GetAce(dacl, i, reinterpret_cast<void**>(&ace)));
    ASSERT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    entries.push_back({SidText(&ace->SidStart), ace->Mask});
  }
  LocalFree(sd);

  constexpr DWORD kAll = EVENT_ALL_ACCESS;
  constexpr DWORD kUser = SYNCHRONIZE | EVENT_MODIFY_STATE;
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].sid, "S-1-5-18");      // SYSTEM
  EXPECT_EQ(entries[1].sid, "S-1-5-32-544");  // Administrators
  EXPECT_EQ(entries[2].sid, "S-1-5-11");      // authenticated users
  EXPECT_EQ(entries[3].sid, "S-1-3-4");       // owner rights
  for (size_t i = 0; i < 2; ++i)
    EXPECT_TRUE(entries[i].mask == GENERIC_ALL || (entries[i].mask & kAll) == kAll) << std::hex << entries[i].mask;
  for (size_t i = 2; i < 4; ++i) EXPECT_EQ(entries[i].mask, kUser) << entries[i].sid;

  // The creator itself still waits on and signals it.
  EXPECT_EQ(event.Set(), 0u);
  EXPECT_EQ(event.Wait(0), 0u);
  EXPECT_EQ(event.Reset(), 0u);
  EXPECT_EQ(event.Wait(0), static_cast<uint32_t>(WAIT_TIMEOUT));
}

}  // namespace
#endif
