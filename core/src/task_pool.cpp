/*
 * Spreads the indices of one call over a fixed set of helper threads and the calling thread. run()
 * queues a batch that lives on its own stack, wakes the helpers and takes indices itself until
 * none are left, then waits for those still running elsewhere. One mutex guards the queue and the
 * batch counters; it is released while a task runs.
 */
#include "task_pool.hpp"

#include <algorithm>

namespace pelmora {

TaskPool::TaskPool(std::size_t width) {
  const std::size_t helpers = width > 1 ? width - 1 : 0;
  threads_.reserve(helpers);
  for (std::size_t i = 0; i < helpers; ++i) threads_.emplace_back([this] { work(); });
}

TaskPool::~TaskPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& thread : threads_) thread.join();
}

std::size_t TaskPool::claim(Batch& batch) {
  const std::size_t index = batch.next++;
  // With a count of 3, claiming index 2 makes next 3 and takes the batch out, so a queued batch
  // still has an index to hand out.
  if (batch.next == batch.count) batches_.erase(std::find(batches_.begin(), batches_.end(), &batch));
  return index;
}

void TaskPool::finish(Batch& batch) {
  // Notified under the lock: the caller may destroy the batch as soon as it sees the count.
  if (++batch.done == batch.count) batch.finished.notify_all();
}

void TaskPool::run(std::size_t count, const std::function<void(std::size_t)>& task) {
  // A count of zero must not be queued: a helper would claim an index that does not exist.
  if (threads_.empty() || count <= 1) {
    for (std::size_t i = 0; i < count; ++i) task(i);
    return;
  }
  Batch batch{&task, count, 0, 0, {}};
  {
    std::lock_guard lock(mutex_);
    batches_.push_back(&batch);
  }
  wake_.notify_all();
  std::unique_lock lock(mutex_);
  while (batch.next < batch.count) {
    const std::size_t index = claim(batch);
    lock.unlock();
    task(index);
    lock.lock();
    finish(batch);
  }
  batch.finished.wait(lock, [&] { return batch.done == batch.count; });
}

void TaskPool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !batches_.empty(); });
    // Stopping alone does not end a helper; queued batches are drained first.
    if (batches_.empty()) return;
    Batch& batch = *batches_.front();
    const std::size_t index = claim(batch);
    lock.unlock();
    (*batch.task)(index);
    lock.lock();
    finish(batch);
  }
}

Executor& engine_executor() {
  static TaskPool pool(std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 16));
  return pool;
}

}  // namespace pelmora
