// Any bytes: the reader either rejects them or gives a value whose canonical text reads back
// as the same value and writes the same bytes again. Never a crash, a hang or a leak.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "json/reader.hpp"
#include "json/record.hpp"
#include "json/writer.hpp"

using namespace pelmora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = json::parse(text);
  // The record route reads an any-value member by the same rules as the plain parse.
  auto as_member = json::read_text<json::Value>(text);
  if (value.ok() != as_member.ok()) __builtin_trap();
  if (!value.ok()) return 0;
  if (!(*as_member == *value)) __builtin_trap();

  std::string once = json::write_text(*value);
  auto again = json::parse(once);
  if (!again.ok() || !(*again == *value)) __builtin_trap();
  if (json::write_text(*again) != once) __builtin_trap();
  return 0;
}
