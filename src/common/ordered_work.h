#pragma once
// Runs numbered jobs on a few worker threads and hands their results back in job order.
//
// The jobs may finish in any order; each result waits in its own slot until every job before it
// has been handed on, so the caller sees exactly what a single thread would have produced, as
// early as that order allows. A worker is given its own index, so per-worker state (a buffer) is
// never touched by two threads at once.
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace cw {

// work(job, worker) -> Result runs on a worker thread, worker in [0, workers). deliver(job,
// Result&) runs on the calling thread, in job order. Neither may throw. When no thread can be
// started, the calling thread does all the work itself (as worker 0).
template <class Result, class Work, class Deliver>
void RunInJobOrder(size_t jobs, size_t workers, Work&& work, Deliver&& deliver) {
  if (jobs == 0) return;
  if (workers > jobs) workers = jobs;
  if (workers <= 1) {
    for (size_t job = 0; job < jobs; ++job) {
      Result result = work(job, size_t{0});
      deliver(job, result);
    }
    return;
  }

  std::mutex mutex;
  std::condition_variable done;
  std::vector<std::optional<Result>> slots(jobs);
  size_t nextJob = 0;

  auto worker = [&](size_t index) {
    for (;;) {
      size_t job;
      {
        std::lock_guard lock(mutex);
        if (nextJob == jobs) return;
        job = nextJob++;
      }
      Result result = work(job, index);
      {
        std::lock_guard lock(mutex);
        slots[job].emplace(std::move(result));
      }
      done.notify_one();
    }
  };

  std::vector<std::thread> threads;
  threads.reserve(workers);
  for (size_t index = 0; index < workers; ++index) {
    try {
      threads.emplace_back(worker, index);
    } catch (const std::exception&) {
      break;  // the system gives no more threads: go on with those there are
    }
  }
  if (threads.empty()) {
    worker(0);  // no thread at all: every job on this one, delivered below in order
  }

  for (size_t job = 0; job < jobs; ++job) {
    std::optional<Result> result;
    {
      std::unique_lock lock(mutex);
      done.wait(lock, [&] { return slots[job].has_value(); });
      result.swap(slots[job]);
    }
    deliver(job, *result);
  }
  for (std::thread& thread : threads) thread.join();
}

}  // namespace cw
