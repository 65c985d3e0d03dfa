#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <vector>

#include "task_pool.hpp"

namespace pelmora {
namespace {

// Every index runs exactly once, also when a task runs a batch of its own on the same pool
// and when several callers share it, and run() returns only after the last task ended.
TEST(TaskPool, RunsEveryTaskOnceIncludingNestedAndConcurrentBatches) {
  struct Case { std::size_t width; std::size_t count; };
  const Case cases[] = {{1, 0}, {1, 5}, {2, 1}, {8, 1000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " wide, " << c.count << " tasks");
    TaskPool pool(c.width);
    EXPECT_EQ(pool.width(), c.width);
    std::vector<std::atomic<int>> outer(c.count);
    std::vector<std::atomic<int>> inner(c.count * 3);
    pool.run(c.count, [&](std::size_t i) {
      outer[i] += 1;
      pool.run(3, [&](std::size_t j) { inner[i * 3 + j] += 1; });
    });
    for (const auto& n : outer) EXPECT_EQ(n.load(), 1);
    for (const auto& n : inner) EXPECT_EQ(n.load(), 1);
  }
}

TEST(TaskPool, CallersOnOtherThreadsShareThePool) {
  TaskPool pool(4);
  std::vector<std::atomic<int>> seen(4 * 200);
  TaskPool callers(4);
  callers.run(4, [&](std::size_t caller) {
    pool.run(200, [&](std::size_t i) { seen[caller * 200 + i] += 1; });
  });
  for (const auto& n : seen) EXPECT_EQ(n.load(), 1);
}

}  // namespace
}  // namespace pelmora
