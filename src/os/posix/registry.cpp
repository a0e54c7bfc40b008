// The registry stand-in of the Linux build: one file in the .reg export text format. Readers
// take the file as it stands (writers replace it by rename, so a reader sees either the old or
// the new whole file); writers hold an exclusive lock on a side file "<store>.lock" while they
// read, change and replace the store, so concurrent writers never lose each other's changes.
#include "os/registry.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>

#include "os/posix/registry_store.h"
#include "os/reg_text.h"
#include "os/status.h"

namespace os {

namespace {

constexpr uint32_t kOk = 0;
constexpr uint32_t kNotFound = 2;
constexpr uint32_t kAccessDenied = 5;
constexpr uint32_t kNotSupported = 50;
constexpr uint32_t kInvalidParameter = 87;
constexpr uint32_t kNoMoreItems = 259;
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

// Every missing key from the root down gets its section, as an export lists them.
bool AddMissingKeys(RegDocument& doc, const std::string& key) {
  bool added = false;
  for (size_t pos = key.find('\\'); pos != std::string::npos; pos = key.find('\\', pos + 1)) {
    std::string prefix = key.substr(0, key.find('\\', pos + 1));
    if (!doc.Find(prefix)) {
      doc.Insert(prefix);
      added = true;
    }
  }
  return added;
}

RegValue DwordValue(const std::string& name, uint32_t value) {
  RegValue v{name, RegType::Dword, {}};
  for (int i = 0; i < 4; ++i) v.data.push_back(static_cast<uint8_t>(value >> (8 * i)));
  return v;
}

// A stored REG_DWORD, 0 when absent or of another form.
uint32_t StoredDword(const RegDocument& doc, const std::string& key, const std::string& name) {
  const RegSection* section = doc.Find(key);
  const RegValue* v = section ? section->Find(name) : nullptr;
  if (!v || v->type != RegType::Dword || v->data.size() != 4) return 0;
  return static_cast<uint32_t>(v->data[0]) | static_cast<uint32_t>(v->data[1]) << 8 |
         static_cast<uint32_t>(v->data[2]) << 16 | static_cast<uint32_t>(v->data[3]) << 24;
}

}  // namespace

struct RegKey::Impl {
  std::string key;  // root-qualified path
  bool writable = false;

  // The store as it stands and this key's section in it (nullptr when the key has none yet).
  uint32_t Load(std::shared_ptr<const RegDocument>& doc, const RegSection*& section) const {
    uint32_t status = registry_store::Current(doc);
    if (status != kOk) return status;
    if (!doc->KeyExists(key)) return kKeyDeleted;
    section = doc->Find(key);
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
  std::shared_ptr<const RegDocument> doc;
  if ((status = registry_store::Current(doc)) != kOk) return status;
  if (!doc->KeyExists(key)) return kNotFound;
  if (writable && (status = registry_store::CheckWritable()) != kOk) return status;
  out.impl_ = std::make_unique<Impl>(Impl{key, writable});
  return kOk;
}

uint32_t RegKey::Create(RegRoot root, const std::string& path, RegKey& out, const std::string& machine) {
  out.Close();
  if (!IsLocalMachine(machine)) return kNotSupported;
  std::string key;
  uint32_t status = FullPath(root, path, key);
  if (status != kOk) return status;
  status = registry_store::Change([&](RegDocument& doc, bool& changed) {
    changed = AddMissingKeys(doc, key);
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
  return registry_store::Change([&](RegDocument& doc, bool& changed) {
    if (!doc.KeyExists(key)) return kNotFound;
    if (doc.HasSubkeys(key)) return kAccessDenied;  // subkeys first, as RegDeleteKey wants
    changed = doc.Remove(key);
    return kOk;
  });
}

uint32_t RegKey::ReadOrCreateDword(RegRoot root, const std::string& path, const std::string& name,
                                   uint32_t (*make)(), uint32_t& out) {
  out = 0;
  std::string key;
  uint32_t status = FullPath(root, path, key);
  if (status != kOk) return status;
  // Nearly every run finds the value: a plain read, no lock.
  std::shared_ptr<const RegDocument> doc;
  if (registry_store::Current(doc) == kOk && (out = StoredDword(*doc, key, name)) != 0) return kOk;
  // Runs that start together all get here: under the lock the first stores its value and the
  // others find it.
  const uint32_t made = make();
  status = registry_store::Change([&](RegDocument& store, bool& changed) {
    out = StoredDword(store, key, name);
    if (out != 0) return kOk;
    out = made;
    AddMissingKeys(store, key);
    store.Find(key)->Set(DwordValue(name, made));
    store.Find(key)->dirty = true;
    changed = true;
    return kOk;
  });
  if (out == 0) out = made;  // not stored, but still this run's value
  return status;
}

uint32_t RegKey::Read(const std::string& name, RegValue& out) const {
  if (!impl_) return 6;  // ERROR_INVALID_HANDLE
  std::shared_ptr<const RegDocument> doc;
  const RegSection* section = nullptr;
  uint32_t status = impl_->Load(doc, section);
  if (status != kOk) return status;
  const RegValue* value = section ? section->Find(name) : nullptr;
  if (!value) return kNotFound;
  out = *value;
  return kOk;
}

uint32_t RegKey::EnumValue(uint32_t index, RegValue& out) const {
  if (!impl_) return 6;
  std::shared_ptr<const RegDocument> doc;
  const RegSection* section = nullptr;
  uint32_t status = impl_->Load(doc, section);
  if (status != kOk) return status;
  if (!section || index >= section->values().size()) return kNoMoreItems;
  out = section->values()[index];
  return kOk;
}

uint32_t RegKey::EnumSubkey(uint32_t index, std::string& name) const {
  if (!impl_) return 6;
  std::shared_ptr<const RegDocument> doc;
  const RegSection* section = nullptr;
  uint32_t status = impl_->Load(doc, section);
  if (status != kOk) return status;
  std::vector<std::string> names = doc->Subkeys(impl_->key);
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
  return registry_store::Change([&](RegDocument& doc, bool& changed) {
    if (!doc.KeyExists(key)) return kKeyDeleted;
    RegSection* section = doc.Find(key);
    if (!section) section = &doc.Insert(key);
    section->Set(stored);  // an existing name keeps the spelling it has
    section->dirty = true;
    changed = true;
    return kOk;
  });
}

uint32_t RegKey::DeleteValue(const std::string& name) {
  if (!impl_) return 6;
  if (!impl_->writable) return kAccessDenied;
  const std::string& key = impl_->key;
  return registry_store::Change([&](RegDocument& doc, bool& changed) {
    if (!doc.KeyExists(key)) return kKeyDeleted;
    RegSection* section = doc.Find(key);
    if (!section || !section->Remove(name)) return kNotFound;
    section->dirty = true;
    changed = true;
    return kOk;
  });
}

uint32_t RegistryStoreProblem(std::string& reason) {
  reason.clear();
  std::shared_ptr<const RegDocument> doc;
  uint32_t status = registry_store::Current(doc, &reason);
  return status == kNotFound ? kOk : status;
}

}  // namespace os
