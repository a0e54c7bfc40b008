#include "app/sha256_listing.h"

#include <chrono>
#include <memory>
#include <new>
#include <vector>

#include "common/error_text.h"
#include "common/print.h"
#include "common/win_status.h"
#include "os/digest.h"
#include "os/files.h"

namespace cw {

namespace {

constexpr size_t kBlockSize = 0x100000;  // 1 MiB

std::string Hex(const uint8_t* data, size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    text += kDigits[data[i] >> 4];
    text += kDigits[data[i] & 15];
  }
  return text;
}

void PrintHeader() {
  using namespace std::chrono;
  auto now = system_clock::now();
  auto day = floor<days>(now);
  year_month_day date{day};
  hh_mm_ss time{floor<milliseconds>(now - day)};
  Print("//\n// SHA256 Hashes\n// Generated %04u-%02u-%02u at %02u:%02u:%02u.%03u UTC\n//\n\n",
        static_cast<unsigned>(static_cast<int>(date.year())), static_cast<unsigned>(date.month()),
        static_cast<unsigned>(date.day()), static_cast<unsigned>(time.hours().count()),
        static_cast<unsigned>(time.minutes().count()), static_cast<unsigned>(time.seconds().count()),
        static_cast<unsigned>(time.subseconds().count()));
}

// One listing line; a file that could not be hashed gets a comment line instead.
uint32_t ListFile(const std::string& path, std::string_view shownName) {
  uint32_t result = status::kSuccess;
  std::string digest = HashFileSha256(path, result);
  if (!digest.empty()) {
    Print("%s // %s\n", digest.c_str(), std::string(shownName).c_str());
    return status::kSuccess;
  }
  Print("// Unable to hash %s: error %u: %s\n", path.c_str(), result, ErrorText(result).c_str());
  return result;
}

bool HasWildcard(std::string_view text) { return text.find_first_of("*?") != std::string_view::npos; }

}  // namespace

std::string HashFileSha256(const std::string& path, uint32_t& result) {
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kBlockSize]);
  if (!buffer) {
    result = status::kNotEnoughMemory;
    return {};
  }
  os::InputFile file;
  result = file.Open(path, true);
  if (result != status::kSuccess) return {};
  os::Hasher hasher(os::DigestKind::Sha256);
  if (!hasher.ok()) {
    result = status::kNotSupported;
    return {};
  }
  for (;;) {
    size_t got = 0;
    result = file.Read(buffer.get(), kBlockSize, got);
    if (result != status::kSuccess) return {};
    if (got == 0) break;
    hasher.Update(buffer.get(), got);
  }
  uint8_t digest[os::kMaxDigestSize];
  size_t size = hasher.Final(digest);
  if (size == 0) {
    result = status::kInternalError;
    return {};
  }
  return Hex(digest, size);
}

std::string_view ListingBaseName(std::string_view path) {
  size_t cut = path.rfind('\\');
  if (cut == std::string_view::npos) cut = path.rfind('/');
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

uint32_t RunSha256Listing(int argc, const char* const* argv, int first) {
  PrintHeader();
  uint32_t firstFailure = status::kSuccess;
  auto note = [&firstFailure](uint32_t result) {
    if (firstFailure == status::kSuccess) firstFailure = result;
  };
  for (int i = first; i < argc; ++i) {
    std::string argument = argv[i] ? argv[i] : "";
    if (!HasWildcard(argument)) {
      note(ListFile(argument, ListingBaseName(argument)));
      continue;
    }
    std::vector<os::FoundFile> found;
    uint32_t result = os::FindFiles(argument, found);
    if (result != status::kSuccess) {
      Print("// Unable to search %s: error %u: %s\n", argument.c_str(), result, ErrorText(result).c_str());
      note(result);
    }
    for (const os::FoundFile& match : found) note(ListFile(match.path, match.name));
  }
  Print("\n//\n// End of listing\n//\n");
  FlushOutput();
  return firstFailure;
}

}  // namespace cw
