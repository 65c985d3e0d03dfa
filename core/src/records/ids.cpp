/*
 * Numbers come from one atomic fetch_add, so concurrent calls never share one: prefixes "a" then
 * "b" give "a-1", "b-2".
 */
#include "records/ids.hpp"

#include <atomic>
#include <cstdint>

namespace pelmora {

namespace {
std::atomic<std::uint64_t> id_counter{1};
}

std::string next_id(std::string_view prefix) {
  const std::uint64_t number = id_counter.fetch_add(1);
  std::string id(prefix);
  id += '-';
  id += std::to_string(number);
  return id;
}

}  // namespace pelmora
