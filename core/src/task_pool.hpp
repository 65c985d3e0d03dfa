#pragma once
// The engine's executor on threads: a fixed set of helper threads that join whoever calls
// run() on that call's tasks. The caller works on its own tasks too, so a task may call run()
// again, and several jobs may run batches at once, without waiting on each other for threads.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "processing/executor.hpp"

namespace pelmora {

class TaskPool final : public Executor {
 public:
  // width: tasks at most running at once, the caller's thread counted; 1 runs serially.
  explicit TaskPool(std::size_t width);
  ~TaskPool() override;
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  void run(std::size_t count, const std::function<void(std::size_t)>& task) override;
  std::size_t width() const override { return threads_.size() + 1; }

 private:
  struct Batch {
    const std::function<void(std::size_t)>* task;
    std::size_t count;
    std::size_t next = 0;
    std::size_t done = 0;
    std::condition_variable finished;
  };

  // Under the lock: the next index of batch, dropping the batch from the queue once all are taken.
  std::size_t claim(Batch& batch);
  void finish(Batch& batch);
  void work();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Batch*> batches_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// The process's engine executor, as wide as the machine's cores (at most 16).
Executor& engine_executor();

}  // namespace pelmora
