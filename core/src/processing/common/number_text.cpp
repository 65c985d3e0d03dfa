#include "processing/common/number_text.hpp"

#include <charconv>

namespace pelmora::number_text {

std::string fixed(double value, int decimals) {
  // 320 digits before the point for the largest double, a sign, a point and the decimals.
  char buffer[400];
  const auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  if (error != std::errc()) return {};
  return std::string(buffer, end);
}

std::string whole(std::uint64_t value) {
  char buffer[24];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  (void)error;  // 20 digits hold every 64-bit count
  return std::string(buffer, end);
}

}  // namespace pelmora::number_text
