/*
 * Workers take jobs in the order they were queued, with one mutex guarding the queue, the running
 * count and the stop flag. Stopping drains the queue instead of dropping it, and the threads are
 * joined once nothing is queued or running.
 */
#include "jobs.hpp"

#include <algorithm>

namespace pelmora {

JobPool::JobPool(std::size_t threads) {
  threads_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

JobPool::~JobPool() {
  stop([] {});
}

void JobPool::submit(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void JobPool::stop(const std::function<void()>& cancel) {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (;;) {
    cancel();
    std::unique_lock lock(mutex_);
    if (idle_.wait_for(lock, RECANCEL_INTERVAL, [this] { return running_ == 0 && queue_.empty(); })) break;
  }
  for (auto& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
}

std::size_t JobPool::default_threads() {
  return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 8);
}

void JobPool::work() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      // The queue can be empty here only while stopping, so jobs queued earlier still run.
      if (queue_.empty()) return;
      job = std::move(queue_.front());
      queue_.pop_front();
      // Counted under the lock that popped the job, or stop() could find the queue empty and
      // nothing running with this job still in hand.
      ++running_;
    }
    job();
    job = nullptr;  // its captures go before the job counts as ended
    {
      std::lock_guard lock(mutex_);
      --running_;
    }
    idle_.notify_all();
  }
}

}  // namespace pelmora
