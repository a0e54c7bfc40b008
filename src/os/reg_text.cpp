/*
 * Reads and writes registry export text in the Version 5.00 and REGEDIT4 forms, held as a
 * RegDocument of RegSections that hold RegValues, and supplies the case-insensitive name
 * comparison and hash their lookups use. ParseOwnedRegText strips or converts a byte-order mark,
 * and then a Reader walks the lines. A section listed once in the Unicode form keeps only its raw
 * text, and Load parses its values on first use under one process-wide mutex. SerialiseRegText
 * copies untouched sections from their raw text and rebuilds dirty ones with RegValueText.
 * RegDocument keeps an open-addressing index of section paths and a set of ancestor paths; Insert
 * and Remove rebuild both through Reindex.
 */
#include "os/reg_text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>

#include "os/utf16_text.h"

namespace os {

namespace {

// kBadDb is the one status for every malformed input: a bad header, section name, value line or
// hex list, or oversized text.
constexpr uint32_t kOk = 0;
constexpr uint32_t kBadDb = 1009;
constexpr std::string_view kHeader5 = "Windows Registry Editor Version 5.00";
constexpr std::string_view kHeader4 = "REGEDIT4";

// ASCII-only folding: bytes outside A to Z, UTF-8 sequences included, compare exactly wherever
// names are compared.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Only spaces and tabs are blank; a CR left inside a line is content.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  return s;
}

std::string_view Trim(std::string_view s) {
  s = TrimLeft(s);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && RegNameEquals(s.substr(0, prefix.size()), prefix);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = Lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Types 1, 2 and 7 get text handling: their hex form is UTF-16LE in Unicode files, and their data
// keeps NUL terminators.
bool IsTextType(uint32_t type) { return type == 1 || type == 2 || type == 7; }

// start lets Parse slice a section's raw text from its header line onward.
struct Line {
  std::string_view text;  // without the line end
  size_t start;           // offset of the line in the document text
};

// Walks the text one line at a time; Advance is the only step that moves next_, and HexList calls
// it as well to follow continued hex lines.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // On failure, errorLine gets the 1-based number of the last line read; for a continued hex list,
  // that is the continuation line.
  uint32_t Run(RegDocument& doc, size_t* errorLine) {
    uint32_t status = Parse(doc);
    if (status != kOk && errorLine) *errorLine = number_;
    return status;
  }

  // The values of one section's text (its header line first), which the reader checked before.
  void ValuesInto(RegSection& section) {
    // Header, blank and comment lines are skipped; a value line that fails is dropped, since Parse
    // already accepted the text.
    while (Advance()) {
      std::string_view line = TrimLeft(line_.text);
      if (line.empty() || line.front() == ';' || line.front() == '[') continue;
      RegValue value;
      if (ValueLine(line, value) == kOk) section.Set(std::move(value));
    }
  }

 private:
  uint32_t Parse(RegDocument& doc) {
    doc = RegDocument{};
    // A single CRLF anywhere makes CRLF the newline for the whole written file.
    if (text_.find("\r\n") != std::string_view::npos) doc.newline = "\r\n";
    bool found = false;
    while (!found && Advance()) found = !Trim(line_.text).empty();
    if (!found) return kOk;  // an empty file is an empty registry
    std::string_view header = Trim(line_.text);
    if (header == kHeader5) {
      unicode_ = true;
    } else if (header == kHeader4) {
      unicode_ = false;  // narrow hex(2)/hex(7); rewritten in the current form on the next write
    } else {
      return kBadDb;
    }
    // Text between the header and the first section, such as comments and blank lines, is kept
    // verbatim as the preamble.
    size_t preambleStart = next_;
    // At most one section per '[': room for them all at once instead of growing step by step.
    doc.Reserve(static_cast<size_t>(std::count(text_.begin() + static_cast<std::ptrdiff_t>(next_), text_.end(), '[')));
    RegSection* current = nullptr;
    bool lazy = false;
    size_t sectionStart = 0;
    // A section's raw text runs from its header line to the next header, trailing comments and
    // blank lines included; a dirty section keeps none, because it is written from its values.
    auto closeSection = [&](size_t end) {
      if (current && !current->dirty) current->raw = text_.substr(sectionStart, end - sectionStart);
    };
    while (Advance()) {
      std::string_view line = TrimLeft(line_.text);
      if (line.empty() || line.front() == ';') continue;
      if (line.front() == '[') {
        size_t start = line_.start;
        if (!current) doc.preamble.assign(text_.substr(preambleStart, start - preambleStart));
        closeSection(start);
        std::string path;
        if (!SectionName(line, path)) return kBadDb;
        bool added = false;
        // REGEDIT4 sections start dirty, so the next write rewrites them in the Unicode form.
        current = &doc.FindOrAppend(std::move(path), !unicode_, added);
        // A key listed once keeps its values as text until asked for; a key listed twice is
        // merged, as an import would, and read now. REGEDIT4 text is always read now.
        lazy = added && unicode_;
        if (lazy) current->ReadValuesLater();
        // A repeat makes the section dirty; its first listing's raw text was stored when that
        // listing ended, so a still-pending section loads those values when Set runs below.
        if (!added) current->dirty = true;
        sectionStart = start;
        continue;
      }
      if (!current) return kBadDb;  // a value before any key
      if (lazy) {  // checked now, read when asked for
        // Lazy lines go into scratch_ only to be checked, so a bad line still fails the whole
        // parse; Load reads them again from raw.
        scratch_.name.clear();
        scratch_.data.clear();
        uint32_t status = ValueLine(line, scratch_);
        if (status != kOk) return status;
        continue;
      }
      RegValue value;
      uint32_t status = ValueLine(line, value);
      if (status != kOk) return status;
      if (!current->Set(std::move(value))) current->dirty = true;  // given twice: the last data wins
    }
    if (!current) doc.preamble.assign(text_.substr(preambleStart));
    closeSection(text_.size());
    return kOk;
  }

  // "[HKEY_A\B]" gives the path HKEY_A\B; "[-HKEY_A]", "[HKEY_A\]", "[HKEY_A\\B]" and "[Software]"
  // are rejected.
  static bool SectionName(std::string_view line, std::string& path) {
    line = Trim(line);
    if (line.size() < 2 || line.back() != ']') return false;
    std::string_view name = line.substr(1, line.size() - 2);
    if (name.empty() || name.front() == '-' || !StartsWithNoCase(name, "HKEY_")) return false;
    // Every component non-empty: no leading, trailing or doubled backslash.
    size_t pos = 0;
    while (true) {
      size_t end = name.find('\\', pos);
      // end == pos catches an empty component at the start or between two backslashes; pos
      // reaching the end catches a trailing backslash.
      if (end == pos) return false;
      if (end == std::string_view::npos) break;
      pos = end + 1;
      if (pos == name.size()) return false;
    }
    path.assign(name);
    return true;
  }

  // A quoted string starting at s[pos] == '"'; leaves pos behind the closing quote.
  static bool Quoted(std::string_view s, size_t& pos, std::string& out) {
    ++pos;
    while (pos < s.size()) {
      char c = s[pos++];
      if (c == '"') return true;
      // Only a doubled backslash and a backslash before a quote are escapes; any other backslash
      // is kept together with the character after it, so C:\x reads as C:\x.
      if (c == '\\' && pos < s.size() && (s[pos] == '\\' || s[pos] == '"')) c = s[pos++];
      out += c;
    }
    return false;
  }

  // Expects a non-empty line, since both callers skip empty ones; "@" names the default value,
  // which keeps an empty name.
  uint32_t ValueLine(std::string_view line, RegValue& value) {
    size_t pos = 0;
    if (line[0] == '@') {
      pos = 1;
    } else if (line[0] == '"') {
      if (!Quoted(line, pos, value.name)) return kBadDb;
    } else {
      return kBadDb;
    }
    while (pos < line.size() && IsBlank(line[pos])) ++pos;
    if (pos >= line.size() || line[pos] != '=') return kBadDb;
    std::string_view data = TrimLeft(line.substr(pos + 1));
    if (data.empty()) return kBadDb;
    if (data.front() == '"') {
      std::string text;
      size_t at = 0;
      if (!Quoted(data, at, text) || !Trim(data.substr(at)).empty()) return kBadDb;
      value.type = RegType::Sz;
      // String data is the text's bytes plus one NUL, with no conversion.
      value.data.assign(text.begin(), text.end());
      value.data.push_back(0);
      return kOk;
    }
    if (StartsWithNoCase(data, "dword:")) {
      std::string_view digits = Trim(data.substr(6));
      // At most eight hex digits, so the value cannot overflow; "dword:1" gives 1, stored as bytes
      // 01 00 00 00, least significant first.
      if (digits.empty() || digits.size() > 8) return kBadDb;
      uint32_t v = 0;
      for (char c : digits) {
        int d = HexDigit(c);
        if (d < 0) return kBadDb;
        v = (v << 4) | static_cast<uint32_t>(d);
      }
      value.type = RegType::Dword;
      for (int i = 0; i < 4; ++i) value.data.push_back(static_cast<uint8_t>(v >> (8 * i)));
      return kOk;
    }
    if (!StartsWithNoCase(data, "hex")) return kBadDb;
    data.remove_prefix(3);
    uint32_t type = static_cast<uint32_t>(RegType::Binary);
    if (!data.empty() && data.front() == '(') {
      size_t close = data.find(')');
      // The type takes one to eight hex digits: "hex(7):" gives type 7, while "hex():" or nine
      // digits are rejected; a plain "hex:" stays Binary.
      if (close == std::string_view::npos || close < 2 || close > 9) return kBadDb;
      type = 0;
      for (char c : data.substr(1, close - 1)) {
        int d = HexDigit(c);
        if (d < 0) return kBadDb;
        type = (type << 4) | static_cast<uint32_t>(d);
      }
      data.remove_prefix(close + 1);
    }
    if (data.empty() || data.front() != ':') return kBadDb;
    data.remove_prefix(1);
    std::vector<uint8_t> bytes;
    if (!HexList(data, bytes)) return kBadDb;
    value.type = static_cast<RegType>(type);
    // Text types are UTF-16LE in the Unicode form and become UTF-8 here; REGEDIT4 keeps the bytes
    // as they are.
    if (IsTextType(type) && unicode_) {
      std::string text = cw::Utf16LeToUtf8All(bytes);
      value.data.assign(text.begin(), text.end());
    } else {
      value.data = std::move(bytes);
    }
    if (IsTextType(type)) TerminateRegText(value);
    return kOk;
  }

  // "xx,xx,...", continued on the next line after a trailing backslash.
  bool HexList(std::string_view s, std::vector<uint8_t>& out) {
    // "01,ff,\" followed by a line "  a" gives 01 FF 0A: a lone digit makes one byte, and a
    // trailing comma before the line end is accepted.
    size_t pos = 0;
    while (true) {
      while (pos < s.size() && IsBlank(s[pos])) ++pos;
      if (pos == s.size()) return true;
      if (s[pos] == '\\') {
        // Only blanks may follow the backslash; the next line comes from the reader, so the line
        // count follows the continuation.
        if (!Trim(s.substr(pos + 1)).empty() || !Advance()) return false;
        s = line_.text;
        pos = 0;
        continue;
      }
      int hi = HexDigit(s[pos]);
      if (hi < 0) return false;
      int v = hi;
      ++pos;
      if (pos < s.size() && HexDigit(s[pos]) >= 0) v = v * 16 + HexDigit(s[pos++]);
      out.push_back(static_cast<uint8_t>(v));
      while (pos < s.size() && IsBlank(s[pos])) ++pos;
      if (pos < s.size() && s[pos] == ',') {
        ++pos;
      } else if (pos < s.size() && s[pos] != '\\') {
        return false;
      }
    }
  }

  // The next line into line_; false at the end of the text.
  bool Advance() {
    // Lines end at LF; a CR just before it, or at the very end of the text, is dropped.
    if (next_ >= text_.size()) return false;
    const size_t end = text_.find('\n', next_);
    const size_t stop = end == std::string_view::npos ? text_.size() : end;
    std::string_view line = text_.substr(next_, stop - next_);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line_ = {line, next_};
    next_ = end == std::string_view::npos ? text_.size() : end + 1;
    ++number_;
    return true;
  }

  std::string_view text_;
  RegValue scratch_;  // value lines that are only checked
  Line line_{};
  size_t next_ = 0;    // where the line after line_ starts
  size_t number_ = 0;  // line_'s number, from 1
  bool unicode_ = true;
};

// Escapes exactly what Quoted unescapes, so a written name reads back unchanged.
std::string Quote(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

// Each byte takes three characters with its comma; a line is wrapped after a comma once it reaches
// 76 characters. The first line's count includes the name prefix, and each continuation's count
// includes its two-space indent.
std::string HexLines(std::string line, const std::vector<uint8_t>& bytes, const std::string& newline) {
  static const char* digits = "0123456789abcdef";
  size_t lineStart = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    line += digits[bytes[i] >> 4];
    line += digits[bytes[i] & 15];
    if (i + 1 < bytes.size()) {
      line += ',';
      // Wrapped where regedit wraps, so the file stays readable in an editor.
      if (line.size() - lineStart >= 76) {
        line += "\\" + newline + "  ";
        lineStart = line.size() - 2;
      }
    }
  }
  return line;
}

}  // namespace

// Narrow text values always end in their terminators (one NUL; a multi-string two, or one when
// it is empty), whatever the file or the caller held.
void TerminateRegText(RegValue& v) {
  if (!IsTextType(static_cast<uint32_t>(v.type))) return;
  // A MultiSz holding "a" and one NUL gains a second NUL; an empty MultiSz gets a single NUL and
  // stops there, because its size is then 1.
  if (v.data.empty() || v.data.back() != 0) v.data.push_back(0);
  if (v.type == RegType::MultiSz && v.data.size() >= 2 && v.data[v.data.size() - 2] != 0)
    v.data.push_back(0);
}

// Lengths are compared first; names that differ only in ASCII letter case are equal.
bool RegNameEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  if (a == b) return true;  // names are mostly spelled alike
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// Orders by case-folded unsigned bytes, then by length: "ab" sorts before "ABC", and "B" after
// "a".
bool RegNameLess(std::string_view a, std::string_view b) {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    char x = Lower(a[i]), y = Lower(b[i]);
    if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  }
  return a.size() < b.size();
}

// The size limit is checked on the raw bytes before any conversion; out is replaced only on
// success, so a failed parse leaves it as it was.
uint32_t ParseOwnedRegText(std::string owned, RegDocument& out, size_t* errorLine) {
  if (errorLine) *errorLine = 0;
  if (owned.size() > kMaxRegTextSize) return kBadDb;
  std::string_view text = owned;
  // A UTF-16LE byte-order mark needs an even length, and the text after it is converted to UTF-8;
  // a UTF-8 mark is only skipped, which makes skipped 3 in that case and 0 otherwise.
  if (text.size() >= 2 && static_cast<uint8_t>(text[0]) == 0xFF && static_cast<uint8_t>(text[1]) == 0xFE) {
    if (text.size() % 2 != 0) return kBadDb;
    owned = cw::Utf16LeToUtf8All(std::span(reinterpret_cast<const uint8_t*>(text.data()) + 2, text.size() - 2));
    text = owned;
  } else if (text.size() >= 2 && static_cast<uint8_t>(text[0]) == 0xFE && static_cast<uint8_t>(text[1]) == 0xFF) {
    return kBadDb;  // UTF-16 big-endian: not a form regedit writes
  } else if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") {
    text.remove_prefix(3);
  }
  // The sections' kept text points into the source, which moves into the document unchanged.
  const size_t skipped = static_cast<size_t>(text.data() - owned.data());
  // The view is taken from the shared string after the move, so the sections' raw text points into
  // the copy the document keeps.
  auto source = std::make_shared<const std::string>(std::move(owned));
  Reader reader(std::string_view(*source).substr(skipped));
  RegDocument doc;
  uint32_t status = reader.Run(doc, errorLine);
  if (status != kOk) return status;
  doc.KeepSource(std::move(source));
  out = std::move(doc);
  return kOk;
}

uint32_t ParseRegText(std::string_view text, RegDocument& out, size_t* errorLine) {
  // Oversized text is refused before the copy is made.
  if (text.size() > kMaxRegTextSize) {
    if (errorLine) *errorLine = 0;
    return kBadDb;
  }
  return ParseOwnedRegText(std::string(text), out, errorLine);
}

std::string RegValueText(const RegValue& value, const std::string& newline) {
  std::string line = value.name.empty() ? "@=" : Quote(value.name) + "=";
  const auto& d = value.data;
  uint32_t type = static_cast<uint32_t>(value.type);
  // A string is written quoted only when its single NUL is the last byte and it holds no CR or LF;
  // otherwise it falls through to a hex form below.
  if (value.type == RegType::Sz) {
    std::string text(d.begin(), d.end());
    bool plain = !text.empty() && text.back() == '\0' && text.find('\0') == text.size() - 1 &&
                 text.find_first_of("\r\n") == std::string::npos;
    if (plain) {
      text.pop_back();
      return line + Quote(text);
    }
  }
  // A DWORD without exactly four bytes is written as hex with its type; bytes 01 00 00 00 give
  // "dword:00000001".
  if (value.type == RegType::Dword && d.size() == 4) {
    char buf[16];
    uint32_t v = static_cast<uint32_t>(d[0] | (d[1] << 8) | (d[2] << 16)) | (static_cast<uint32_t>(d[3]) << 24);
    std::snprintf(buf, sizeof buf, "dword:%08x", v);
    return line + buf;
  }
  if (IsTextType(type)) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "hex(%x):", type);
    // Text types are written as UTF-16LE hex, terminators included, which ValueLine converts back
    // to UTF-8.
    return HexLines(line + buf, cw::Utf8ToUtf16Le(std::string_view(reinterpret_cast<const char*>(d.data()), d.size())), newline);
  }
  if (value.type == RegType::Binary) return HexLines(line + "hex:", d, newline);
  char buf[16];
  std::snprintf(buf, sizeof buf, "hex(%x):", type);
  return HexLines(line + buf, d, newline);
}

// Ends the last line of text kept as it was read. A kept text may stop in a bare CR, which the
// reader took as the end of the file's last line: only the LF is missing then, and adding a
// whole line end would leave a line holding a lone CR that no reader accepts.
void EndLine(std::string& out, const std::string& nl) {
  if (out.empty() || out.back() == '\n') return;
  out += out.back() == '\r' ? std::string("\n") : nl;
}

// Always writes the Version 5.00 header, so REGEDIT4 input comes out in the current form;
// untouched sections are copied from raw, and dirty ones are rebuilt from their values, each
// followed by a blank line.
std::string SerialiseRegText(const RegDocument& doc) {
  const std::string& nl = doc.newline;
  std::string out(kHeader5);
  size_t kept = 0;
  // Raw sizes plus one line end each, so a document with few dirty sections usually needs one
  // allocation.
  for (const auto& section : doc.sections()) kept += section.raw.size() + 1;
  out.reserve(kept + doc.preamble.size() + 64);
  out += nl;
  // An empty preamble becomes one blank line between the header and the first section.
  out += doc.preamble.empty() ? nl : doc.preamble;
  EndLine(out, nl);
  for (const auto& section : doc.sections()) {
    if (!section.dirty) {
      out += section.raw;
      EndLine(out, nl);
      continue;
    }
    out += "[" + section.path + "]" + nl;
    for (const auto& v : section.values()) out += RegValueText(v, nl) + nl;
    out += nl;
  }
  return out;
}

size_t RegNameHash::operator()(std::string_view name) const {
  // Eight bytes at a time, each with bit 0x20 set: upper- and lower-case letters hash alike (so
  // do a few other pairs, which equality then tells apart).
  constexpr uint64_t kCase = 0x2020202020202020ull;
  constexpr uint64_t kMul = 0xff51afd7ed558ccdull;
  uint64_t h = 0x9E3779B97F4A7C15ull ^ name.size();
  size_t i = 0;
  for (; i + 8 <= name.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, name.data() + i, 8);
    h = (h ^ (w | kCase)) * kMul;
    h ^= h >> 29;
  }
  uint64_t tail = 0;
  // The last zero to seven bytes are folded one at a time with the same 0x20 bit.
  for (; i < name.size(); ++i) tail = tail << 8 | (static_cast<uint8_t>(name[i]) | 0x20u);
  // The final multiplications and shifts spread every input bit over the word, so both PathIndex's
  // slot, taken from the low bits, and its tag, taken from the high 32 bits, depend on the whole
  // name.
  h = (h ^ tail) * kMul;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ull;
  h ^= h >> 33;
  return static_cast<size_t>(h);
}

// Equality folds letters the way the hash does, so names equal here always hash alike.
bool RegNameEqual::operator()(std::string_view a, std::string_view b) const { return RegNameEquals(a, b); }

namespace {
// Below this many values a straight scan is cheaper than keeping an index.
constexpr size_t kIndexedValues = 8;

// "A\\B\\C" lies below "A\\B" and "A" (case-insensitively).
bool IsBelow(std::string_view path, std::string_view key) {
  // The backslash must follow the key directly, so "A\BC" is not below "A\B", and at least one
  // character must follow it.
  return path.size() > key.size() + 1 && path[key.size()] == '\\' && RegNameEquals(path.substr(0, key.size()), key);
}
}  // namespace

namespace {
// One mutex serves every section's lazy load; Load takes it only while its section is pending.
std::mutex& LazyValuesMutex() {
  static std::mutex mutex;
  return mutex;
}
}  // namespace

// A pending section's values are never touched: only a loaded one's are copied or moved.
RegSection::RegSection(const RegSection& other) : path(other.path), raw(other.raw), dirty(other.dirty) {
  // A copy of a pending section is pending too, and reads its own values from raw when first
  // asked.
  if (other.pending_.load(std::memory_order_acquire)) {
    pending_.store(true, std::memory_order_relaxed);
    return;
  }
  values_ = other.values_;
  if (other.index_) index_ = std::make_unique<RegNameMap<size_t>>(*other.index_);
}

RegSection& RegSection::operator=(const RegSection& other) {
  // Builds a temporary copy and moves it in, so the copy constructor's pending rule applies.
  if (this != &other) *this = RegSection(other);
  return *this;
}

RegSection::RegSection(RegSection&& other) noexcept
    : path(std::move(other.path)), raw(other.raw), dirty(other.dirty), values_(std::move(other.values_)),
      index_(std::move(other.index_)), pending_(other.pending_.load(std::memory_order_acquire)) {}

RegSection& RegSection::operator=(RegSection&& other) noexcept {
  path = std::move(other.path);
  raw = other.raw;
  dirty = other.dirty;
  values_ = std::move(other.values_);
  index_ = std::move(other.index_);
  pending_.store(other.pending_.load(std::memory_order_acquire), std::memory_order_relaxed);
  return *this;
}

void RegSection::Load() const {
  // Double-checked: the acquire load pairs with the release store below, so a thread that sees
  // pending_ false also sees the finished values; the second check under the mutex keeps two
  // threads from both parsing.
  if (!pending_.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> hold(LazyValuesMutex());
  if (!pending_.load(std::memory_order_relaxed)) return;
  RegSection loaded;  // filled aside: another thread sees the values only once they are whole
  // ValuesInto fills loaded through Set, which builds loaded's index once it passes eight values.
  Reader(raw).ValuesInto(loaded);
  values_ = std::move(loaded.values_);
  index_ = std::move(loaded.index_);
  pending_.store(false, std::memory_order_release);
}

void RegSection::BuildIndex() {
  index_.reset();
  // A section with eight or fewer values keeps no index, and IndexOf scans it.
  if (values_.size() <= kIndexedValues) return;
  index_ = std::make_unique<RegNameMap<size_t>>();
  for (size_t k = 0; k < values_.size(); ++k) index_->emplace(values_[k].name, k);
}

// Returns values_.size() for a missing name, which every caller treats as not found.
size_t RegSection::IndexOf(std::string_view name) const {
  if (index_) {
    auto it = index_->find(name);
    return it == index_->end() ? values_.size() : it->second;
  }
  for (size_t i = 0; i < values_.size(); ++i)
    if (RegNameEquals(values_[i].name, name)) return i;
  return values_.size();
}

const RegValue* RegSection::Find(std::string_view name) const {
  Load();
  size_t i = IndexOf(name);
  // The pointer stays valid only until a Set or Remove on this section changes values_.
  return i < values_.size() ? &values_[i] : nullptr;
}

bool RegSection::Set(RegValue value) {
  Load();
  size_t i = IndexOf(value.name);
  // An existing name keeps its stored spelling and position, and only its type and data are
  // replaced; false tells the caller that nothing was added.
  if (i < values_.size()) {
    values_[i].type = value.type;
    values_[i].data = std::move(value.data);
    return false;
  }
  values_.push_back(std::move(value));
  // The ninth value builds the index over all nine; later values are added at position i, the old
  // size.
  if (index_) {
    index_->emplace(values_.back().name, i);
  } else if (values_.size() > kIndexedValues) {
    BuildIndex();
  }
  return true;
}

bool RegSection::Remove(std::string_view name) {
  Load();
  size_t i = IndexOf(name);
  if (i == values_.size()) return false;
  values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(i));
  // Positions after i shift down by one, so the index is rebuilt; it is dropped again once eight
  // or fewer values remain.
  BuildIndex();
  return true;
}

// Chooses the smallest power of two from 16 upward that keeps the expected entries at three
// quarters or less: 100 expected gives 256, since 128 × 3 = 384 is still below 400.
void RegDocument::PathIndex::Reset(size_t expected) {
  size_t size = 16;
  while (size * 3 < expected * 4) size *= 2;  // at most three quarters full
  slots_.assign(size, 0);
  used_ = 0;
}

// Linear probing over a power-of-two table; each slot packs the hash's high 32 bits as a tag and
// position + 1 in the low bits, so 0 marks an empty slot. The tag rules out most mismatches before
// the name comparison, and the load limit guarantees an empty slot that ends the search.
size_t RegDocument::PathIndex::Find(std::string_view path, size_t hash, const std::vector<RegSection>& sections) const {
  if (slots_.empty()) return std::string_view::npos;
  const uint64_t tag = static_cast<uint64_t>(hash) >> 32;
  const size_t mask = slots_.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const uint64_t slot = slots_[i];
    if (slot == 0) return std::string_view::npos;
    const size_t position = static_cast<size_t>(slot & 0xFFFFFFFFu) - 1;
    if ((slot >> 32) == tag && RegNameEquals(sections[position].path, path)) return position;
  }
}

void RegDocument::PathIndex::Add(size_t position, size_t hash, const std::vector<RegSection>& sections) {
  // Grows before the load passes three quarters: 16 slots with 12 used grow to 32 on the
  // thirteenth. Re-adding positions 0 to position-1 requires positions to arrive in order, as
  // FindOrAppend and Reindex add them.
  if ((used_ + 1) * 4 > slots_.size() * 3) {
    Reset(std::max<size_t>(used_ + 1, slots_.size()));
    for (size_t k = 0; k < position; ++k) Add(k, RegNameHash{}(sections[k].path), sections);
  }
  const size_t mask = slots_.size() - 1;
  size_t i = hash & mask;
  while (slots_[i] != 0) i = (i + 1) & mask;
  slots_[i] = (static_cast<uint64_t>(hash) >> 32) << 32 | static_cast<uint64_t>(position + 1);
  ++used_;
}

RegSection* RegDocument::Find(std::string_view path) {
  size_t at = byPath_.Find(path, RegNameHash{}(path), sections_);
  return at == std::string_view::npos ? nullptr : &sections_[at];
}

const RegSection* RegDocument::Find(std::string_view path) const {
  size_t at = byPath_.Find(path, RegNameHash{}(path), sections_);
  return at == std::string_view::npos ? nullptr : &sections_[at];
}

// A path with no backslash is a root and always exists; any other path exists when it is listed as
// a section or when some section lies below it.
bool RegDocument::KeyExists(std::string_view path) const {
  return path.find('\\') == std::string_view::npos || Find(path) || ancestors_.count(path);
}

bool RegDocument::HasSubkeys(std::string_view path) const { return ancestors_.count(path) != 0; }

std::vector<std::string> RegDocument::Subkeys(std::string_view path) const {
  std::vector<std::string> names;
  if (!HasSubkeys(path)) return names;
  // Child names come in order of first appearance, and names that differ only in case count once,
  // keeping the first spelling.
  std::unordered_set<std::string, RegNameHash, RegNameEqual> seen;
  for (const auto& s : sections_) {
    if (!IsBelow(s.path, path)) continue;
    std::string_view rest = std::string_view(s.path).substr(path.size() + 1);
    std::string child(rest.substr(0, rest.find('\\')));
    if (seen.insert(child).second) names.push_back(std::move(child));
  }
  return names;
}

// Every proper ancestor of `path` is marked; the walk stops at the first one already marked,
// whose own ancestors are then marked too, so a whole file costs about one look-up a section.
void RegDocument::NoteParentsOf(std::string_view path) {
  // Sections mostly follow their siblings: the parent just marked needs no second look.
  const size_t last = path.rfind('\\');
  if (last == std::string_view::npos) return;  // a root has no parent
  const std::string_view parent = path.substr(0, last);
  if (!lastParent_.empty() && parent == lastParent_) return;
  lastParent_.assign(parent);
  // For "H\A\B" the walk marks "H\A" and then "H"; a later "H\C\D" marks "H\C" and stops at "H",
  // which is already marked. The cut == 0 check keeps rfind from being called with a wrapped cut -
  // 1.
  for (size_t cut = last; cut != std::string_view::npos; cut = path.rfind('\\', cut - 1)) {
    std::string_view ancestor = path.substr(0, cut);
    if (ancestors_.count(ancestor)) break;
    ancestors_.emplace(ancestor);
    if (cut == 0) break;
  }
}

// Returns the existing section when the path is already listed; dirty then has no effect.
RegSection& RegDocument::Append(std::string path, bool dirty) {
  bool added = false;
  return FindOrAppend(std::move(path), dirty, added);
}

// The dirty flag applies only to a newly added section, and added tells the caller which case
// happened; the path's ancestors are noted before the section is appended and indexed at its new
// position.
RegSection& RegDocument::FindOrAppend(std::string path, bool dirty, bool& added) {
  const size_t hash = RegNameHash{}(path);
  const size_t at = byPath_.Find(path, hash, sections_);
  added = at == std::string_view::npos;
  if (!added) return sections_[at];
  NoteParentsOf(path);
  sections_.emplace_back(std::move(path), dirty);
  byPath_.Add(sections_.size() - 1, hash, sections_);
  return sections_.back();
}

// Places the new section after the last section that is its parent or lies below that parent,
// keeping a key's subtree together; with no such section, or when that section is the last one, it
// is appended.
RegSection& RegDocument::Insert(std::string path) {
  std::string_view parent = std::string_view(path).substr(0, path.rfind('\\'));
  size_t at = sections_.size();
  for (size_t i = 0; i < sections_.size(); ++i) {
    const auto& p = sections_[i].path;
    if (RegNameEquals(p, parent) || IsBelow(p, parent)) at = i + 1;
  }
  if (at == sections_.size()) return Append(std::move(path), true);
  sections_.insert(sections_.begin() + static_cast<std::ptrdiff_t>(at), RegSection(std::move(path), true));
  // Every later position moved, so the path index and the ancestor set are rebuilt.
  Reindex();
  return sections_[at];
}

// Only the named section goes and the sections below it stay; Reindex brings the ancestor set in
// line with what remains.
bool RegDocument::Remove(std::string_view path) {
  size_t at = byPath_.Find(path, RegNameHash{}(path), sections_);
  if (at == std::string_view::npos) return false;
  sections_.erase(sections_.begin() + static_cast<std::ptrdiff_t>(at));
  Reindex();
  return true;
}

void RegDocument::Reserve(size_t sections) {
  sections_.reserve(sections);
  // The index is resized only while the document is empty, since Reset drops every slot.
  if (sections_.empty()) byPath_.Reset(sections);
  ancestors_.reserve(sections / 4);
}

// The next SerialiseRegText then rebuilds every section from its values.
void RegDocument::MarkAllDirty() {
  for (auto& s : sections_) s.dirty = true;
}

void RegDocument::Reindex() {
  byPath_.Reset(sections_.size());
  ancestors_.clear();
  // lastParent_ is cleared along with the ancestor set, because NoteParentsOf's shortcut assumes
  // that parent is already marked.
  lastParent_.clear();
  for (size_t i = 0; i < sections_.size(); ++i) {
    byPath_.Add(i, RegNameHash{}(sections_[i].path), sections_);
    NoteParentsOf(sections_[i].path);
  }
}

}  // namespace os
