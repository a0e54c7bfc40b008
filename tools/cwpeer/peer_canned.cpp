#include "cwpeer/peer_canned.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace cwpeer {
namespace {

bool ReadFile(const std::string& path, std::vector<uint8_t>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cwpeer: %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

}  // namespace

CannedRecords::~CannedRecords() {
  for (Published& p : sections_) {
    p.section.Close();
    os::SharedSection::Remove(p.name);
  }
}

bool CannedRecords::Publish(const std::string& name, const std::vector<uint8_t>& bytes) {
  Published* entry = nullptr;
  for (Published& p : sections_) {
    if (p.name == name) entry = &p;
  }
  if (!entry) {
    sections_.push_back({name, {}});
    entry = &sections_.back();
  }
  // A section keeps its size: another size is a new section under the same name.
  if (entry->section.size() != bytes.size()) {
    entry->section.Close();
    os::SharedSection::Remove(name);
    uint32_t status = os::SharedSection::Create(name, bytes.size(), os::SectionAccess::ReadWrite,
                                                entry->section);
    if (status != 0) {
      std::fprintf(stderr, "cwpeer: cannot publish section %s (%zu bytes): status %u\n",
                   name.c_str(), bytes.size(), status);
      return false;
    }
  }
  return entry->section.CopyIn(0, bytes.data(), bytes.size());
}

bool CannedRecords::Load(const Options& options, Behaviour& how, bool reload) {
  bool ok = true;
  for (const auto& [selector, path] : options.statsReplyFiles) {
    std::vector<uint8_t> bytes;
    if (ReadFile(path, bytes)) {
      how.statsReplies[selector] = std::move(bytes);
    } else {
      ok = false;
    }
  }
  for (const auto& [name, path] : options.publishedSections) {
    std::vector<uint8_t> bytes;
    if (!ReadFile(path, bytes) || !Publish(name, bytes)) ok = false;
  }
  return ok || reload;
}

}  // namespace cwpeer
