#pragma once
// The fixed pool of worker threads that runs the asynchronous commands' jobs, so audio work
// never runs on the main thread that serves the window.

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
  ~JobPool();  // finishes the queued jobs, then joins the threads
  JobPool(const JobPool&) = delete;
  JobPool& operator=(const JobPool&) = delete;

  // The job must not throw: the dispatcher catches everything at the job boundary.
  void submit(std::function<void()> job);

  static std::size_t default_threads();

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace pelmora
