/*
 * Pins the texts of the error codes and the fixed message of an internal error, and runs two
 * fallible calls chained through PELMORA_TRY.
 */
#include <gtest/gtest.h>

#include "records/error.hpp"

namespace pelmora {
namespace {

TEST(AppError, CodesAreWrittenAsTheirLowerCaseWords) {
  struct Case { ErrorCode code; const char* text; };
  const Case cases[] = {
      {ErrorCode::NotImplemented, "not_implemented"}, {ErrorCode::InvalidInput, "invalid_input"},
      {ErrorCode::Io, "io"}, {ErrorCode::Busy, "busy"},
      {ErrorCode::Cancelled, "cancelled"}, {ErrorCode::Internal, "internal"}};
  for (const auto& c : cases) EXPECT_EQ(error_code_text(c.code), c.text);
}

TEST(AppError, InternalKeepsTheOperationAndTheFixedMessage) {
  auto e = AppError::internal("tune_audio");
  EXPECT_EQ(e.code, ErrorCode::Internal);
  EXPECT_EQ(e.operation, "tune_audio");
  EXPECT_EQ(e.message, "The audio operation could not finish. Please try again.");
}

AppResult<int> half(int x) {
  // The remainder is nonzero for negative odd numbers too, -3 % 2 being -1, so they are refused as
  // well.
  if (x % 2) return AppError::make(ErrorCode::InvalidInput, "test", "odd");
  return x / 2;
}

AppResult<int> quarter(int x) {
  PELMORA_TRY(int h, half(x));
  return half(h);
}

TEST(AppResult, TryPassesTheFirstErrorUpUnchanged) {
  EXPECT_EQ(quarter(8).value(), 2);
  // 6 halves to 3, so PELMORA_TRY binds h = 3 and the error comes from half(3) in the return
  // statement.
  auto r = quarter(6);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "odd");
}

}  // namespace
}  // namespace pelmora
