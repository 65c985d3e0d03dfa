// Large blocks (whole recordings, renders, their pitch copies) are asked of the kernel as
// transparent huge pages. Such a block is written once from end to end right after it is made,
// and with small pages every 4 KiB of it costs a page fault, which on virtual machines took
// longer than the work that filled it. The blocks still come from malloc and go back to free.

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

constexpr std::size_t HUGE_PAGE = std::size_t{2} << 20;
constexpr std::size_t LARGE_BLOCK = 2 * HUGE_PAGE;

void* allocate(std::size_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  if (size >= LARGE_BLOCK) {
    // Only the whole huge pages inside the block; malloc's own header page stays as it is.
    const auto begin = (reinterpret_cast<std::uintptr_t>(block) + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(block) + size) & ~(HUGE_PAGE - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
  }
  return block;
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
