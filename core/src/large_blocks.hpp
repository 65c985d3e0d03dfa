#pragma once
// Large blocks (whole recordings, renders, their WAV bytes) come from slots of one address
// reservation instead of malloc. On virtual machines the kernel's zeroing of fresh pages cost
// more than the work that filled them, and every edit's render asks for such blocks again:
// a freed block keeps its pages, up to a bound, for the next large block to reuse. A block is
// reused only once its owner has freed it, so bytes someone still holds never change.
// Sanitizer builds keep plain malloc, so every block stays checked.

#include <cstddef>
#include <span>

namespace pelmora::large_blocks {

// Blocks at least this big come from the slots; smaller ones from malloc.
inline constexpr std::size_t SMALLEST = std::size_t{4} << 20;
// Freed blocks keep at most this many bytes of pages for reuse.
inline constexpr std::size_t KEPT_BYTES = std::size_t{192} << 20;

// Bytes of freed blocks whose pages are kept, and whether the slots serve large blocks at all.
std::size_t kept_bytes();

// Readies freed blocks, their pages faulted in, for the next large blocks of these sizes in
// this order (those that the slots serve, within the bound of kept pages): work done ahead
// for a caller that knows what it asks for next, such as the next render of a vocal.
void warm(std::span<const std::size_t> sizes);
bool enabled();

}  // namespace pelmora::large_blocks
