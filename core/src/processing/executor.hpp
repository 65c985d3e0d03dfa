#pragma once
// Runs independent pieces of engine work. The engine holds no threads of its own: the core
// passes an executor backed by its worker threads, while the phone edition and single-thread
// callers take the serial one. Every task writes only its own slot of the result, and the
// caller merges the slots in index order, so an output never depends on which executor ran it.

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "records/error.hpp"

namespace pelmora {

class Executor {
 public:
  virtual ~Executor() = default;
  // Calls task(0) … task(count − 1), each exactly once, in any order and possibly at the same
  // time, and returns once every call has returned. A task must not throw.
  virtual void run(std::size_t count, const std::function<void(std::size_t)>& task) = 0;
  // How many tasks may run at the same time; work is cut into about this many pieces or more.
  virtual std::size_t width() const = 0;
};

class SerialExecutor final : public Executor {
 public:
  void run(std::size_t count, const std::function<void(std::size_t)>& task) override {
    for (std::size_t i = 0; i < count; ++i) task(i);
  }
  std::size_t width() const override { return 1; }
};

// The executor of callers that pass none.
Executor& serial_executor();

// Runs task(i) (answering AppResult<void>) for every i below count; once one has failed, the
// tasks not yet begun are skipped. Answers the failure of the lowest index that failed.
template <class Task>
AppResult<void> run_all(Executor& executor, std::size_t count, const Task& task) {
  std::vector<std::optional<AppError>> failures(count);
  std::atomic<bool> failed = false;
  executor.run(count, [&](std::size_t i) {
    if (failed.load()) return;
    AppResult<void> done = task(i);
    if (done.ok()) return;
    failures[i] = std::move(done).error();
    failed = true;
  });
  for (auto& failure : failures)
    if (failure) return std::move(*failure);
  return {};
}

}  // namespace pelmora
