#pragma once
// The walk of a source trace: each node is queried, printed and its traceable sources followed
// depth first. Queries and output are handed in, so the walk can be tested over a made-up graph.
#include <cstdint>
#include <functional>
#include <string>

#include "commands/source_trace.h"

namespace cw {

// Queries one node (the name it is reached by, with protocol 0 CW2 or 1 NTP): 0 with the hop
// filled, or the failure.
using HopQuery = std::function<uint32_t(const std::string& name, uint8_t protocol, HopRecord& hop)>;
using TraceWrite = std::function<void(const std::string& text)>;
using TraceStopped = std::function<bool()>;

inline constexpr unsigned kTraceNodeBudget = 256;
inline constexpr unsigned kTraceMaxDepth = 64;

class SourceTraceWalk {
 public:
  SourceTraceWalk(HopQuery query, TraceWrite write, TraceStopped stopped, unsigned nodeBudget = kTraceNodeBudget);

  // Traces from the target; returns the root's failure, else the first failure of a node below it
  // in trace order (a node named only by an NTP reference identifier does not count), else 1223
  // when the stop event ended the trace early, else 0.
  // At most `nodeBudget` queries in all besides the depth bound: a trace whose sources loop
  // stops when the budget is spent, which is not a failure.
  uint32_t Run(const std::string& target, uint8_t protocol);

 private:
  void Hop(const std::string& name, uint8_t protocol, unsigned depth, bool fromReferenceId);

  HopQuery query_;
  TraceWrite write_;
  TraceStopped stopped_;
  unsigned budget_;
  unsigned queried_ = 0;
  bool budgetSpent_ = false;
  bool cancelled_ = false;
  uint32_t rootFailure_ = 0;
  uint32_t firstFailure_ = 0;
};

// The protocol a source is followed with: CW2 and NTP as they are, CW2 over TCP with CW2 over UDP;
// anything else is not followed (returns false).
bool FollowProtocol(uint8_t sourceProtocol, uint8_t& followWith);

}  // namespace cw
