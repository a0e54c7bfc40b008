// The .reg text reader and writer on their own: the encodings and older forms a store may come in.
#include "os/reg_text.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <string>
#include <thread>

namespace {

std::string Narrow(const std::vector<uint8_t>& data) { return std::string(data.begin(), data.end()); }

TEST(RegText, ReadsUtf16FilesRegedit4FilesAndMergesRepeatedKeys) {
  // regedit's own export: UTF-16LE with a byte-order mark.
  std::u16string wide = u"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\U]\r\n\"\u00e9\"=\"\u20ac\"\r\n";
  std::string bytes = "\xFF\xFE";
  for (char16_t c : wide) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  os::RegDocument doc;
  ASSERT_EQ(os::ParseRegText(bytes, doc), 0u);
  ASSERT_EQ(doc.sections().size(), 1u);
  EXPECT_EQ(doc.sections()[0].values()[0].name, "\xC3\xA9");
  EXPECT_EQ(Narrow(doc.sections()[0].values()[0].data), std::string("\xE2\x82\xAC", 3) + '\0');
  EXPECT_EQ(doc.newline, "\r\n");

  // REGEDIT4 keeps hex(2)/hex(7) as narrow bytes; a rewrite puts them in the current form.
  ASSERT_EQ(os::ParseRegText("REGEDIT4\n\n[HKEY_CURRENT_USER\\X]\n\"E\"=hex(2):25,41,25,00\n", doc), 0u);
  EXPECT_EQ(Narrow(doc.sections()[0].values()[0].data), std::string("%A%\0", 4));
  EXPECT_EQ(os::SerialiseRegText(doc),
            "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\X]\n\"E\"=hex(2):25,00,41,00,25,00,00,00\n\n");

  // A key listed twice is one key; a value given twice keeps its place and takes the last data.
  ASSERT_EQ(os::ParseRegText("Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\A]\n\"x\"=dword:1\n"
                             "\"y\"=\"1\"\n[hkey_local_machine\\a]\n\"X\"=dword:2\n",
                             doc),
            0u);
  ASSERT_EQ(doc.sections().size(), 1u);
  ASSERT_EQ(doc.sections()[0].values().size(), 2u);
  EXPECT_EQ(doc.sections()[0].values()[0].name, "x");
  EXPECT_EQ(doc.sections()[0].values()[0].data, (std::vector<uint8_t>{2, 0, 0, 0}));
}

// Text kept as it was read (comments before the first key, an untouched key) may end in a bare CR;
// a rewrite must still read back, or the next read of the store would fail.
TEST(RegText, KeptTextEndingInABareCarriageReturnStillReadsBack) {
  for (const char* text : {"REGEDIT4\n\t\r\n\t\t;\t\n\r",
                           "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\"x\"=dword:1\r"}) {
    os::RegDocument first, second;
    ASSERT_EQ(os::ParseRegText(text, first), 0u) << text;
    ASSERT_EQ(os::ParseRegText(os::SerialiseRegText(first), second), 0u) << text;
    EXPECT_EQ(second.sections().size(), first.sections().size());
  }
}

TEST(RegText, MalformedInputNamesTheLine) {
  os::RegDocument doc;
  size_t line = 0;
  EXPECT_EQ(os::ParseRegText("Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\A]\n"
                             "\"ok\"=hex:01,\\\n  02\n\"bad\"=dword:xyz\n",
                             doc, &line),
            1009u);
  EXPECT_EQ(line, 6u);
  EXPECT_EQ(os::ParseRegText(std::string(os::kMaxRegTextSize + 1, ' '), doc), 1009u);
  EXPECT_EQ(os::ParseRegText("", doc), 0u);  // an empty file is an empty registry
  EXPECT_TRUE(doc.sections().empty());
}

// Sections and values are found through indexes: whatever is added, replaced, inserted or removed,
// every name is found in any case, at its own place, and parents exist while they have children.
TEST(RegText, IndexesFollowEveryChange) {
  os::RegSection section("HKEY_LOCAL_MACHINE\\K", true);
  for (int i = 0; i < 40; ++i) EXPECT_TRUE(section.Set({"Name" + std::to_string(i), os::RegType::Dword, {1}}));
  EXPECT_FALSE(section.Set({"NAME7", os::RegType::Binary, {9}}));  // replaced, keeps its spelling and place
  ASSERT_TRUE(section.Remove("name3"));
  EXPECT_FALSE(section.Remove("name3"));
  ASSERT_EQ(section.values().size(), 39u);
  for (size_t i = 0; i < section.values().size(); ++i) {
    std::string upper = section.values()[i].name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(section.Find(upper), &section.values()[i]) << upper;
  }
  EXPECT_EQ(section.Find("name7")->name, "Name7");
  EXPECT_EQ(section.Find("name7")->data, (std::vector<uint8_t>{9}));
  EXPECT_EQ(section.Find("Name3"), nullptr);
  os::RegSection copy = section;  // a copy has its own index over its own values
  ASSERT_TRUE(copy.Remove("Name0"));
  EXPECT_EQ(copy.Find("name39"), &copy.values().back());
  EXPECT_NE(section.Find("name0"), nullptr);

  os::RegDocument doc;
  ASSERT_EQ(os::ParseRegText("Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\A\\B\\C]\n"
                             "[HKEY_LOCAL_MACHINE\\Z]\n",
                             doc),
            0u);
  EXPECT_TRUE(doc.KeyExists("hkey_local_machine\\a"));  // a parent the file leaves out
  EXPECT_TRUE(doc.HasSubkeys("HKEY_LOCAL_MACHINE\\A\\B"));
  EXPECT_FALSE(doc.KeyExists("HKEY_LOCAL_MACHINE\\A\\C"));
  doc.Insert("HKEY_LOCAL_MACHINE\\A\\B\\D");  // behind its parent's subtree, before Z
  for (int i = 0; i < 100; ++i) doc.Append("HKEY_LOCAL_MACHINE\\Z\\N" + std::to_string(i), true);
  ASSERT_EQ(doc.sections()[1].path, "HKEY_LOCAL_MACHINE\\A\\B\\D");
  ASSERT_TRUE(doc.Remove("hkey_local_machine\\a\\b\\c"));
  EXPECT_FALSE(doc.Remove("HKEY_LOCAL_MACHINE\\A\\B\\C"));
  for (const auto& s : doc.sections()) EXPECT_EQ(doc.Find(s.path), &s) << s.path;
  EXPECT_EQ(doc.Find("HKEY_LOCAL_MACHINE\\A\\B\\C"), nullptr);
  EXPECT_EQ(doc.Subkeys("HKEY_LOCAL_MACHINE\\A\\B"), (std::vector<std::string>{"D"}));
  ASSERT_TRUE(doc.Remove("HKEY_LOCAL_MACHINE\\A\\B\\D"));
  EXPECT_FALSE(doc.KeyExists("HKEY_LOCAL_MACHINE\\A"));
  EXPECT_EQ(doc.Subkeys("HKEY_LOCAL_MACHINE\\Z").size(), 100u);
}

// A key's values stay text until first asked for: whoever asks first (any thread, a copy of the
// document, a rewrite) gets the same values, repeated names resolved as the reader resolves them.
TEST(RegText, ValuesReadLaterAreTheValuesReadNow) {
  const std::string text =
      "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\A]\n; note\n\"x\"=dword:1\n"
      "\"b\"=hex:01,\\\n  02\n\"X\"=\"last\"\n\n[HKEY_LOCAL_MACHINE\\B]\n@=\"d\"\n";
  os::RegDocument doc;
  ASSERT_EQ(os::ParseRegText(text, doc), 0u);
  const os::RegDocument copy = doc;  // copied before anything was read
  std::vector<std::thread> readers;
  std::atomic<int> right{0};
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      const os::RegSection* a = doc.Find("HKEY_LOCAL_MACHINE\\A");
      const os::RegValue* x = a->Find("x");
      if (a->values().size() == 2 && x && x->type == os::RegType::Sz && a->Find("B")->data == std::vector<uint8_t>{1, 2})
        ++right;
    });
  }
  for (auto& r : readers) r.join();
  EXPECT_EQ(right.load(), 4);
  ASSERT_EQ(copy.sections()[0].values().size(), 2u);
  EXPECT_EQ(copy.sections()[0].values()[0].name, "x");
  EXPECT_EQ(Narrow(copy.sections()[0].values()[0].data), std::string("last\0", 5));
  EXPECT_EQ(os::SerialiseRegText(doc), text);  // untouched keys are written back as they stood
}

}  // namespace
