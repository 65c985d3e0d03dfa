#pragma once
// A reader's rejection: a short message naming the problem. No user sees it: the shell
// wraps it in its own plain text, and the text-route callers replace it with their error.

#include <cstddef>
#include <string>

#include "records/error.hpp"

namespace pelmora::json {

// Arrays and objects nest at most this deep, the outermost counting as one.
inline constexpr std::size_t MAX_DEPTH = 127;

inline AppError rejection(std::string message) {
  return AppError::make(ErrorCode::InvalidInput, "json", std::move(message));
}

}  // namespace pelmora::json
