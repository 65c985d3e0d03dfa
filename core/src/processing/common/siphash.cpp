/*
 * Turns a stream of bytes into a 64-bit hash. Input is packed into little-endian words, each mixed
 * into four state words by one round, and bytes that do not yet fill a word wait in the tail, so
 * splitting the same input differently between writes gives the same hash. Finishing works on
 * copies of the state, so a hasher can give a hash midway and then take more input.
 */
#include "processing/common/siphash.hpp"

#include <bit>

namespace pelmora::siphash {
namespace {

inline void round(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3) {
  v0 += v1; v1 = std::rotl(v1, 13); v1 ^= v0; v0 = std::rotl(v0, 32);
  v2 += v3; v3 = std::rotl(v3, 16); v3 ^= v2;
  v0 += v3; v3 = std::rotl(v3, 21); v3 ^= v0;
  v2 += v1; v1 = std::rotl(v1, 17); v1 ^= v2; v2 = std::rotl(v2, 32);
}

}  // namespace

void Hasher13::compress(std::uint64_t word) {
  v3_ ^= word;
  round(v0_, v1_, v2_, v3_);
  v0_ ^= word;
}

void Hasher13::write(std::span<const std::uint8_t> bytes) {
  std::size_t at = 0;
  auto take_byte = [&] {
    tail_ |= static_cast<std::uint64_t>(bytes[at++]) << (8 * tail_bytes_);
    if (++tail_bytes_ == 8) {
      compress(tail_);
      tail_ = 0;
      tail_bytes_ = 0;
    }
  };
  while (at < bytes.size() && tail_bytes_ != 0) take_byte();
  // Whole words straight from the input: recordings are hashed whole.
  for (; at + 8 <= bytes.size(); at += 8) {
    std::uint64_t word = 0;
    for (int i = 7; i >= 0; --i) word = (word << 8) | bytes[at + static_cast<std::size_t>(i)];
    compress(word);
  }
  while (at < bytes.size()) take_byte();
  length_ += bytes.size();
}

void Hasher13::write_u64(std::uint64_t value) {
  // With bytes waiting, the value straddles two words, so it goes through write, which also counts
  // its 8 bytes.
  if (tail_bytes_ != 0) {
    std::uint8_t bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
    write(bytes);
    return;
  }
  compress(value);
  length_ += 8;
}

void Hasher13::write_f64(double value) { write_u64(std::bit_cast<std::uint64_t>(value)); }

std::uint64_t Hasher13::finish() const {
  std::uint64_t v0 = v0_, v1 = v1_, v2 = v2_, v3 = v3_;
  // At most seven bytes wait in the tail, so its top byte is free for the length modulo 256: after
  // 9 bytes, one byte sits at the bottom and 9 at the top.
  const std::uint64_t last = tail_ | (length_ << 56);
  v3 ^= last;
  round(v0, v1, v2, v3);
  v0 ^= last;
  v2 ^= 0xff;
  for (int i = 0; i < 3; ++i) round(v0, v1, v2, v3);
  return v0 ^ v1 ^ v2 ^ v3;
}

std::uint64_t hash13(std::span<const std::uint8_t> bytes) {
  Hasher13 hasher;
  hasher.write(bytes);
  return hasher.finish();
}

std::string hex16(std::uint64_t value) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string text(16, '0');
  for (int i = 15; i >= 0; --i) {
    text[static_cast<std::size_t>(i)] = DIGITS[value & 0xf];
    value >>= 4;
  }
  return text;
}

}  // namespace pelmora::siphash
