#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

#include "large_blocks.hpp"

namespace pelmora {
namespace {

constexpr std::size_t MIB = std::size_t{1} << 20;

// Whether every page of the block is resident, without touching it.
bool resident(const void* block, std::size_t bytes) {
  std::vector<unsigned char> pages((bytes + 4095) / 4096);
  if (mincore(const_cast<void*>(block), bytes, pages.data()) != 0) return false;
  return std::all_of(pages.begin(), pages.end(), [](unsigned char p) { return (p & 1) != 0; });
}

// Warmed blocks come with their pages already in, where a fresh one would fault them in as it
// is first written. A process of its own, so that no freed block is kept before it starts.
TEST(LargeBlocksWarm, WarmedBlocksArriveWithTheirPagesIn) {
  if (!large_blocks::enabled()) GTEST_SKIP() << "sanitizer builds keep plain malloc";
  const std::size_t sizes[] = {10 * MIB, 6 * MIB};
  const std::unique_ptr<char[]> cold(new char[8 * MIB]);
  EXPECT_FALSE(resident(cold.get(), 8 * MIB));

  large_blocks::warm(sizes);
  EXPECT_EQ(large_blocks::kept_bytes(), 16 * MIB);
  const std::unique_ptr<char[]> first(new char[sizes[0]]);
  const std::unique_ptr<char[]> second(new char[sizes[1]]);
  EXPECT_TRUE(resident(first.get(), sizes[0]));
  EXPECT_TRUE(resident(second.get(), sizes[1]));
  EXPECT_EQ(large_blocks::kept_bytes(), 0u);

  // Sizes the slots do not serve, or beyond the bound of kept pages, warm nothing.
  const std::size_t beyond[] = {MIB, large_blocks::KEPT_BYTES + 2 * MIB};
  large_blocks::warm(beyond);
  EXPECT_EQ(large_blocks::kept_bytes(), 0u);
}

}  // namespace
}  // namespace pelmora
