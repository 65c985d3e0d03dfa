#pragma once
// A value or the one-line reason it could not be had; the reason is written as the detail the
// user reads after the core's own opening words, so it carries no final full stop.

#include <string>
#include <utility>
#include <variant>

namespace pelmora::quillmere {

struct Failure {
  std::string reason;
};

template <class T>
class Outcome {
 public:
  Outcome(T value) : data_(std::move(value)) {}
  Outcome(Failure failure) : data_(std::move(failure)) {}

  bool ok() const { return data_.index() == 0; }
  T& value() { return std::get<0>(data_); }
  const std::string& reason() const { return std::get<1>(data_).reason; }
  Failure failure() const { return std::get<1>(data_); }

 private:
  std::variant<T, Failure> data_;
};

struct Done {};

}  // namespace pelmora::quillmere
