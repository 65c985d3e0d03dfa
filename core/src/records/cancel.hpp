#pragma once
// The cancel check the engine's loops poll. It takes the flag itself, not the audio state,
// so the engine stays free of locks and of the state's native parts.

#include <atomic>

#include "records/error.hpp"

namespace pelmora {

// Set from any thread, read by the loops. `load` is virtual so that a test can answer
// "cancelled" at an exact poll and prove that the loops themselves look.
class CancelFlag {
 public:
  explicit CancelFlag(bool set = false) : set_(set) {}
  CancelFlag(const CancelFlag&) = delete;
  CancelFlag& operator=(const CancelFlag&) = delete;
  virtual ~CancelFlag() = default;

  virtual bool load() const { return set_.load(); }
  void store(bool set) { set_.store(set); }
  CancelFlag& operator=(bool set) {
    store(set);
    return *this;
  }

 private:
  std::atomic<bool> set_;
};

inline AppResult<void> check_cancel(const CancelFlag& cancelled) {
  if (cancelled.load()) return AppError::cancelled();
  return {};
}

}  // namespace pelmora
