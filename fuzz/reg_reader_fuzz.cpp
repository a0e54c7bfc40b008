// The .reg reader on arbitrary bytes: it must never crash, and whatever it accepts the writer
// must turn into text that reads back to the same keys and values.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "os/reg_text.h"

namespace {

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

bool SameContent(const os::RegDocument& a, const os::RegDocument& b) {
  if (a.sections().size() != b.sections().size()) return false;
  for (size_t i = 0; i < a.sections().size(); ++i) {
    const auto& x = a.sections()[i];
    const auto& y = b.sections()[i];
    if (x.path != y.path || x.values().size() != y.values().size()) return false;
    for (size_t k = 0; k < x.values().size(); ++k) {
      const auto& v = x.values()[k];
      if (v.name != y.values()[k].name || v.type != y.values()[k].type || v.data != y.values()[k].data) return false;
      // The index finds every value by its name in any case, and finds that very value.
      if (y.Find(v.name) != &y.values()[k] || y.Find(Upper(v.name)) != &y.values()[k]) return false;
    }
    if (b.Find(y.path) != &y || b.Find(Upper(y.path)) != &y || !b.KeyExists(y.path)) return false;
    for (size_t cut = y.path.find('\\'); cut != std::string::npos; cut = y.path.find('\\', cut + 1))
      if (!b.KeyExists(y.path.substr(0, cut)) || !b.HasSubkeys(y.path.substr(0, cut))) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  os::RegDocument first;
  if (os::ParseRegText(std::string_view(reinterpret_cast<const char*>(data), size), first) != 0) return 0;
  // The first rewrite may normalise (terminators, the text of a REGEDIT4 file); from then on a
  // rewrite of every section must read back unchanged.
  first.MarkAllDirty();
  os::RegDocument second;
  if (os::ParseRegText(os::SerialiseRegText(first), second) != 0) std::abort();
  second.MarkAllDirty();
  os::RegDocument third;
  if (os::ParseRegText(os::SerialiseRegText(second), third) != 0) std::abort();
  if (!SameContent(second, third)) std::abort();
  return 0;
}
