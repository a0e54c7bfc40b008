// The keyring parser over arbitrary registry values, then every look-up and digest on the
// result. Input layout: line 1 the declared types, line 2 the trusted ids, then one value a line
// as name '=' data (data may hold any byte but a line end).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cw2/keyring.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  cw::KeyringSource source;
  size_t line = 0;
  while (!in.empty()) {
    size_t end = in.find('\n');
    std::string_view text = in.substr(0, end);
    in = end == std::string_view::npos ? std::string_view() : in.substr(end + 1);
    if (line == 0) {
      source.declaredTypes = text;
    } else if (line == 1) {
      source.trustedKeys = text;
    } else {
      size_t eq = text.find('=');
      if (eq != std::string_view::npos)
        source.keys.emplace_back(std::string(text.substr(0, eq)), std::string(text.substr(eq + 1)));
    }
    ++line;
  }
  cw::KeyMap keys = cw::ParseKeyring(source);
  std::vector<uint32_t> ids;
  for (const auto& [id, entry] : keys) {
    ids.push_back(id);
    const cw::KeyMaterial& k = entry.key;
    if (id < 1 || id > 65535 || k.type < 1 || k.type > 4 || k.textLength > cw::kMaxKeyTextLength ||
        k.text[k.textLength] != '\0')
      __builtin_trap();
  }
  cw::InstallKeyring(std::move(keys));
  for (uint32_t id : ids) {
    uint8_t out[cw::kDigestSize];
    (void)cw::ComputeDigest(id, data, size, out);
    (void)cw::KeyTypeIfSha2(id);
  }
  return 0;
}
