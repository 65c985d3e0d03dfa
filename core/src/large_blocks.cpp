#include "large_blocks.hpp"

#include <malloc.h>
#include <sys/mman.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>

namespace pelmora::large_blocks {

namespace {

constexpr std::size_t HUGE_PAGE = std::size_t{2} << 20;
constexpr std::size_t PAGE = 4096;  // touching one byte of each faults every page in
constexpr std::size_t SLOT_BYTES = std::size_t{1} << 30;  // the largest block a slot holds
// A session of sixteen vocals holds four large blocks for each (its WAV bytes, samples, mono
// and render), and opening one holds it beside the session it replaces; at 64 slots such an
// open fell back to malloc's fresh pages and took several times as long as an import.
constexpr std::size_t SLOT_COUNT = 256;

std::size_t whole_pages(std::size_t size) { return (size + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1); }

// Address space only: a slot's pages exist from its first use until its block is dropped.
class Slots {
 public:
  Slots() {
    const std::size_t span = SLOT_COUNT * SLOT_BYTES;
    void* reserved = mmap(nullptr, span + SLOT_BYTES, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (reserved == MAP_FAILED) return;
    // Aligned, so that every slot starts on a huge page.
    base_ = (reinterpret_cast<std::uintptr_t>(reserved) + SLOT_BYTES - 1) & ~(SLOT_BYTES - 1);
    end_ = base_ + span;
  }

  bool holds(const void* block) const {
    const auto at = reinterpret_cast<std::uintptr_t>(block);
    return at >= base_ && at < end_;
  }

  // A slot's block of at least size bytes, or null when every slot is taken.
  void* take(std::size_t size) {
    const std::size_t need = whole_pages(size);
    std::lock_guard lock(mutex_);
    Slot* chosen = nullptr;
    for (Slot& slot : slots_) {
      if (slot.used) continue;
      // The freed block closest above the need; else the largest below it, to grow.
      if (!chosen || (chosen->pages < need ? slot.pages > chosen->pages
                                           : slot.pages >= need && slot.pages < chosen->pages)) {
        chosen = &slot;
      }
    }
    if (chosen == nullptr) return nullptr;
    kept_ -= chosen->pages;
    const std::uintptr_t at = address(*chosen);
    if (chosen->pages > need) {
      drop(at + need, chosen->pages - need);
    } else if (chosen->pages < need) {
      void* grown = reinterpret_cast<void*>(at + chosen->pages);
      if (mprotect(grown, need - chosen->pages, PROT_READ | PROT_WRITE) != 0) {
        drop(at, chosen->pages);
        chosen->pages = 0;
        return nullptr;
      }
      madvise(grown, need - chosen->pages, MADV_HUGEPAGE);
    }
    chosen->pages = need;
    chosen->used = true;
    return reinterpret_cast<void*>(at);
  }

  void give_back(void* block) {
    std::lock_guard lock(mutex_);
    Slot& freed = slots_[(reinterpret_cast<std::uintptr_t>(block) - base_) / SLOT_BYTES];
    freed.used = false;
    kept_ += freed.pages;
    // Over the bound, the largest freed blocks go back to the kernel first.
    while (kept_ > KEPT_BYTES) {
      Slot* largest = nullptr;
      for (Slot& slot : slots_) {
        if (!slot.used && (!largest || slot.pages > largest->pages)) largest = &slot;
      }
      drop(address(*largest), largest->pages);
      kept_ -= largest->pages;
      largest->pages = 0;
    }
  }

  // Freed blocks ready for blocks of these sizes, as take would choose them, the pages they
  // would still grow by faulted in now; within the bound of kept pages.
  void warm(std::span<const std::size_t> sizes) {
    std::lock_guard lock(mutex_);
    std::array<bool, SLOT_COUNT> spoken{};
    for (const std::size_t size : sizes) {
      if (size < SMALLEST || size > SLOT_BYTES) continue;
      const std::size_t need = whole_pages(size);
      Slot* chosen = nullptr;
      for (Slot& slot : slots_) {
        if (slot.used || spoken[index(slot)]) continue;
        if (!chosen || (chosen->pages < need ? slot.pages > chosen->pages
                                             : slot.pages >= need && slot.pages < chosen->pages)) {
          chosen = &slot;
        }
      }
      if (chosen == nullptr) return;
      spoken[index(*chosen)] = true;
      if (chosen->pages >= need) continue;
      if (kept_ + need - chosen->pages > KEPT_BYTES) return;
      auto* grown = reinterpret_cast<unsigned char*>(address(*chosen) + chosen->pages);
      if (mprotect(grown, need - chosen->pages, PROT_READ | PROT_WRITE) != 0) return;
      madvise(grown, need - chosen->pages, MADV_HUGEPAGE);
      for (std::size_t at = 0; at < need - chosen->pages; at += PAGE) grown[at] = 0;
      kept_ += need - chosen->pages;
      chosen->pages = need;
    }
  }

  std::size_t kept() {
    std::lock_guard lock(mutex_);
    return kept_;
  }

  bool ready() const { return base_ != 0; }

 private:
  struct Slot {
    std::size_t pages = 0;  // bytes made readable from the slot's start
    bool used = false;
  };

  std::size_t index(const Slot& slot) const { return std::size_t(&slot - slots_.data()); }

  std::uintptr_t address(const Slot& slot) const { return base_ + index(slot) * SLOT_BYTES; }

  // Replacing the range with fresh reserved space frees its pages and their commitment.
  static void drop(std::uintptr_t at, std::size_t bytes) {
    if (bytes == 0) return;
    mmap(reinterpret_cast<void*>(at), bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED,
         -1, 0);
  }

  std::uintptr_t base_ = 0;
  std::uintptr_t end_ = 0;
  std::mutex mutex_;
  std::array<Slot, SLOT_COUNT> slots_{};
  std::size_t kept_ = 0;
};

// The smaller blocks of a render (a voiced region, a curve, a cell) come from malloc, which gave
// freed memory at the top of its heaps back at once, so every edit faulted the same pages in
// again. The heaps now keep up to the slots' bound; from SMALLEST up the slots serve anyway.
const bool heap_kept = [] {
  mallopt(M_MMAP_THRESHOLD, int(SMALLEST));
  mallopt(M_TRIM_THRESHOLD, int(KEPT_BYTES));
  return true;
}();

// Never destroyed: blocks are freed until the very end of the process.
Slots* slots() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return nullptr;
#else
  alignas(Slots) static unsigned char storage[sizeof(Slots)];
  static Slots* const made = ::new (storage) Slots();
  return made->ready() ? made : nullptr;
#endif
}

void* allocate(std::size_t size) {
  if (size >= SMALLEST && size <= SLOT_BYTES) {
    if (Slots* s = slots()) {
      if (void* block = s->take(size)) return block;
    }
  }
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void release(void* block) {
  if (block == nullptr) return;
  if (Slots* s = slots(); s && s->holds(block)) {
    s->give_back(block);
  } else {
    std::free(block);
  }
}

}  // namespace

std::size_t kept_bytes() {
  Slots* s = slots();
  return s ? s->kept() : 0;
}

void warm(std::span<const std::size_t> sizes) {
  if (Slots* s = slots()) s->warm(sizes);
}

bool enabled() { return slots() != nullptr; }

}  // namespace pelmora::large_blocks

void* operator new(std::size_t size) { return pelmora::large_blocks::allocate(size); }
void* operator new[](std::size_t size) { return pelmora::large_blocks::allocate(size); }
void operator delete(void* block) noexcept { pelmora::large_blocks::release(block); }
void operator delete[](void* block) noexcept { pelmora::large_blocks::release(block); }
void operator delete(void* block, std::size_t) noexcept { pelmora::large_blocks::release(block); }
void operator delete[](void* block, std::size_t) noexcept { pelmora::large_blocks::release(block); }
