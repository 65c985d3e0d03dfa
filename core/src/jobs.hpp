#pragma once
// The fixed pool of worker threads that runs the asynchronous commands' jobs, so audio work
// never runs on the main thread that serves the window.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace pelmora {

class JobPool {
 public:
  explicit JobPool(std::size_t threads);
  ~JobPool();  // stop() with nothing to cancel
  JobPool(const JobPool&) = delete;
  JobPool& operator=(const JobPool&) = delete;

  // The job must not throw: the dispatcher catches everything at the job boundary.
  void submit(std::function<void()> job);

  // Runs what is queued, waits for every job to end and joins the threads. `cancel` is
  // called first and again while jobs still run: a job taken off the queue just before may
  // clear the cancel flag as its operation begins, and must still see it set.
  void stop(const std::function<void()>& cancel);

  static std::size_t default_threads();

 private:
  static constexpr std::chrono::milliseconds RECANCEL_INTERVAL{20};

  void work();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> queue_;
  std::size_t running_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace pelmora
