#pragma once
// The "SHA256" mode: a listing of the SHA-256 digests of files, for release notes and checks.
#include <cstdint>
#include <string>
#include <string_view>

namespace cw {

// The part after the last '\\', else after the last '/', else the whole text.
std::string_view ListingBaseName(std::string_view path);

// Lists argv[first..argc-1]: plain names are hashed as given; names with '*' or '?' are expanded
// (files only). The files are hashed on a worker per processor; the lines come in argument order
// and, within a wildcard, in the order the names were found. Returns 0, or the status of the first
// file that could not be hashed (the listing names it in a comment line and goes on).
uint32_t RunSha256Listing(int argc, const char* const* argv, int first);

}  // namespace cw
