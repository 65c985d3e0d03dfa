#pragma once
// A value behind its own mutex. A holder that leaves by an exception marks the lock
// poisoned: the value may be half-changed, so every later attempt to take it is refused
// with the internal error of the lock's area, for the rest of the process.

#include <exception>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "records/error.hpp"

namespace pelmora {

template <class T>
class Guarded {
 public:
  class Lock {
   public:
    Lock(Lock&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)),
          lock_(std::move(other.lock_)),
          exceptions_at_entry_(other.exceptions_at_entry_) {}
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    Lock& operator=(Lock&&) = delete;

    ~Lock() {
      if (owner_ != nullptr && std::uncaught_exceptions() > exceptions_at_entry_) {
        owner_->poisoned_ = true;
      }
    }

    T& operator*() const { return owner_->value_; }
    T* operator->() const { return &owner_->value_; }

   private:
    friend class Guarded;
    explicit Lock(Guarded& owner)
        : owner_(&owner), lock_(owner.mutex_), exceptions_at_entry_(std::uncaught_exceptions()) {}

    Guarded* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_at_entry_;
  };

  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  // Takes the lock, or answers the internal error of `operation` when it is poisoned.
  AppResult<Lock> lock(std::string_view operation) {
    Lock held(*this);
    if (poisoned_) {
      held.owner_ = nullptr;  // releasing a poisoned lock must not judge this caller
      return AppError::internal(operation);
    }
    return AppResult<Lock>(std::move(held));
  }

 private:
  std::mutex mutex_;
  bool poisoned_ = false;  // written and read only under mutex_
  T value_{};
};

}  // namespace pelmora
