#pragma once
// SipHash-1-3 with both keys zero: the in-process fingerprint of windows, recordings and
// cache keys. Never written anywhere, so only determinism within a process matters, but the
// function is the standard one (CPython's bytes hash under PYTHONHASHSEED=0 computes it too).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace pelmora::siphash {

class Hasher13 {
 public:
  void write(std::span<const std::uint8_t> bytes);
  // The eight little-endian bytes of value.
  void write_u64(std::uint64_t value);
  // The eight little-endian bytes of the value's IEEE-754 bit pattern.
  void write_f64(double value);
  std::uint64_t finish() const;

 private:
  void compress(std::uint64_t word);

  std::uint64_t v0_ = 0x736f6d6570736575ULL;
  std::uint64_t v1_ = 0x646f72616e646f6dULL;
  std::uint64_t v2_ = 0x6c7967656e657261ULL;
  std::uint64_t v3_ = 0x7465646279746573ULL;
  std::uint64_t tail_ = 0;
  std::size_t tail_bytes_ = 0;
  std::uint64_t length_ = 0;
};

std::uint64_t hash13(std::span<const std::uint8_t> bytes);

// 16 lower-case hexadecimal digits, most significant first.
std::string hex16(std::uint64_t value);

}  // namespace pelmora::siphash
