/*
 * cw::RunInJobOrder runs a work callback for every job index, passing a worker index, and hands
 * each result to a delivery callback in ascending job order even when jobs finish out of order.
 * One test stalls job 0 until all the others finish. The other sweeps job and worker counts with a
 * move-only result.
 */
#include "common/ordered_work.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

namespace {

TEST(OrderedWork, DeliversInJobOrderWhenLaterJobsFinishFirst) {
  // Job 0 holds its worker until every other job is done, so the others finish first; a worker's
  // index must never be in use on two threads at once (it guards that worker's buffer).
  constexpr size_t kJobs = 50, kWorkers = 4;
  std::mutex mutex;
  std::condition_variable othersDone;
  size_t finished = 0;
  bool job0SawOthersFirst = false;
  // A worker's flag is true while it runs a job. If exchange returns true, another thread already
  // holds the same index, and sharedWorker counts it.
  std::atomic<bool> busy[kWorkers] = {};
  std::atomic<int> sharedWorker{0};
  std::vector<std::atomic<int>> runs(kJobs);
  std::vector<size_t> delivered;

  cw::RunInJobOrder<size_t>(
      kJobs, kWorkers,
      [&](size_t job, size_t worker) {
        if (worker >= kWorkers || busy[worker].exchange(true)) ++sharedWorker;
        ++runs[job];
        if (job == 0) {
          std::unique_lock lock(mutex);
          // The 30 s bound keeps the test from hanging. The wait returns true only after all 49
          // other jobs finished, which needs the other workers to keep going while job 0 blocks.
          job0SawOthersFirst = othersDone.wait_for(lock, std::chrono::seconds(30), [&] { return finished == kJobs - 1; });
        } else {
          std::lock_guard lock(mutex);
          if (++finished == kJobs - 1) othersDone.notify_all();
        }
        if (worker < kWorkers) busy[worker] = false;
        return job * 10;
      },
      [&](size_t job, size_t result) {
        EXPECT_EQ(result, job * 10);
        delivered.push_back(job);
      });

  EXPECT_TRUE(job0SawOthersFirst);
  EXPECT_EQ(sharedWorker, 0);
  for (size_t job = 0; job < kJobs; ++job) EXPECT_EQ(runs[job], 1) << job;
  std::vector<size_t> inOrder(kJobs);
  std::iota(inOrder.begin(), inOrder.end(), 0);
  EXPECT_EQ(delivered, inOrder);
}

TEST(OrderedWork, EveryJobOnceInOrderForAnyCountOfJobsAndWorkers) {
  struct Case {
    size_t jobs, workers;
  } cases[] = {{0, 4}, {1, 4}, {3, 1}, {5, 16}, {200, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.jobs << " jobs, " << c.workers << " workers");
    std::vector<std::atomic<int>> runs(c.jobs);
    std::atomic<size_t> highestWorker{0};
    std::vector<size_t> delivered;
    auto caller = std::this_thread::get_id();
    std::atomic<bool> ranOnCaller{false};
    // A move-only result must be moved, not copied, to the delivery callback, which takes it by
    // reference.
    cw::RunInJobOrder<std::unique_ptr<size_t>>(  // a move-only result
        c.jobs, c.workers,
        [&](size_t job, size_t worker) {
          ++runs[job];
          if (worker > highestWorker) highestWorker = worker;
          if (std::this_thread::get_id() == caller) ranOnCaller = true;
          return std::make_unique<size_t>(job);
        },
        [&](size_t job, std::unique_ptr<size_t>& result) {
          ASSERT_TRUE(result);
          EXPECT_EQ(*result, job);
          delivered.push_back(job);
        });
    std::vector<size_t> inOrder(c.jobs);
    std::iota(inOrder.begin(), inOrder.end(), 0);
    EXPECT_EQ(delivered, inOrder);
    for (size_t job = 0; job < c.jobs; ++job) EXPECT_EQ(runs[job], 1) << job;
    // Skipped for zero jobs, where min(jobs, workers) is 0. For example, 5 jobs on 16 workers must
    // use indexes below 5.
    if (c.jobs > 0) {
      EXPECT_LT(highestWorker, std::min(c.jobs, c.workers));
    }
    // One worker's worth of work needs no thread; more than that runs beside the caller.
    EXPECT_EQ(ranOnCaller, std::min(c.jobs, c.workers) == 1);
  }
}

}  // namespace
