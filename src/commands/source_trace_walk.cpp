/*
 * Walks a source trace depth first. Run queries the target at depth 0 through Hop; each Hop checks
 * the stop callback and the query budget, queries one node through the supplied callback, writes
 * its block, then recurses into each source FollowProtocol accepts, in the order the hop lists
 * them. The query count, the budget and cancel flags and both failure codes are shared by the
 * whole recursion and never reset, so once the budget is spent or a stop is seen, every pending
 * sibling returns at once.
 */
#include "commands/source_trace_walk.h"

#include <utility>

#include "common/error_text.h"
#include "common/print.h"
#include "common/win_status.h"

namespace cw {

// Example: a source marked CW2 over TCP (7) yields CW2 (0) and true; kTraceNotFollowed (254)
// yields false and leaves followWith as it was.
bool FollowProtocol(uint8_t sourceProtocol, uint8_t& followWith) {
  if (sourceProtocol == kTraceCw2 || sourceProtocol == kTraceNtp) {
    followWith = sourceProtocol;
    return true;
  }
  if (sourceProtocol == kTraceCw2Tcp) {
    followWith = kTraceCw2;
    return true;
  }
  return false;
}

SourceTraceWalk::SourceTraceWalk(HopQuery query, TraceWrite write, TraceStopped stopped, unsigned nodeBudget)
    : query_(std::move(query)), write_(std::move(write)), stopped_(std::move(stopped)), budget_(nodeBudget) {}

// The order of checks sets precedence: a root failure hides any failure below it, and a lower
// failure hides a cancellation. A trace cut short only by the budget returns 0.
uint32_t SourceTraceWalk::Run(const std::string& target, uint8_t protocol) {
  Hop(target, protocol, 0, false);
  if (rootFailure_) return rootFailure_;
  if (firstFailure_) return firstFailure_;
  return cancelled_ ? status::kCancelled : 0;
}

void SourceTraceWalk::Hop(const std::string& name, uint8_t protocol, unsigned depth, bool fromReferenceId) {
  if (budgetSpent_ || cancelled_) return;
  if (stopped_ && stopped_()) {
    // Ctrl-C: the rest of the chain is not known, so the trace does not end as a success.
    cancelled_ = true;
    return;
  }
  // With a budget of 256, the 257th call prints "Trace stopped after 256 nodes" once; budgetSpent_
  // then turns away every later call before it gets here.
  if (queried_ >= budget_) {
    // Sources that name each other (or themselves) would otherwise be queried without end.
    budgetSpent_ = true;
    write_(Format("\nTrace stopped after %u nodes\n", queried_));
    return;
  }
  ++queried_;
  HopRecord hop;
  if (uint32_t failure = query_(name, protocol, hop)) {
    if (depth == 0) {
      rootFailure_ = failure;
    } else if (fromReferenceId) {
      write_(FailedHopText(name, depth, "unreachable (refid may be an IPv6 hash)"));
    } else {
      write_(FailedHopText(name, depth, ErrorText(failure)));
      if (!firstFailure_) firstFailure_ = failure;
    }
    return;
  }
  write_(HopText(hop, depth));
  // The hop is printed before this test, so nodes at depth 65 still appear, but their sources are
  // not followed; depth 64 is not above the bound and still recurses.
  if (depth > kTraceMaxDepth) return;
  for (const TraceSource& source : hop.sources) {
    uint8_t followWith = 0;
    if (FollowProtocol(source.protocol, followWith)) Hop(source.name, followWith, depth + 1, source.fromReferenceId);
  }
}

}  // namespace cw
