// The registry stand-in of the Linux build: one file in the .reg export text format. Readers
// take the file as it stands (writers replace it by rename, so a reader sees either the old or
// the new whole file); writers hold an exclusive lock on a side file "<store>.lock" while they
// read, change and replace the store, so concurrent writers never lose each other's changes.
#include "os/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <functional>

#include "os/files.h"
#include "os/reg_text.h"
#include "os/status.h"

namespace os {

namespace {

constexpr uint32_t kOk = 0;
constexpr uint32_t kNotFound = 2;
constexpr uint32_t kAccessDenied = 5;
constexpr uint32_t kNotEnoughMemory = 8;
constexpr uint32_t kNotSupported = 50;
constexpr uint32_t kInvalidParameter = 87;
constexpr uint32_t kNoMoreItems = 259;
constexpr uint32_t kBadDb = 1009;
constexpr uint32_t kKeyDeleted = 1018;
constexpr const char* kDefaultStore = "/etc/chronwell/registry.reg";
constexpr size_t kMaxNameLength = 255;         // key name component, as on Windows
constexpr size_t kMaxValueNameLength = 16383;  // value name, as on Windows

const char* RootName(RegRoot root) {
  return root == RegRoot::LocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
}

// "Software\\Ashgrove\\X" (leading and trailing backslashes tolerated) -> root-qualified path.
uint32_t FullPath(RegRoot root, const std::string& path, std::string& out) {
  size_t begin = path.find_first_not_of('\\');
  size_t end = path.find_last_not_of('\\');
  out = RootName(root);
  if (begin == std::string::npos) return kOk;  // the root itself
  std::string_view rel(path.data() + begin, end - begin + 1);
  size_t pos = 0;
  while (pos <= rel.size()) {
    size_t next = rel.find('\\', pos);
    if (next == std::string_view::npos) next = rel.size();
    std::string_view part = rel.substr(pos, next - pos);
    if (part.empty() || part.size() > kMaxNameLength) return kInvalidParameter;
    for (char c : part)
      if (c == '\r' || c == '\n' || c == '\0') return kInvalidParameter;
    pos = next + 1;
  }
  out += '\\';
  out.append(rel);
  return kOk;
}

bool IsLocalMachine(const std::string& machine) {
  size_t begin = machine.find_first_not_of('\\');
  if (begin == std::string::npos) return true;
  std::string name = machine.substr(begin);
  if (name == "." || RegNameEquals(name, "localhost") || name == "127.0.0.1" || name == "::1") return true;
  char host[HOST_NAME_MAX + 1] = {};
  if (gethostname(host, sizeof host - 1) != 0) return false;
  std::string self(host);
  return RegNameEquals(name, self) || RegNameEquals(name, self.substr(0, self.find('.')));
}

// Case-insensitive "is `path` strictly below `key`"
bool IsBelow(const std::string& path, const std::string& key) {
  return path.size() > key.size() + 1 && path[key.size()] == '\\' &&
         RegNameEquals(std::string_view(path).substr(0, key.size()), key);
}

RegSection* FindSection(RegDocument& doc, const std::string& key) {
  for (auto& s : doc.sections)
    if (RegNameEquals(s.path, key)) return &s;
  return nullptr;
}

// A key exists when it has a section, when a key below it has one (parents an editor left out),
// or when it is a root.
bool KeyExists(RegDocument& doc, const std::string& key) {
  if (key.find('\\') == std::string::npos) return true;
  if (FindSection(doc, key)) return true;
  for (const auto& s : doc.sections)
    if (IsBelow(s.path, key)) return true;
  return false;
}

// New sections go behind the last section of their parent's subtree, keeping the tree together.
RegSection& AddSection(RegDocument& doc, const std::string& key) {
  std::string parent = key.substr(0, key.rfind('\\'));
  size_t at = doc.sections.size();
  for (size_t i = 0; i < doc.sections.size(); ++i) {
    const auto& p = doc.sections[i].path;
    if (RegNameEquals(p, parent) || IsBelow(p, parent)) at = i + 1;
  }
  auto it = doc.sections.insert(doc.sections.begin() + static_cast<std::ptrdiff_t>(at),
                                RegSection{key, {}, {}, true});
  return *it;
}

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

uint32_t ErrnoStatus() { return StatusFromErrno(errno); }

// The file the store really is: a symbolic link is followed, so a rewrite replaces its target
// instead of the link.
std::string StoreFile() {
  std::string path = RegistryStorePath();
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved)) return resolved;
  return path;
}

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

uint32_t MakeDirectories(const std::string& dir) {
  struct stat st;
  if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? kOk : StatusFromErrno(ENOTDIR);
  if (errno != ENOENT) return ErrnoStatus();
  std::string parent = DirectoryOf(dir);
  if (parent != dir) {
    uint32_t status = MakeDirectories(parent);
    if (status != kOk) return status;
  }
  if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return ErrnoStatus();
  return kOk;
}

uint32_t LoadFile(const std::string& path, RegDocument& doc) {
  doc = RegDocument{};
  std::string text;
  uint32_t status = ReadWholeFile(path, text, kMaxRegTextSize);
  if (status == kNotFound) return kOk;  // no file: an empty registry
  if (status == kNotEnoughMemory) return kBadDb;  // larger than any store we write
  if (status != kOk) return status;
  return ParseRegText(text, doc);
}

// One locked read-change-replace cycle. `change` returns a status and says whether it changed
// anything; an unchanged store is not rewritten, and a malformed one is never touched.
uint32_t Transaction(const std::function<uint32_t(RegDocument&, bool&)>& change) {
  std::string path = StoreFile();
  uint32_t status = MakeDirectories(DirectoryOf(path));
  if (status != kOk) return status;
  Fd lock(open((path + ".lock").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644));
  if (lock.get() < 0) return ErrnoStatus();
  while (flock(lock.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return ErrnoStatus();
  }
  RegDocument doc;
  status = LoadFile(path, doc);
  if (status != kOk) return status;
  bool changed = false;
  status = change(doc, changed);
  if (status != kOk || !changed) return status;
  // Readers see the old or the new whole file; the lock is released when `lock` closes.
  return ReplaceFileAtomically(path, SerialiseRegText(doc));
}

uint32_t CheckWritable() {
  std::string dir = DirectoryOf(StoreFile());
  if (faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) == 0 || errno == ENOENT) return kOk;
  return ErrnoStatus();
}

}  // namespace

struct RegKey::Impl {
  std::string key;  // root-qualified path
  bool writable = false;

  // Reads the store and finds this key's section (nullptr when the key has none yet).
  uint32_t Load(RegDocument& doc, RegSection*& section) const {
    uint32_t status = LoadFile(StoreFile(), doc);
    if (status != kOk) return status;
    if (!KeyExists(doc, key)) return kKeyDeleted;
    section = FindSection(doc, key);
    return kOk;
  }
};

std::string RegistryStorePath() {
  const char* path = std::getenv("CHRONWELL_REGISTRY");
  return (path && *path) ? path : kDefaultStore;
}

RegKey::RegKey() = default;
RegKey::~RegKey() = default;
RegKey::RegKey(RegKey&&) noexcept = default;
RegKey& RegKey::operator=(RegKey&&) noexcept = default;

bool RegKey::IsOpen() const { return impl_ != nullptr; }
void RegKey::Close() { impl_.reset(); }

uint32_t RegKey::Open(RegRoot root, const std::string& path, bool writable, RegKey& out,
                      const std::string& machine) {
  out.Close();
  if (!IsLocalMachine(machine)) return kNotSupported;
  std::string key;
  uint32_t status = FullPath(root, path, key);
  if (status != kOk) return status;
  RegDocument doc;
  status = LoadFile(StoreFile(), doc);
  if (status != kOk) return status;
  if (!KeyExists(doc, key)) return kNotFound;
  if (writable && (status = CheckWritable()) != kOk) return status;
  out.impl_ = std::make_unique<Impl>(Impl{key, writable});
  return kOk;
}

uint32_t RegKey::Create(RegRoot root, const std::string& path, RegKey& out, const std::string& machine) {
  out.Close();
  if (!IsLocalMachine(machine)) return kNotSupported;
  std::string key;
  uint32_t status = FullPath(root, path, key);
  if (status != kOk) return status;
  status = Transaction([&](RegDocument& doc, bool& changed) {
    // Every missing key from the root down gets its section, as an export lists them.
    for (size_t pos = key.find('\\'); pos != std::string::npos; pos = key.find('\\', pos + 1)) {
      size_t end = key.find('\\', pos + 1);
      std::string prefix = key.substr(0, end);
      if (!FindSection(doc, prefix)) {
        AddSection(doc, prefix);
        changed = true;
      }
    }
    return kOk;
  });
  if (status != kOk) return status;
  out.impl_ = std::make_unique<Impl>(Impl{key, true});
  return kOk;
}

uint32_t RegKey::DeleteKey(RegRoot root, const std::string& path, const std::string& machine) {
  if (!IsLocalMachine(machine)) return kNotSupported;
  std::string key;
  uint32_t status = FullPath(root, path, key);
  if (status != kOk) return status;
  if (key.find('\\') == std::string::npos) return kAccessDenied;  // a root cannot go
  return Transaction([&](RegDocument& doc, bool& changed) {
    if (!KeyExists(doc, key)) return kNotFound;
    for (const auto& s : doc.sections)
      if (IsBelow(s.path, key)) return kAccessDenied;  // subkeys first, as RegDeleteKey wants
    for (auto it = doc.sections.begin(); it != doc.sections.end(); ++it) {
      if (RegNameEquals(it->path, key)) {
        doc.sections.erase(it);
        changed = true;
        break;
      }
    }
    return kOk;
  });
}

uint32_t RegKey::Read(const std::string& name, RegValue& out) const {
  if (!impl_) return 6;  // ERROR_INVALID_HANDLE
  RegDocument doc;
  RegSection* section = nullptr;
  uint32_t status = impl_->Load(doc, section);
  if (status != kOk) return status;
  if (section) {
    for (auto& v : section->values) {
      if (RegNameEquals(v.name, name)) {
        out = std::move(v);
        return kOk;
      }
    }
  }
  return kNotFound;
}

uint32_t RegKey::EnumValue(uint32_t index, RegValue& out) const {
  if (!impl_) return 6;
  RegDocument doc;
  RegSection* section = nullptr;
  uint32_t status = impl_->Load(doc, section);
  if (status != kOk) return status;
  if (!section || index >= section->values.size()) return kNoMoreItems;
  out = std::move(section->values[index]);
  return kOk;
}

uint32_t RegKey::EnumSubkey(uint32_t index, std::string& name) const {
  if (!impl_) return 6;
  RegDocument doc;
  RegSection* section = nullptr;
  uint32_t status = impl_->Load(doc, section);
  if (status != kOk) return status;
  std::vector<std::string> names;
  for (const auto& s : doc.sections) {
    if (!IsBelow(s.path, impl_->key)) continue;
    std::string rest = s.path.substr(impl_->key.size() + 1);
    std::string child = rest.substr(0, rest.find('\\'));
    bool seen = false;
    for (const auto& n : names) seen = seen || RegNameEquals(n, child);
    if (!seen) names.push_back(child);
  }
  // Alphabetical, case-insensitively, as Windows enumerates subkeys.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return RegNameLess(a, b); });
  if (index >= names.size()) return kNoMoreItems;
  name = names[index];
  return kOk;
}

uint32_t RegKey::Write(const RegValue& value) {
  if (!impl_) return 6;
  if (!impl_->writable) return kAccessDenied;
  if (value.name.size() > kMaxValueNameLength || value.name.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
    return kInvalidParameter;
  RegValue stored = value;
  TerminateRegText(stored);
  const std::string& key = impl_->key;
  return Transaction([&](RegDocument& doc, bool& changed) {
    if (!KeyExists(doc, key)) return kKeyDeleted;
    RegSection* section = FindSection(doc, key);
    if (!section) section = &AddSection(doc, key);
    section->dirty = true;
    changed = true;
    for (auto& v : section->values) {
      if (RegNameEquals(v.name, stored.name)) {  // the name keeps the spelling it has
        v.type = stored.type;
        v.data = stored.data;
        return kOk;
      }
    }
    section->values.push_back(stored);
    return kOk;
  });
}

uint32_t RegKey::DeleteValue(const std::string& name) {
  if (!impl_) return 6;
  if (!impl_->writable) return kAccessDenied;
  const std::string& key = impl_->key;
  return Transaction([&](RegDocument& doc, bool& changed) {
    if (!KeyExists(doc, key)) return kKeyDeleted;
    RegSection* section = FindSection(doc, key);
    if (!section) return kNotFound;
    for (auto it = section->values.begin(); it != section->values.end(); ++it) {
      if (RegNameEquals(it->name, name)) {
        section->values.erase(it);
        section->dirty = true;
        changed = true;
        return kOk;
      }
    }
    return kNotFound;
  });
}

}  // namespace os
