/*
 * Builds a digest listing: a timestamped header, one line per entry and a closing comment.
 * ListingEntries turns the arguments into entries, expanding wildcards through os::FindFiles and
 * keeping a failed search as an entry of its own. RunInJobOrder hashes the entries on a bounded
 * set of workers, each with its own FileSha256. It hands each outcome to the printing callback,
 * which writes a digest line or an error comment and remembers the status of the first failure.
 */
#include "app/sha256_listing.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <vector>

#include "app/file_sha256.h"
#include "common/error_text.h"
#include "common/ordered_work.h"
#include "common/print.h"
#include "common/win_status.h"
#include "os/files.h"
#include "os/scheduling.h"

namespace cw {

namespace {

// More workers than this only queue on the disk and the memory bus.
constexpr size_t kMaxHashWorkers = 16;

// The date comes from flooring to whole days, and the rest of the day, floored to milliseconds,
// gives the time; 3,723,456 ms after midnight prints 01:02:03.456.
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

bool HasWildcard(std::string_view text) { return text.find_first_of("*?") != std::string_view::npos; }

// One line of the listing: a file to hash, or a wildcard that could not be searched.
struct Entry {
  std::string path;  // the file, or the wildcard argument
  std::string shownName;
  uint32_t searchStatus = status::kSuccess;
};

struct Outcome {
  std::string digest;
  uint32_t status = status::kSuccess;
};

std::vector<Entry> ListingEntries(int argc, const char* const* argv, int first) {
  std::vector<Entry> entries;
  for (int i = first; i < argc; ++i) {
    std::string argument = argv[i] ? argv[i] : "";
    // A plain name is not checked here; a file that does not exist shows up later as a hash
    // failure.
    if (!HasWildcard(argument)) {
      std::string shown(ListingBaseName(argument));
      entries.push_back({std::move(argument), std::move(shown)});
      continue;
    }
    std::vector<os::FoundFile> found;
    uint32_t result = os::FindFiles(argument, found);
    // A failed search adds one entry that carries its status and has no shown name; matches
    // returned alongside it are still listed, and a search with no matches adds nothing.
    if (result != status::kSuccess) entries.push_back({argument, {}, result});
    for (os::FoundFile& match : found) entries.push_back({std::move(match.path), std::move(match.name)});
  }
  return entries;
}

// Processors this process may run on.
size_t UsableProcessors() {
  size_t count = os::ProcessorCount();
  uint64_t processMask = 0, systemMask = 0;
  // The affinity mask narrows the count: 8 processors with mask 0b1011 give 3. A failed query or a
  // zero mask keeps the processor count, and the result is at least 1.
  if (os::ProcessAffinity(processMask, systemMask) == status::kSuccess && processMask != 0) {
    count = std::min<size_t>(count, static_cast<size_t>(std::popcount(processMask)));
  }
  return std::max<size_t>(count, 1);
}

}  // namespace

// A backslash wins over a slash: "a/b\\c/d" gives "c/d", because '/' is looked for only when there
// is no backslash.
std::string_view ListingBaseName(std::string_view path) {
  size_t cut = path.rfind('\\');
  if (cut == std::string_view::npos) cut = path.rfind('/');
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

uint32_t RunSha256Listing(int argc, const char* const* argv, int first) {
  PrintHeader();
  std::vector<Entry> entries = ListingEntries(argc, argv, first);

  // A worker per processor, each with one block; when processors are left over (few files), each
  // worker reads its next block on a helper thread while it hashes the last.
  size_t processors = UsableProcessors();
  // Three files on 8 processors give 3 workers, and because 3 < 8 each hasher is built with the
  // read-ahead helper; with no entries there are no workers.
  size_t workers = std::min({entries.size(), processors, kMaxHashWorkers});
  std::vector<FileSha256> hashers;
  hashers.reserve(workers);
  for (size_t i = 0; i < workers; ++i) hashers.emplace_back(workers < processors);

  uint32_t firstFailure = status::kSuccess;
  RunInJobOrder<Outcome>(
      entries.size(), workers,
      [&](size_t job, size_t worker) {
        const Entry& entry = entries[job];
        Outcome outcome;
        if (entry.searchStatus != status::kSuccess) {
          outcome.status = entry.searchStatus;
        } else {
          // The worker index picks that worker's own hasher; a failed hash leaves an empty digest
          // and sets the status.
          outcome.digest = hashers[worker].Hash(entry.path, outcome.status);
        }
        return outcome;
      },
      [&](size_t job, const Outcome& outcome) {
        const Entry& entry = entries[job];
        // A non-empty digest means success. Otherwise the line says "search" for a wildcard that
        // could not be searched and "hash" for everything else.
        if (!outcome.digest.empty()) {
          Print("%s // %s\n", outcome.digest.c_str(), entry.shownName.c_str());
          return;
        }
        const char* what = entry.searchStatus != status::kSuccess ? "search" : "hash";
        Print("// Unable to %s %s: error %u: %s\n", what, entry.path.c_str(), outcome.status,
              ErrorText(outcome.status).c_str());
        // Outcomes arrive in job order, so this keeps the first failure in listing order; later
        // failures are printed but do not change the result.
        if (firstFailure == status::kSuccess) firstFailure = outcome.status;
      });

  Print("\n//\n// End of listing\n//\n");
  FlushOutput();
  return firstFailure;
}

}  // namespace cw
