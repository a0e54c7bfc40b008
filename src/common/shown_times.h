#pragma once
// The times a report shows, remembered with the instant each one stands for, so a machine-
// readable form of the report can give the instant (ISO 8601, UTC) where the text shows a local
// or UTC date in the report's own layout. Kept only while a form asks for it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cw {

void KeepShownTimes(bool keep);
// `fileTime`: the UTC instant (Windows FILETIME) the text `shown` stands for.
void RememberShownTime(std::string_view shown, uint64_t fileTime);
std::optional<uint64_t> ShownTimeInstant(std::string_view shown);

// "2024-07-03T09:46:40.123Z".
std::string IsoUtcText(uint64_t fileTime);

}  // namespace cw
