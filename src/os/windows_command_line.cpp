// Joining an argument vector the way CommandLineToArgvW splits it (see os/child_process.h).
#include "os/child_process.h"

namespace os {

namespace {

bool NeedsQuotes(const std::string& arg) {
  return arg.empty() || arg.find_first_of(" \t\n\v\"") != std::string::npos;
}

void AppendQuoted(const std::string& arg, std::string& line) {
  line += '"';
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are literal unless a quote follows: then each is doubled and the quote escaped.
    line.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    line += c;
  }
  // The closing quote follows: backslashes before it are doubled so it stays a quote.
  line.append(backslashes * 2, '\\');
  line += '"';
}

}  // namespace

bool JoinWindowsCommandLine(const std::vector<std::string>& argv, std::string& line) {
  line.clear();
  if (argv.empty()) return false;
  for (const std::string& arg : argv) {
    if (arg.find('\0') != std::string::npos) return false;
  }
  // The program name is read up to the next white space, or between quotes with no escapes.
  const std::string& program = argv[0];
  if (program.empty() || program.find('"') != std::string::npos) return false;
  if (program.find_first_of(" \t") != std::string::npos) {
    line += '"' + program + '"';
  } else {
    line += program;
  }
  for (size_t i = 1; i < argv.size(); ++i) {
    line += ' ';
    if (NeedsQuotes(argv[i])) {
      AppendQuoted(argv[i], line);
    } else {
      line += argv[i];
    }
  }
  return true;
}

}  // namespace os
