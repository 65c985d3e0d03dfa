#pragma once
// Numbers in the texts a user reads, written alike on every desktop. std::to_chars never looks
// at the process locale, which GTK sets from the user's: on a German desktop printf's "%.2f"
// writes 0.5 as "0,50".

#include <cstdint>
#include <string>

namespace pelmora::number_text {

// `value` with exactly `decimals` digits after the point: fixed(0.5, 2) is "0.50".
std::string fixed(double value, int decimals);

// A count: whole(12) is "12".
std::string whole(std::uint64_t value);

}  // namespace pelmora::number_text
