// The Linux registry store: a .reg text file behind the RegKey interface.
#ifndef _WIN32
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "common/win_status.h"
#include "os/registry.h"

namespace {

namespace fs = std::filesystem;
using os::RegKey;
using os::RegRoot;
using os::RegType;
using os::RegValue;
namespace st = cw::status;

// Key path shared by most tests; the reader later opens it in other cases and with a leading
// backslash, so it also serves as the reference spelling that must survive in the file.
const char* kParams = "Software\\Ashgrove\\Chronwell Server\\Parameters";

// Each test gets a fresh temporary directory and points the store's environment variable at a file
// inside it, so no test sees another's store or the machine's real one.
class RegistryStore : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the trailing XXXXXX in place, which is why the pattern is kept in a
    // writable std::string and passed by data().
    std::string pattern = (fs::temp_directory_path() / "cwreg-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    store_ = dir_ / "sub" / "registry.reg";
    setenv("CHRONWELL_REGISTRY", store_.c_str(), 1);
  }
  void TearDown() override {
    // Unset before removal so nothing that runs later can reach the deleted path through the
    // variable.
    unsetenv("CHRONWELL_REGISTRY");
    fs::remove_all(dir_);
  }

  // Binary mode keeps CRLF, a byte-order mark and odd bytes exactly as given, so the store reads
  // the same bytes the test wrote.
  void WriteStore(const std::string& text) {
    fs::create_directories(store_.parent_path());
    std::ofstream(store_, std::ios::binary) << text;
  }
  std::string ReadStore() const {
    std::ifstream in(store_, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // EXPECT rather than ASSERT, because gtest's ASSERT returns void and cannot be used in a
  // function that returns a RegKey; on failure the returned key is simply closed.
  RegKey CreateParams() {
    RegKey key;
    EXPECT_EQ(RegKey::Create(RegRoot::LocalMachine, kParams, key), st::kSuccess);
    return key;
  }

  fs::path dir_;
  fs::path store_;
};

// Each writer is called on one handle, then the handle is dropped before the file is read, so the
// text checked is what reached disk.
TEST_F(RegistryStore, EveryTypeRoundTripsThroughTheFileInRegeditForm) {
  {
    RegKey key = CreateParams();
    ASSERT_EQ(key.WriteString("Name", "C:\\Program Files\\\"quoted\""), 0u);
    ASSERT_EQ(key.WriteString("Path", "%SystemRoot%\\x", RegType::ExpandSz), 0u);
    ASSERT_EQ(key.WriteDword("Count", 10), 0u);
    ASSERT_EQ(key.WriteQword("Big", 0x0102030405060708ull), 0u);
    ASSERT_EQ(key.WriteMultiString("List", {"ab", "c"}), 0u);
    ASSERT_EQ(key.WriteBinary("Blob", {0x00, 0xff, 0x10}), 0u);
    ASSERT_EQ(key.WriteString("", "default"), 0u);
    ASSERT_EQ(key.WriteString("Accent", "\xC3\xA9t\xC3\xA9"), 0u);
  }
  // The text is what regedit writes: hex(2)/hex(7) hold UTF-16LE, qwords little-endian bytes.
  std::string text = ReadStore();
  // rfind at position 0 only matches at the start, so this checks the header comes first, followed
  // by one blank line.
  EXPECT_EQ(text.rfind("Windows Registry Editor Version 5.00\n\n", 0), 0u) << text;
  // The three parent keys appear as their own sections because Create makes every missing ancestor
  // of the path.
  for (const char* line : {
           "[HKEY_LOCAL_MACHINE\\Software]\n",
           "[HKEY_LOCAL_MACHINE\\Software\\Ashgrove\\Chronwell Server]\n",
           "[HKEY_LOCAL_MACHINE\\Software\\Ashgrove\\Chronwell Server\\Parameters]\n",
           "\"Name\"=\"C:\\\\Program Files\\\\\\\"quoted\\\"\"\n",
           "\"Path\"=hex(2):25,00,53,00,79,00,73,00,74,00,65,00,6d,00,52,00,6f,00,6f,00,74,\\\n"
           "  00,25,00,5c,00,78,00,00,00\n",
           "\"Count\"=dword:0000000a\n",
           "\"Big\"=hex(b):08,07,06,05,04,03,02,01\n",
           "\"List\"=hex(7):61,00,62,00,00,00,63,00,00,00,00,00\n",
           "\"Blob\"=hex:00,ff,10\n",
           "@=\"default\"\n",
       }) {
    // Each expected line is searched for on its own, so the order of values in the file is not
    // part of this check.
    EXPECT_NE(text.find(line), std::string::npos) << "missing " << line << " in\n" << text;
  }

  // A new handle opened read-only after the writer is gone, so every value below comes back from
  // the file rather than from the writing handle.
  RegKey key;
  ASSERT_EQ(RegKey::Open(RegRoot::LocalMachine, kParams, false, key), 0u);
  std::string s;
  EXPECT_EQ(key.ReadString("Name", s), 0u);
  EXPECT_EQ(s, "C:\\Program Files\\\"quoted\"");
  EXPECT_EQ(key.ReadString("Path", s), 0u);
  EXPECT_EQ(s, "%SystemRoot%\\x");
  EXPECT_EQ(key.ReadString("", s), 0u);
  EXPECT_EQ(s, "default");
  EXPECT_EQ(key.ReadString("Accent", s), 0u);
  EXPECT_EQ(s, "\xC3\xA9t\xC3\xA9");
  uint32_t d = 0;
  EXPECT_EQ(key.ReadDword("Count", d), 0u);
  EXPECT_EQ(d, 10u);
  uint64_t q = 0;
  EXPECT_EQ(key.ReadQword("Big", q), 0u);
  EXPECT_EQ(q, 0x0102030405060708ull);
  std::vector<std::string> list;
  EXPECT_EQ(key.ReadMultiString("List", list), 0u);
  EXPECT_EQ(list, (std::vector<std::string>{"ab", "c"}));
  std::vector<uint8_t> blob;
  EXPECT_EQ(key.ReadBinary("Blob", blob), 0u);
  EXPECT_EQ(blob, (std::vector<uint8_t>{0x00, 0xff, 0x10}));
  RegValue raw;
  EXPECT_EQ(key.Read("Name", raw), 0u);
  EXPECT_EQ(raw.type, RegType::Sz);
  // Windows returns REG_SZ data with its zero terminator, so the raw bytes end in 0 even though
  // ReadString strips it.
  EXPECT_EQ(raw.data.back(), 0);  // stored with its terminator, as Windows returns it

  // Texts a quoted string cannot carry still round-trip (as hex(1)), long binaries wrap.
  RegKey w;
  ASSERT_EQ(RegKey::Open(RegRoot::LocalMachine, kParams, true, w), 0u);
  ASSERT_EQ(w.WriteString("Lines", "one\r\ntwo"), 0u);
  std::vector<uint8_t> longBlob(300);
  for (size_t i = 0; i < longBlob.size(); ++i) longBlob[i] = static_cast<uint8_t>(i);
  ASSERT_EQ(w.WriteBinary("Long", longBlob), 0u);
  EXPECT_EQ(w.ReadString("Lines", s), 0u);
  EXPECT_EQ(s, "one\r\ntwo");
  EXPECT_EQ(w.ReadBinary("Long", blob), 0u);
  EXPECT_EQ(blob, longBlob);
  // The UTF-16LE bytes of "one\r\ntwo" as hex(1); only the prefix is matched, so the wrapping of
  // the rest does not matter.
  EXPECT_NE(ReadStore().find("\"Lines\"=hex(1):6f,00,6e,00,65,00,0d,00,0a,00"), std::string::npos);
}

// Covers a UTF-8 byte-order mark, CRLF endings, a comment line, a hex(7) value continued with a
// trailing backslash, uppercase hex digits and spaces around the name, equals sign and data.
TEST_F(RegistryStore, ReadsAFileWrittenByHandOrByRegedit) {
  WriteStore(
      "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n"
      "\r\n"
      "; settings of the time service\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ashgrove\\Chronwell Server\\Parameters]\r\n"
      "\"Send Port CW2\"=dword:000026AD\r\n"
      "\"Servers\"=hex(7):61,00,2e,00,65,00,78,00,00,00,62,00,2e,00,65,00,78,00,00,\\\r\n"
      "  00,00,00\r\n"
      "  \"Escaped\" = \"a\\\\b\\\"c\"  \r\n"
      "@=\"dflt\"\r\n");
  RegKey key;
  // Path given with a leading backslash and in a different case from the file; both must still
  // find the section.
  ASSERT_EQ(RegKey::Open(RegRoot::LocalMachine, "\\software\\ashgrove\\CHRONWELL SERVER\\parameters", false, key), 0u);
  uint32_t d = 0;
  EXPECT_EQ(key.ReadDword("send port cw2", d), 0u);
  // dword:000026AD is 0x26AD = 2*4096 + 6*256 + 10*16 + 13 = 9901.
  EXPECT_EQ(d, 9901u);
  std::vector<std::string> list;
  EXPECT_EQ(key.ReadMultiString("SERVERS", list), 0u);
  // The hex(7) bytes hold "a.ex" and "b.ex", each ended by a zero UTF-16 unit, with one more zero
  // unit ending the list.
  EXPECT_EQ(list, (std::vector<std::string>{"a.ex", "b.ex"}));
  std::string s;
  EXPECT_EQ(key.ReadString("escaped", s), 0u);
  // The quoted text a\\b\"c unescapes to a, backslash, b, quote, c.
  EXPECT_EQ(s, "a\\b\"c");
  EXPECT_EQ(key.ReadString("", s), 0u);
  EXPECT_EQ(s, "dflt");
  // Parents that the file leaves out still exist, as they would on Windows.
  EXPECT_EQ(RegKey::Open(RegRoot::LocalMachine, "Software\\Ashgrove", false, key), 0u);
}

// Names are matched without regard to case, but the spelling first stored is the one that stays in
// the file and in enumeration.
TEST_F(RegistryStore, NamesCompareCaseInsensitivelyAndKeepTheirSpelling) {
  RegKey key = CreateParams();
  ASSERT_EQ(key.WriteDword("PollInterval", 1), 0u);
  // Writing under a differently cased name replaces the existing value rather than adding a second
  // one.
  ASSERT_EQ(key.WriteDword("POLLINTERVAL", 2), 0u);  // the same value, overwritten
  RegKey other;
  // Create on an existing key opens it rather than failing, even with the path spelled in another
  // case.
  ASSERT_EQ(RegKey::Create(RegRoot::LocalMachine, "SOFTWARE\\ASHGROVE\\chronwell server\\PARAMETERS", other), 0u);
  uint32_t d = 0;
  EXPECT_EQ(other.ReadDword("pollinterval", d), 0u);
  EXPECT_EQ(d, 2u);
  RegValue v;
  EXPECT_EQ(key.EnumValue(0, v), 0u);
  EXPECT_EQ(v.name, "PollInterval");
  // Only one value exists, so index 1 is already past the end and reports no more items.
  EXPECT_EQ(key.EnumValue(1, v), st::kNoMoreItems);
  std::string text = ReadStore();
  EXPECT_NE(text.find("[HKEY_LOCAL_MACHINE\\Software\\Ashgrove\\Chronwell Server\\Parameters]"), std::string::npos);
  // The second spelling of the key never reaches the file; the section keeps the case it was
  // created with.
  EXPECT_EQ(text.find("PARAMETERS"), std::string::npos) << text;
}

// Values come back in the order they were written, while subkeys are sorted by name without regard
// to case.
TEST_F(RegistryStore, EnumeratesValuesInStoreOrderAndSubkeysAlphabetically) {
  RegKey key = CreateParams();
  for (const char* name : {"Zeta", "alpha", "Mid"}) ASSERT_EQ(key.WriteDword(name, 1), 0u);
  std::vector<std::string> names;
  RegValue v;
  for (uint32_t i = 0; key.EnumValue(i, v) == 0; ++i) names.push_back(v.name);
  // Store order, not sorted: Zeta was written first and stays first.
  EXPECT_EQ(names, (std::vector<std::string>{"Zeta", "alpha", "Mid"}));

  RegKey sub;
  // Alpha is never created on its own; it exists only as the parent of Alpha\Deep and must still
  // be listed.
  for (const char* name : {"Software\\Ashgrove\\beta", "Software\\Ashgrove\\Alpha\\Deep", "Software\\Ashgrove\\GAMMA"})
    ASSERT_EQ(RegKey::Create(RegRoot::LocalMachine, name, sub), 0u);
  RegKey parent;
  ASSERT_EQ(RegKey::Open(RegRoot::LocalMachine, "Software\\Ashgrove", false, parent), 0u);
  names.clear();
  std::string name;
  uint32_t i = 0;
  for (; parent.EnumSubkey(i, name) == 0; ++i) names.push_back(name);
  // After the last subkey the next index must give no more items rather than another error.
  EXPECT_EQ(parent.EnumSubkey(i, name), st::kNoMoreItems);
  // Sorted ignoring case: Alpha, beta, Chronwell Server, GAMMA; a plain byte sort would put the
  // uppercase names first.
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "beta", "Chronwell Server", "GAMMA"}));
}

// The store holds sections for other roots, a comment, an unusual value type and CRLF endings; a
// write to one key must leave all of that untouched.
TEST_F(RegistryStore, RewriteKeepsUnrelatedContentAndLeavesNoTemporaryFile) {
  const std::string other =
      "[HKEY_CLASSES_ROOT\\.reg]\r\n"
      "; a comment that must survive\r\n"
      "@=\"regfile\"\r\n"
      "\"Odd\"=hex(5):01,02\r\n"
      "\r\n";
  const std::string user =
      "[HKEY_CURRENT_USER\\Software\\Other]\r\n"
      "\"X\"=dword:00000001\r\n"
      "\r\n";
  WriteStore("Windows Registry Editor Version 5.00\r\n\r\n" + other +
             "[HKEY_LOCAL_MACHINE\\Software\\Ashgrove\\Chronwell Server\\Parameters]\r\n"
             "\"Old\"=\"keep\"\r\n\r\n" + user);
  fs::permissions(store_, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  RegKey key;
  ASSERT_EQ(RegKey::Open(RegRoot::LocalMachine, kParams, true, key), 0u);
  ASSERT_EQ(key.WriteDword("New", 7), 0u);

  std::string text = ReadStore();
  EXPECT_NE(text.find(other), std::string::npos) << text;  // untouched sections byte for byte
  EXPECT_NE(text.find(user), std::string::npos) << text;
  // The new value goes after the existing one in the same section and uses the section's CRLF
  // endings.
  EXPECT_NE(text.find("\"Old\"=\"keep\"\r\n\"New\"=dword:00000007\r\n"), std::string::npos) << text;
  EXPECT_EQ(fs::status(store_).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // A rewrite may leave the .lock file, but no temporary file may remain beside the store.
  for (const auto& entry : fs::directory_iterator(store_.parent_path()))
    EXPECT_TRUE(entry.path() == store_ || entry.path().extension() == ".lock") << entry.path();

  // Deleting a value and a key leaves the rest as it was, too.
  ASSERT_EQ(key.DeleteValue("old"), 0u);
  // Deleting a value that is already gone reports not found instead of succeeding again.
  EXPECT_EQ(key.DeleteValue("old"), st::kFileNotFound);
  key.Close();
  // A key that still has subkeys cannot be deleted and reports access denied.
  EXPECT_EQ(RegKey::DeleteKey(RegRoot::LocalMachine, "Software\\Ashgrove"), st::kAccessDenied);  // has subkeys
  ASSERT_EQ(RegKey::DeleteKey(RegRoot::LocalMachine, kParams), 0u);
  EXPECT_EQ(RegKey::DeleteKey(RegRoot::LocalMachine, kParams), st::kFileNotFound);
  text = ReadStore();
  EXPECT_NE(text.find(other), std::string::npos) << text;
  EXPECT_NE(text.find(user), std::string::npos) << text;
  // The removed key and its name are gone from the whole file, while the other roots' sections
  // stay byte for byte.
  EXPECT_EQ(text.find("Parameters"), std::string::npos) << text;
}

// A missing store reads as an empty registry: Open fails with not found and creates nothing, and
// only Create writes the file.
TEST_F(RegistryStore, MissingFileIsAnEmptyRegistryAndCreateMakesIt) {
  RegKey key;
  EXPECT_EQ(RegKey::Open(RegRoot::LocalMachine, kParams, false, key), st::kFileNotFound);
  EXPECT_FALSE(key.IsOpen());
  EXPECT_FALSE(fs::exists(store_));
  key = CreateParams();
  EXPECT_TRUE(key.IsOpen());
  EXPECT_TRUE(fs::exists(store_));
  RegValue v;
  EXPECT_EQ(key.EnumValue(0, v), st::kNoMoreItems);
  EXPECT_EQ(key.Read("Absent", v), st::kFileNotFound);
}

// Every malformed store must make Open, Create and DeleteKey report a bad database and leave the
// bytes exactly as written.
TEST_F(RegistryStore, MalformedFileGivesBadDbAndIsNeverOverwritten) {
  // From the top: no header, a value before any key, an unclosed bracket, an unterminated string,
  // a dword too long, a bad hex digit, a continuation at end of file, a value deletion, a key
  // deletion, an empty path component and an unquoted name.
  const char* cases[] = {
      "Not a registry file\n",
      "Windows Registry Editor Version 5.00\n\n\"Orphan\"=\"value before any key\"\n",
      "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software\n",
      "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software]\n\"A\"=\"unterminated\n",
      "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software]\n\"A\"=dword:123456789\n",
      "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software]\n\"A\"=hex:01,zz\n",
      "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software]\n\"A\"=hex:01,\\\n",
      "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software]\n\"A\"=-\n",
      "Windows Registry Editor Version 5.00\n\n[-HKEY_LOCAL_MACHINE\\Software]\n",
      "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\\\Software]\n",
      "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software]\nA=\"x\"\n",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    WriteStore(text);
    RegKey key;
    // Open of a key that the well-formed cases would contain, so the failure comes from the file,
    // not from a missing key.
    EXPECT_EQ(RegKey::Open(RegRoot::LocalMachine, "Software", false, key), st::kBadDb);
    EXPECT_EQ(RegKey::Create(RegRoot::LocalMachine, kParams, key), st::kBadDb);
    EXPECT_EQ(RegKey::DeleteKey(RegRoot::LocalMachine, "Software"), st::kBadDb);
    // The store is never rewritten when it cannot be read, so the bad text survives for
    // inspection.
    EXPECT_EQ(ReadStore(), text);
  }
  // A store that turns bad under an open handle: reads and writes say so, the file stays.
  WriteStore("Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software]\n");
  RegKey key;
  ASSERT_EQ(RegKey::Open(RegRoot::LocalMachine, "Software", true, key), 0u);
  // The handle is already open; cases[2] is the unclosed bracket, so the next read of the file
  // fails under it.
  WriteStore(cases[2]);
  uint32_t d;
  EXPECT_EQ(key.ReadDword("A", d), st::kBadDb);
  EXPECT_EQ(key.WriteDword("A", 1), st::kBadDb);
  // The failed write did not replace the bad file.
  EXPECT_EQ(ReadStore(), cases[2]);
}

// Everything in a directory: kind, owner, mode, device, link target and contents.
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
  // Keyed by file name, so the map's order and comparison do not depend on directory iteration
  // order.
  std::map<std::string, std::string> seen;
  for (const auto& entry : fs::directory_iterator(dir)) {
    struct stat st;
    // lstat describes a symbolic link itself rather than its target, so a link being replaced by a
    // file changes the snapshot.
    EXPECT_EQ(lstat(entry.path().c_str(), &st), 0);
    // Mode, owner, group and device number together show whether an entry changed kind, ownership
    // or the device it names.
    std::string what = std::to_string(st.st_mode) + "/" + std::to_string(st.st_uid) + "/" +
                       std::to_string(st.st_gid) + "/" + std::to_string(st.st_rdev);
    if (S_ISLNK(st.st_mode)) what += " -> " + fs::read_symlink(entry.path()).string();
    // Only regular files are read; opening a FIFO could block and a directory has no content to
    // read.
    if (S_ISREG(st.st_mode)) {
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream ss;
      ss << in.rdbuf();
      what += " " + ss.str();
    }
    seen[entry.path().filename().string()] = what;
  }
  return seen;
}

// The store path is pointed in turn at things that are not regular files, and at a good store
// whose lock path is not a regular file; no operation may change anything in the directory.
TEST_F(RegistryStore, OnlyARegularFileIsReadAndNothingIsWrittenBesideAnythingElse) {
  const std::string good = "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software]\n";
  struct Case {
    const char* name;
    std::function<void(const fs::path& dir, const fs::path& store)> make;
    // A non-empty reason names a store that must not be read; an empty one means only the lock
    // path is wrong, so reads work but writes are refused.
    const char* reason;  // empty: the store reads, the write is refused
  };
  const Case cases[] = {
      {"FIFO", [](auto&, auto& store) { ASSERT_EQ(mkfifo(store.c_str(), 0644), 0); }, "a FIFO, not a regular file"},
      {"directory", [](auto&, auto& store) { fs::create_directory(store); }, "a directory, not a regular file"},
      {"dangling link", [](auto& dir, auto& store) { fs::create_symlink(dir / "nowhere" / "x.reg", store); },
       "a symbolic link to nothing"},
      {"link loop", [](auto& dir, auto& store) {
         // Each link points at the other, so resolving either never ends.
         fs::create_symlink(store, dir / "back");
         fs::create_symlink(dir / "back", store);
       }, "a loop of symbolic links"},
      {"larger than 32 MiB", [](auto&, auto& store) {
         std::ofstream(store) << "Windows Registry Editor Version 5.00\n\n";
         // 32 << 20 is 33554432 bytes, so the file is one byte over a 32 MiB limit; the added
         // bytes read as zeros.
         fs::resize_file(store, (32u << 20) + 1);
       }, "larger than 32 MiB"},
      {"lock is a FIFO", [&](auto&, auto& store) {
         std::ofstream(store) << good;
         ASSERT_EQ(mkfifo((store.string() + ".lock").c_str(), 0644), 0);
       }, ""},
      {"lock is a link", [&](auto& dir, auto& store) {
         std::ofstream(store) << good;
         std::ofstream(dir / "victim") << "keep";
         // The lock path is a link to another file, whose "keep" content must not be changed by
         // any lock or write.
         fs::create_symlink(dir / "victim", store.string() + ".lock");
       }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path dir = dir_ / c.name;
    fs::create_directories(dir);
    fs::path store = dir / "registry.reg";
    // Each case gets its own directory and store path, overriding the one set in SetUp.
    setenv("CHRONWELL_REGISTRY", store.c_str(), 1);
    c.make(dir, store);
    const auto before = Snapshot(dir);
    std::string reason;
    RegKey key;
    // reason is a C string, so its first character tells whether it is empty.
    if (*c.reason) {
      EXPECT_EQ(os::RegistryStoreProblem(reason), st::kBadDb);
      EXPECT_EQ(reason, c.reason);
      EXPECT_EQ(RegKey::Open(RegRoot::LocalMachine, "Software", false, key), st::kBadDb);
    } else {
      EXPECT_EQ(os::RegistryStoreProblem(reason), 0u);
      EXPECT_EQ(RegKey::Open(RegRoot::LocalMachine, "Software", false, key), 0u);
    }
    // Create is refused in every case, whether the store itself or only its lock path is wrong.
    EXPECT_EQ(RegKey::Create(RegRoot::LocalMachine, kParams, key), st::kBadDb);
    uint32_t serial = 0;
    EXPECT_EQ(RegKey::ReadOrCreateDword(RegRoot::LocalMachine, "Software\\Id", "Serial", [] { return 42u; }, serial),
              st::kBadDb);
    // ReadOrCreateDword hands back the generated value even when it cannot store it, so the caller
    // can go on for this run.
    EXPECT_EQ(serial, 42u);  // not kept, but the run has its value
    EXPECT_EQ(Snapshot(dir), before);
  }
  // The cases above are already checked; only the device node part needs root to call mknod.
  if (geteuid() != 0) GTEST_SKIP() << "a device node needs root";
  // A link to a device node of this test's own (the numbers of the null device): a rewrite once
  // replaced such a node with a regular file.
  fs::path dir = dir_ / "device";
  fs::create_directories(dir);
  ASSERT_EQ(mknod((dir / "node").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
  fs::create_symlink(dir / "node", dir / "registry.reg");
  setenv("CHRONWELL_REGISTRY", (dir / "registry.reg").c_str(), 1);
  const auto before = Snapshot(dir);
  RegKey key;
  // Create goes through the link to a character device and must refuse it instead of writing a
  // regular file in its place.
  EXPECT_EQ(RegKey::Create(RegRoot::LocalMachine, kParams, key), st::kBadDb);
  std::string reason;
  EXPECT_EQ(os::RegistryStoreProblem(reason), st::kBadDb);
  EXPECT_EQ(reason, "a device, not a regular file");
  EXPECT_EQ(Snapshot(dir), before);
}

// When the store path is a link to a regular file, writes go to the target and the link itself is
// kept.
TEST_F(RegistryStore, ALinkToARegularFileIsFollowedAndStaysALink) {
  WriteStore("Windows Registry Editor Version 5.00\n\n");
  fs::path link = dir_ / "link.reg";
  fs::create_symlink(store_, link);
  setenv("CHRONWELL_REGISTRY", link.c_str(), 1);
  RegKey key = CreateParams();
  ASSERT_EQ(key.WriteDword("X", 7), 0u);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_NE(ReadStore().find("\"X\"=dword:00000007"), std::string::npos);
  // The lock is made beside the resolved file, so every path leading to the same file uses the
  // same lock.
  EXPECT_TRUE(fs::exists(store_.string() + ".lock"));  // the lock sits beside the real file
  EXPECT_FALSE(fs::exists(link.string() + ".lock"));
}

// A rewrite must keep the owner, group and mode of the file it replaces.
TEST_F(RegistryStore, ARewriteKeepsTheFilesOwnerGroupAndMode) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a file to another owner needs root";
  WriteStore("Windows Registry Editor Version 5.00\n\n");
  // chown to another user and group needs root, hence the skip above.
  ASSERT_EQ(chown(store_.c_str(), 65534, 65534), 0);
  ASSERT_EQ(chmod(store_.c_str(), 0640), 0);
  RegKey key = CreateParams();
  ASSERT_EQ(key.WriteDword("X", 1), 0u);
  struct stat st;
  ASSERT_EQ(stat(store_.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
  // 07777 keeps the permission, setuid, setgid and sticky bits and drops the file type bits.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// The parsed store is kept between reads: a change by anyone else, even one that keeps the size
// and lands within the same tick of the file clock, must still be seen.
TEST_F(RegistryStore, ChangesMadeBehindTheKeptCopyAreSeen) {
  // a and b are the same length and differ in one digit, so size alone cannot tell them apart.
  const std::string a = "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software]\n\"V\"=dword:00000001\n";
  const std::string b = "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software]\n\"V\"=dword:00000002\n";
  WriteStore(a);
  RegKey key;
  ASSERT_EQ(RegKey::Open(RegRoot::LocalMachine, "Software", false, key), 0u);
  uint32_t v = 0;
  ASSERT_EQ(key.ReadDword("V", v), 0u);
  EXPECT_EQ(v, 1u);
  struct stat before;
  ASSERT_EQ(stat(store_.c_str(), &before), 0);
  WriteStore(b);  // in place, the same size
  // Restoring the earlier access and modification times leaves size and time unchanged, so only
  // the content shows the change.
  timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, store_.c_str(), times, 0), 0);
  ASSERT_EQ(key.ReadDword("V", v), 0u);
  EXPECT_EQ(v, 2u);
  fs::path other = dir_ / "replacement";
  std::ofstream(other) << a;
  // A rename gives the path a new file, which must be noticed even though a, with its original
  // content, comes back.
  fs::rename(other, store_);  // replaced by rename, as another writer does
  ASSERT_EQ(key.ReadDword("V", v), 0u);
  EXPECT_EQ(v, 1u);
}

TEST_F(RegistryStore, ReadOrCreateStoresOneValueAndThenOnlyReadsIt) {
  // static so the capture-less lambda can reach it; reset because a static keeps its value when
  // the test runs again.
  static int made = 0;
  made = 0;
  auto make = [] {
    ++made;
    return 0xA1B2C3D4u;
  };
  uint32_t value = 0;
  ASSERT_EQ(RegKey::ReadOrCreateDword(RegRoot::LocalMachine, "Software\\Classes\\Id", "Serial", make, value), 0u);
  EXPECT_EQ(value, 0xA1B2C3D4u);
  // 0xA1B2C3D4 written as dword:a1b2c3d4 in lowercase hex, in a newly created key.
  EXPECT_NE(ReadStore().find("[HKEY_LOCAL_MACHINE\\Software\\Classes\\Id]\n\"Serial\"=dword:a1b2c3d4\n"),
            std::string::npos) << ReadStore();
  // The name is spelled in another case and still finds the stored value, so make is not called
  // again.
  ASSERT_EQ(RegKey::ReadOrCreateDword(RegRoot::LocalMachine, "Software\\Classes\\Id", "serial", make, value), 0u);
  EXPECT_EQ(value, 0xA1B2C3D4u);
  EXPECT_EQ(made, 1);
  // 0 means "none" and is replaced, as a value of another type is.
  for (const char* stored : {"dword:00000000", "hex:01,02"}) {
    WriteStore(std::string("Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software\\Id]\n\"Serial\"=") +
               stored + "\n");
    ASSERT_EQ(RegKey::ReadOrCreateDword(RegRoot::LocalMachine, "Software\\Id", "Serial", make, value), 0u);
    EXPECT_EQ(value, 0xA1B2C3D4u);
    EXPECT_NE(ReadStore().find("\"Serial\"=dword:a1b2c3d4"), std::string::npos) << stored;
  }
}

TEST_F(RegistryStore, RemoteMachineIsNotAvailableLocalNamesAre) {
  RegKey key;
  // Any non-local machine name, with or without leading backslashes, is refused before the store
  // is touched, so no file appears.
  EXPECT_EQ(RegKey::Open(RegRoot::LocalMachine, "Software", false, key, "\\\\timeserver7"), st::kNotSupported);
  EXPECT_EQ(RegKey::Create(RegRoot::LocalMachine, "Software", key, "timeserver7"), st::kNotSupported);
  EXPECT_EQ(RegKey::DeleteKey(RegRoot::LocalMachine, "Software", "timeserver7"), st::kNotSupported);
  EXPECT_FALSE(fs::exists(store_));
  char host[256] = {};
  // host is zero-filled and gethostname gets one byte less, so the name always ends in a zero
  // byte.
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  // Empty, dot, localhost in any case or with backslashes, the loopback address and this host's
  // own name all count as the local machine.
  for (const char* local : {"", ".", "localhost", "\\\\LOCALHOST", "127.0.0.1", static_cast<const char*>(host)})
    EXPECT_EQ(RegKey::Create(RegRoot::LocalMachine, "Software", key, local), 0u) << local;
}

TEST_F(RegistryStore, TypedReadsCheckTypeAndSizeAndHandlesTheirRights) {
  RegKey key = CreateParams();
  ASSERT_EQ(key.WriteString("Text", "0123456789"), 0u);
  ASSERT_EQ(key.WriteDword("Number", 5), 0u);
  // Write stores raw data as given, so a DWORD of only 2 bytes can be stored.
  ASSERT_EQ(key.Write(RegValue{"Short", RegType::Dword, {1, 2}}), 0u);
  uint32_t d;
  uint64_t q;
  std::string s;
  std::vector<std::string> list;
  std::vector<uint8_t> bin;
  EXPECT_EQ(key.ReadDword("Text", d), st::kUnsupportedType);
  // A typed read needs the stored type and, for a DWORD, exactly 4 bytes; the 2-byte value is
  // refused.
  EXPECT_EQ(key.ReadDword("Short", d), st::kUnsupportedType);
  EXPECT_EQ(key.ReadQword("Number", q), st::kUnsupportedType);
  EXPECT_EQ(key.ReadString("Number", s), st::kUnsupportedType);
  EXPECT_EQ(key.ReadMultiString("Text", list), st::kUnsupportedType);
  EXPECT_EQ(key.ReadBinary("Text", bin), st::kUnsupportedType);
  // The size limit of 9 is one short of the 10 characters in "0123456789", so the read reports
  // more data; 10 is enough.
  EXPECT_EQ(key.ReadString("Text", s, 9), st::kMoreData);
  EXPECT_EQ(key.ReadString("Text", s, 10), 0u);
  RegValue raw;
  EXPECT_EQ(key.Read("Short", raw), 0u);  // an odd-sized DWORD is kept as it was written
  EXPECT_EQ(raw.data, (std::vector<uint8_t>{1, 2}));

  RegKey readOnly;
  ASSERT_EQ(RegKey::Open(RegRoot::LocalMachine, kParams, false, readOnly), 0u);
  // A handle opened without write access refuses both writes and value deletions.
  EXPECT_EQ(readOnly.WriteDword("X", 1), st::kAccessDenied);
  EXPECT_EQ(readOnly.DeleteValue("Text"), st::kAccessDenied);
  // An empty string inside a multi-string would end the list early, so it is refused.
  EXPECT_EQ(key.WriteMultiString("Bad", {"a", ""}), st::kInvalidParameter);
  // A line break in a name could not be written to the text file, so it is refused.
  EXPECT_EQ(key.WriteDword("Line\nBreak", 1), st::kInvalidParameter);
  // Two backslashes in a row leave an empty path component, which is an invalid key name.
  EXPECT_EQ(RegKey::Create(RegRoot::LocalMachine, "Software\\\\Empty", readOnly), st::kInvalidParameter);

  // A key deleted under an open handle reports so.
  ASSERT_EQ(RegKey::DeleteKey(RegRoot::LocalMachine, kParams), 0u);
  // The handle outlives its key: reads and writes report the key as deleted instead of creating it
  // again.
  EXPECT_EQ(key.ReadDword("Number", d), st::kKeyDeleted);
  EXPECT_EQ(key.WriteDword("Number", 1), st::kKeyDeleted);
  // A default-constructed key was never opened, so any call on it reports an invalid handle.
  EXPECT_EQ(RegKey().ReadDword("Number", d), st::kInvalidHandle);
}

TEST_F(RegistryStore, ConcurrentWritersLoseNothing) {
  // The key must exist first, because the writer threads only Open it and Open does not create.
  CreateParams();
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value so each thread keeps its own index and its value names never clash.
    writers.emplace_back([t] {
      RegKey key;
      ASSERT_EQ(RegKey::Open(RegRoot::LocalMachine, kParams, true, key), 0u);
      for (uint32_t i = 0; i < 15; ++i)
        ASSERT_EQ(key.WriteDword("W" + std::to_string(t) + "-" + std::to_string(i), i), 0u);
    });
  }
  for (auto& w : writers) w.join();
  RegKey key;
  ASSERT_EQ(RegKey::Open(RegRoot::LocalMachine, kParams, false, key), 0u);
  RegValue v;
  uint32_t count = 0;
  while (key.EnumValue(count, v) == 0) ++count;
  // 4 threads writing 15 values each must leave all 60 in the store; a lost update would drop
  // some.
  EXPECT_EQ(count, 60u);
}

}  // namespace
#endif
