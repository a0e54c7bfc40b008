#pragma once
// Records cwpeer takes from files as they are, so tests can hand a client any bytes: canned
// Stats replies (--stats-reply) and published shared-memory sections (--publish-section).
// Both are read at start and again on SIGHUP; the sections are removed when cwpeer ends.
#include <cstdint>
#include <string>
#include <vector>

#include "cwpeer/peer_options.h"
#include "os/shared_memory.h"

namespace cwpeer {

class CannedRecords {
 public:
  CannedRecords() = default;
  ~CannedRecords();
  CannedRecords(const CannedRecords&) = delete;
  CannedRecords& operator=(const CannedRecords&) = delete;

  // Reads every file into `how` and the sections. At start a file that cannot be read or a
  // section that cannot be published is an error (false, the reason on stderr); on a reload the
  // last bytes stay and the reason is printed.
  bool Load(const Options& options, Behaviour& how, bool reload);

 private:
  struct Published {
    std::string name;
    os::SharedSection section;
  };
  bool Publish(const std::string& name, const std::vector<uint8_t>& bytes);

  std::vector<Published> sections_;
};

}  // namespace cwpeer
