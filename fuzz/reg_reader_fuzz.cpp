// The .reg reader on arbitrary bytes: it must never crash, and whatever it accepts the writer
// must turn into text that reads back to the same keys and values.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "os/reg_text.h"

namespace {

bool SameContent(const os::RegDocument& a, const os::RegDocument& b) {
  if (a.sections.size() != b.sections.size()) return false;
  for (size_t i = 0; i < a.sections.size(); ++i) {
    const auto& x = a.sections[i];
    const auto& y = b.sections[i];
    if (x.path != y.path || x.values.size() != y.values.size()) return false;
    for (size_t k = 0; k < x.values.size(); ++k) {
      if (x.values[k].name != y.values[k].name || x.values[k].type != y.values[k].type ||
          x.values[k].data != y.values[k].data)
        return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  os::RegDocument first;
  if (os::ParseRegText(std::string_view(reinterpret_cast<const char*>(data), size), first) != 0) return 0;
  // The first rewrite may normalise (terminators, the text of a REGEDIT4 file); from then on a
  // rewrite of every section must read back unchanged.
  for (auto& s : first.sections) s.dirty = true;
  os::RegDocument second;
  if (os::ParseRegText(os::SerialiseRegText(first), second) != 0) std::abort();
  for (auto& s : second.sections) s.dirty = true;
  os::RegDocument third;
  if (os::ParseRegText(os::SerialiseRegText(second), third) != 0) std::abort();
  if (!SameContent(second, third)) std::abort();
  return 0;
}
