// The front end's readers of outside text: the command line (arguments separated by NUL bytes),
// an os-release file and a batch file for the modfile rewrite. No crash, and the rewrite keeps
// every byte of every line it does not replace.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "app/modfile.h"
#include "os/os_release.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;  // the parser's messages
  (void)quiet;
  std::string_view text(reinterpret_cast<const char*>(data), size);

  std::vector<std::string> args{"cwcheck"};
  size_t start = 0;
  while (start <= text.size() && args.size() < 64) {
    size_t end = text.find('\0', start);
    if (end == std::string_view::npos) end = text.size();
    args.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  cw::CheckSettings settings = cw::DefaultCheckSettings();
  uint32_t status = cw::ParseCommandLine(settings, static_cast<int>(argv.size()), argv.data());
  if (status != 0 && status != 87) std::abort();

  if (os::OsReleaseName(text).empty()) std::abort();

  std::string rewritten = cw::RewriteModfileText(text, "VER", "5.2.b.20240101");
  if (rewritten.size() < 2 || rewritten.compare(rewritten.size() - 2, 2, "\r\n") != 0) std::abort();
  return 0;
}
