/*
 * Builds the comment logged when a reset stops the service, and picks which registry values a
 * timing reset deletes. Both work only on the request and the value names given, so the caller
 * enumerates the keys and does the deleting.
 */
#include "commands/timing_reset_plan.h"

#include <algorithm>
#include <initializer_list>
#include <string_view>

#include "common/text_compare.h"

namespace cw {

namespace {

// A pointer to one ResetRequest flag and the text added when that flag is set.
struct CommentPart {
  bool ResetRequest::*flag;
  const char* text;
};
// The comment follows this order, not the order of ResetRequest's fields.
constexpr CommentPart kCommentParts[] = {
    {&ResetRequest::resetSerial, " -ResetSerial"},     {&ResetRequest::resetTimings, " -ResetTiming"},
    {&ResetRequest::noRestart, " -NoRestart"},         {&ResetRequest::trainingStart, " -StartTraining"},
    {&ResetRequest::resetClockId, " -ResetClockId"},
};

bool StartsWithAny(std::string_view name, std::initializer_list<std::string_view> prefixes) {
  return std::any_of(prefixes.begin(), prefixes.end(),
                     [&](std::string_view p) { return StartsWithNoCase(name, p); });
}

bool IsAny(std::string_view name, std::initializer_list<std::string_view> names) {
  return std::any_of(names.begin(), names.end(), [&](std::string_view n) { return EqualsNoCase(name, n); });
}

bool IsTimingParameter(std::string_view name) {
  // The training names begin with "Clock Adjustment " too, so they must be excluded before the
  // prefix test.
  if (IsAny(name, {"Clock Adjustment Training Iterations", "Clock Adjustment Training Period (seconds)"})) {
    return false;
  }
  return StartsWithAny(name, {"Clock Adjustment ", "Critical Timing "}) ||
         IsAny(name, {"Software Timestamps Enabled"});
}

bool IsTimingPtpValue(std::string_view name, bool prepareClone) {
  return StartsWithAny(name, {"Continuously Variable "}) ||
         IsAny(name, {"Sync Cap Per Second (0 for none)", "Delta Trend Filter Boost"}) ||
         (prepareClone && IsAny(name, {"ClockIdentity Cache"}));
}

}  // namespace

std::string StopComment(const ResetRequest& request) {
  std::string comment = "CWCheck";
  // Prepare-for-clone gives a fixed comment, and every other flag is then ignored.
  if (request.prepareClone) return comment + " -PrepClone";
  for (const CommentPart& part : kCommentParts) {
    if (request.*part.flag) comment += part.text;
  }
  return comment;
}

std::vector<ValueToDelete> TimingValuesToDelete(const ManagedService& service,
                                                const TimingValueNames& present, bool prepareClone) {
  std::vector<ValueToDelete> out;
  for (const std::string& name : present.parameters) {
    if (IsTimingParameter(name)) out.push_back({service.parametersKey, name});
  }
  for (const std::string& name : present.ptpSource) {
    if (IsTimingPtpValue(name, prepareClone)) out.push_back({service.ptpSourceKey, name});
  }
  // Clock history values are all deleted, whatever their names.
  for (const std::string& name : present.clockHistory) out.push_back({service.clockHistoryKey, name});
  return out;
}

}  // namespace cw
