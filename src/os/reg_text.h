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
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "os/registry.h"

namespace os {

struct RegSection {
  std::string path;  // full key path as written, "HKEY_LOCAL_MACHINE\Software\..."
  std::vector<RegValue> values;
  // The section's original text (header line to the last line before the next section), written
  // back unchanged while the section is untouched, so comments and layout survive rewrites.
  std::string raw;
  bool dirty = true;
};

struct RegDocument {
  std::string preamble;  // comment lines between the header and the first section
  std::vector<RegSection> sections;
  std::string newline = "\n";  // the line ending of the file (CRLF when it had them), kept on rewrite
};

// Largest store text the reader takes; anything longer is refused as malformed.
inline constexpr size_t kMaxRegTextSize = 32u << 20;

// 0 or 1009 (malformed). On failure `out` is unspecified. `errorLine` (1-based) tells where.
uint32_t ParseRegText(std::string_view text, RegDocument& out, size_t* errorLine = nullptr);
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
