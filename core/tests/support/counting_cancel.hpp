#pragma once
// A cancel flag that counts the polls of the work it is handed and answers "cancelled" from a
// chosen poll on, so a test can cancel at an exact point while the work runs.

#include <atomic>
#include <cstddef>

#include "records/cancel.hpp"

namespace pelmora::test_support {

class CountingCancel : public CancelFlag {
 public:
  // trip_at: the first poll (1-based) that answers "cancelled"; 0 never trips.
  explicit CountingCancel(std::size_t trip_at = 0) : trip_at_(trip_at) {}

  bool load() const override {
    const std::size_t poll = polls_.fetch_add(1) + 1;
    return CancelFlag::load() || (trip_at_ != 0 && poll >= trip_at_);
  }
  std::size_t polls() const { return polls_.load(); }

 private:
  std::size_t trip_at_;
  mutable std::atomic<std::size_t> polls_{0};
};

}  // namespace pelmora::test_support
