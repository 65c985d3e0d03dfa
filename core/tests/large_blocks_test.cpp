#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

#include "large_blocks.hpp"

namespace pelmora {
namespace {

constexpr std::size_t MIB = std::size_t{1} << 20;

// A freed block's pages serve the next large block, never a block someone still holds, and
// small blocks stay out of the slots.
TEST(LargeBlocks, AFreedBlockIsReusedAndAHeldOneNeverChanges) {
  if (!large_blocks::enabled()) GTEST_SKIP() << "sanitizer builds keep plain malloc";
  const std::size_t kept_before = large_blocks::kept_bytes();
  const std::vector<float> held(MIB, 1.0f);  // 4 MiB, the smallest large block
  auto freed = std::make_unique<std::vector<float>>(MIB, 2.0f);
  const float* freed_at = freed->data();
  EXPECT_NE(freed_at, held.data());
  freed.reset();
  EXPECT_EQ(large_blocks::kept_bytes(), kept_before + 4 * MIB);

  std::vector<float> next(MIB, 3.0f);
  EXPECT_EQ(next.data(), freed_at);
  EXPECT_EQ(large_blocks::kept_bytes(), kept_before);
  EXPECT_TRUE(std::all_of(held.begin(), held.end(), [](float s) { return s == 1.0f; }));

  auto small = std::make_unique<std::vector<float>>(MIB / 4, 4.0f);
  small.reset();
  EXPECT_EQ(large_blocks::kept_bytes(), kept_before);
}

// Freed blocks keep their pages only up to the bound; a slot whose pages went back to the
// kernel serves the next block as a fresh one.
TEST(LargeBlocks, KeptPagesStayWithinTheirBound) {
  if (!large_blocks::enabled()) GTEST_SKIP() << "sanitizer builds keep plain malloc";
  constexpr std::size_t BLOCK = 64 * MIB;
  std::vector<std::unique_ptr<char[]>> blocks;
  for (std::size_t k = 0; k < large_blocks::KEPT_BYTES / BLOCK + 2; ++k) blocks.emplace_back(new char[BLOCK]);
  blocks.clear();
  EXPECT_LE(large_blocks::kept_bytes(), large_blocks::KEPT_BYTES);
  EXPECT_GT(large_blocks::kept_bytes(), large_blocks::KEPT_BYTES - BLOCK);

  const std::unique_ptr<char[]> again(new char[3 * BLOCK]);
  again[0] = 'a';
  again[3 * BLOCK - 1] = 'z';
  EXPECT_EQ(again[0], 'a');
  EXPECT_EQ(again[3 * BLOCK - 1], 'z');
}

// Opening a session of sixteen vocals over another holds about 128 large blocks (four a vocal,
// twice), and imports can be held beside them: the last of 160 still comes from a slot.
TEST(LargeBlocks, TwoFullSessionsOfBlocksComeFromSlots) {
  if (!large_blocks::enabled()) GTEST_SKIP() << "sanitizer builds keep plain malloc";
  constexpr std::size_t HELD = 160;
  std::vector<std::unique_ptr<char[]>> blocks;
  for (std::size_t k = 0; k < HELD; ++k) blocks.emplace_back(new char[4 * MIB]);
  const std::size_t kept_before = large_blocks::kept_bytes();
  blocks.pop_back();
  EXPECT_EQ(large_blocks::kept_bytes(), kept_before + 4 * MIB);
}

}  // namespace
}  // namespace pelmora
