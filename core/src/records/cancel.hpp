#pragma once
// The cancel check the engine's loops poll. It takes the flag itself, not the audio state,
// so the engine stays free of locks and of the state's native parts.

#include <atomic>

#include "records/error.hpp"

namespace pelmora {

using CancelFlag = std::atomic<bool>;

inline AppResult<void> check_cancel(const CancelFlag& cancelled) {
  if (cancelled.load()) return AppError::cancelled();
  return {};
}

}  // namespace pelmora
