/*
 * Carries failures as return values. A fallible function returns an AppResult, built implicitly
 * from either its value or an AppError; the caller tests ok() and then takes one side. The
 * PELMORA_TRY macros do that test and hand the error on, so it can travel up unchanged through
 * functions with different value types.
 */
#pragma once
// The one failure value of the core. Codes, operation texts and the standard messages are
// part of the contract with the page, which shows messages verbatim and titles them by code.

#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace pelmora {

// error_code_text and the name list in error_json.hpp both spell out these codes, so a new code
// needs a text in each.
enum class ErrorCode { NotImplemented, InvalidInput, Io, Busy, Cancelled, Internal };

std::string_view error_code_text(ErrorCode code);

inline constexpr std::string_view INTERNAL_MESSAGE =
    "The audio operation could not finish. Please try again.";
inline constexpr std::string_view BUSY_MESSAGE = "Another audio operation is still running.";
inline constexpr std::string_view CANCELLED_MESSAGE =
    "Operation cancelled. The previous recording is preserved.";
inline constexpr std::string_view NOT_LOADED_MESSAGE =
    "This recording, analysis or render is no longer loaded.";

struct AppError {
  ErrorCode code;
  std::string operation;
  std::string message;

  static AppError make(ErrorCode code, std::string_view operation, std::string_view message) {
    return AppError{code, std::string(operation), std::string(message)};
  }
  static AppError internal(std::string_view operation) {
    return make(ErrorCode::Internal, operation, INTERNAL_MESSAGE);
  }
  static AppError busy() { return make(ErrorCode::Busy, "processing", BUSY_MESSAGE); }
  static AppError cancelled() { return make(ErrorCode::Cancelled, "processing", CANCELLED_MESSAGE); }
  static AppError not_loaded() {
    return make(ErrorCode::InvalidInput, "vocal_tracks", NOT_LOADED_MESSAGE);
  }

  bool operator==(const AppError&) const = default;
};

// A value or an AppError. Accessing the wrong side is a programming error; callers test
// ok() first. Works without exceptions (the WebAssembly build has none).
template <class T>
class [[nodiscard]] AppResult {
 public:
  AppResult(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  AppResult(AppError error) : state_(std::in_place_index<1>, std::move(error)) {}
  // Takes anything T can be built from, such as a string literal for AppResult<std::string>, which
  // would otherwise need two user-defined conversions in a return. T and AppError are excluded so
  // that they reach the exact constructors above.
  template <class U>
    requires(std::is_constructible_v<T, U &&> && !std::is_same_v<std::decay_t<U>, T> &&
             !std::is_same_v<std::decay_t<U>, AppError>)
  AppResult(U&& value) : state_(std::in_place_index<0>, T(std::forward<U>(value))) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return *std::get_if<0>(&state_); }
  const T& value() const& { return *std::get_if<0>(&state_); }
  // Leaves a moved-from value behind while ok() still says true, so take it once.
  T&& value() && { return std::move(*std::get_if<0>(&state_)); }
  T* operator->() { return std::get_if<0>(&state_); }
  const T* operator->() const { return std::get_if<0>(&state_); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const AppError& error() const& { return *std::get_if<1>(&state_); }
  AppError&& error() && { return std::move(*std::get_if<1>(&state_)); }

 private:
  std::variant<T, AppError> state_;
};

// Default construction is success, so returning {} reports that all went well. error_ is filled
// even then, with Internal and empty texts; only failed_ tells the two apart.
template <>
class [[nodiscard]] AppResult<void> {
 public:
  AppResult() = default;
  AppResult(AppError error) : error_(std::move(error)), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const AppError& error() const& { return error_; }
  AppError&& error() && { return std::move(error_); }

 private:
  AppError error_{ErrorCode::Internal, {}, {}};
  bool failed_ = false;
};

}  // namespace pelmora

// Evaluates a fallible expression and returns its error from the enclosing function.
#define PELMORA_CONCAT_INNER(a, b) a##b
#define PELMORA_CONCAT(a, b) PELMORA_CONCAT_INNER(a, b)
#define PELMORA_TRY_VOID(expr)                            \
  do {                                                    \
    if (auto pelmora_try_r = (expr); !pelmora_try_r.ok()) \
      return std::move(pelmora_try_r).error();            \
  } while (0)
#define PELMORA_TRY(decl, expr) PELMORA_TRY_IMPL(PELMORA_CONCAT(pelmora_try_, __LINE__), decl, expr)
// Three statements with no do-while around them, because decl must stay visible afterwards; use it
// inside braces, not as the bare body of an if.
#define PELMORA_TRY_IMPL(tmp, decl, expr)                 \
  auto tmp = (expr);                                      \
  if (!tmp.ok()) return std::move(tmp).error();           \
  decl = std::move(tmp).value()
