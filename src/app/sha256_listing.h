#pragma once
// The "SHA256" mode: a listing of the SHA-256 digests of files, for release notes and checks.
#include <cstdint>
#include <string>
#include <string_view>

namespace cw {

// The 64-character lower-case hexadecimal SHA-256 of a file's contents; an empty text when the
// file could not be read (or no work buffer could be had), with the reason in `status`.
std::string HashFileSha256(const std::string& path, uint32_t& status);

// The part after the last '\\', else after the last '/', else the whole text.
std::string_view ListingBaseName(std::string_view path);

// Lists argv[first..argc-1]: plain names are hashed as given; names with '*' or '?' are expanded
// (files only). Returns 0, or the status of the first file that could not be hashed (the listing
// names it in a comment line and goes on).
uint32_t RunSha256Listing(int argc, const char* const* argv, int first);

}  // namespace cw
