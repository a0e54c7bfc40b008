#pragma once
// File names built from text a user typed or a peer sent: only [A-Za-z0-9._-] survive, every
// other byte becomes '_', so the name is one path component in the current directory whatever
// the text held ("../x", "C:\x", "a/b"). A leading '.' becomes '_' (no hidden files, no ".."),
// and a Windows device name (CON, NUL, COM1 ...) before the first '.' gets a '_' in front, so
// the name always means a file. An empty text gives "_".
#include <string>
#include <string_view>

namespace cw {

std::string SafeFileName(std::string_view text);

}  // namespace cw
