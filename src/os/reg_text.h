#pragma once
// The ".reg" export text format (REGEDIT5) as a document: reading it into sections of typed
// values and writing it back. Pure text work, no files: the Linux registry store keeps its data
// in this form, and the fuzz target feeds the reader directly.
//
// What the reader accepts: an optional UTF-8 or UTF-16LE byte-order mark; the header line
// "Windows Registry Editor Version 5.00" (or "REGEDIT4"); "[HKEY_...\Key]" sections; value lines
// "name"=... or @=... with "text", dword:XXXXXXXX, hex:..., hex(N):... (hex lists may continue
// over lines ending in a backslash); ';' comment lines; blank lines; CRLF or LF. Anything else,
// including the import-only deletion forms "[-Key]" and "name"=-, is malformed (status 1009).
//
// In the REGEDIT5 form hex(1), hex(2) and hex(7) hold UTF-16LE text; the document keeps values as
// RegValue does (narrow UTF-8 text with terminators), converting in both directions.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "os/registry.h"

namespace os {

// Hash and equality of key and value names as the registry compares them (ASCII case folded),
// usable with a std::string_view without making a string.
struct RegNameHash {
  using is_transparent = void;
  size_t operator()(std::string_view name) const;
};
struct RegNameEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const;
};
template <typename T>
using RegNameMap = std::unordered_map<std::string, T, RegNameHash, RegNameEqual>;

// One key with its values in the order they stand. Values are looked up by name through an index
// once a section holds more than a few, so a key with many values costs no more per value. A
// section read from a file keeps its values as text until they are first asked for (a run looks
// at a handful of keys of a store that may hold thousands); the reader has checked that text.
class RegSection {
 public:
  RegSection() = default;
  RegSection(std::string keyPath, bool isDirty) : path(std::move(keyPath)), dirty(isDirty) {}
  RegSection(const RegSection& other);
  RegSection& operator=(const RegSection& other);
  RegSection(RegSection&& other) noexcept;
  RegSection& operator=(RegSection&& other) noexcept;

  std::string path;  // full key path as written, "HKEY_LOCAL_MACHINE\Software\..."
  // The section's original text (header line to the last line before the next section), written
  // back unchanged while the section is untouched, so comments and layout survive rewrites. It
  // points into the text its document was read from, which the document (and every copy of it)
  // keeps.
  std::string_view raw;
  bool dirty = true;

  const std::vector<RegValue>& values() const {
    Load();
    return values_;
  }
  const RegValue* Find(std::string_view name) const;
  // A value of the same name (any case) keeps its place and spelling and takes the new type and
  // data; a new name goes last. Returns false when it replaced an existing value.
  bool Set(RegValue value);
  bool Remove(std::string_view name);
  // The values stand only in `raw` (already checked) until first asked for.
  void ReadValuesLater() { pending_.store(true, std::memory_order_relaxed); }

 private:
  void Load() const;  // reads pending values from `raw`, once, safely from any thread
  size_t IndexOf(std::string_view name) const;  // values_.size() when absent
  void BuildIndex();
  mutable std::vector<RegValue> values_;
  // name -> position, made once the section holds more than a few values (most keys never do,
  // and a large store has many keys)
  mutable std::unique_ptr<RegNameMap<size_t>> index_;
  mutable std::atomic<bool> pending_{false};
};

// A whole store: sections in file order, found by path through an index, with the set of keys
// that have sections below them (so a parent that an editor left out still exists).
class RegDocument {
 public:
  std::string preamble;  // comment lines between the header and the first section
  std::string newline = "\n";  // the line ending of the file (CRLF when it had them), kept on rewrite

  const std::vector<RegSection>& sections() const { return sections_; }
  RegSection* Find(std::string_view path);
  const RegSection* Find(std::string_view path) const;
  // A root ("HKEY_LOCAL_MACHINE"), a key with a section, or a key with sections below it.
  bool KeyExists(std::string_view path) const;
  bool HasSubkeys(std::string_view path) const;
  // The direct subkey names of a key, each once, in the spelling first met, in file order.
  std::vector<std::string> Subkeys(std::string_view path) const;

  // A new section at the end (as a reader meets it); the path must not have one yet.
  RegSection& Append(std::string path, bool dirty);
  // The section of that path, or a new one at the end (`added`).
  RegSection& FindOrAppend(std::string path, bool dirty, bool& added);
  // A new section behind the last section of its parent's subtree, keeping the tree together.
  RegSection& Insert(std::string path);
  bool Remove(std::string_view path);
  void MarkAllDirty();
  void Reserve(size_t sections);
  // The text the sections' `raw` views point into.
  void KeepSource(std::shared_ptr<const std::string> text) { source_ = std::move(text); }

 private:
  // Section positions by path, open addressing over the sections' own path strings, so indexing
  // a large store copies no names.
  class PathIndex {
   public:
    // npos: none. `hash` is RegNameHash of the path.
    size_t Find(std::string_view path, size_t hash, const std::vector<RegSection>& sections) const;
    void Add(size_t position, size_t hash, const std::vector<RegSection>& sections);
    void Reset(size_t expected);

   private:
    // High 32 bits: the upper half of the path's hash, so most probes never touch a section;
    // low 32 bits: position + 1, 0 for a free slot.
    std::vector<uint64_t> slots_;
    size_t used_ = 0;
  };

  void NoteParentsOf(std::string_view path);
  void Reindex();
  std::shared_ptr<const std::string> source_;
  std::vector<RegSection> sections_;
  PathIndex byPath_;
  std::unordered_set<std::string, RegNameHash, RegNameEqual> ancestors_;  // of every section's path
  std::string lastParent_;  // the parent most recently marked in ancestors_
};

// Largest store text the reader takes; anything longer is refused as malformed.
inline constexpr size_t kMaxRegTextSize = 32u << 20;

// 0 or 1009 (malformed). On failure `out` is unspecified. `errorLine` (1-based) tells where.
uint32_t ParseRegText(std::string_view text, RegDocument& out, size_t* errorLine = nullptr);
// The same, keeping `text` itself as the document's source instead of a copy of it.
uint32_t ParseOwnedRegText(std::string text, RegDocument& out, size_t* errorLine = nullptr);
std::string SerialiseRegText(const RegDocument& doc);

// Case-insensitive (ASCII) name comparison, as the registry compares key and value names.
bool RegNameEquals(std::string_view a, std::string_view b);
bool RegNameLess(std::string_view a, std::string_view b);

// Gives narrow text values (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ) their terminators when missing:
// one NUL, and for a non-empty multi-string the closing second NUL.
void TerminateRegText(RegValue& value);

// The lines of one value as written in a section ("\"name\"=dword:0000000a"), without line end.
std::string RegValueText(const RegValue& value, const std::string& newline);

}  // namespace os
