/*
 * Turns AppError and ErrorCode values into JSON text and compares it with the exact bytes
 * expected, so a change in key names, key order or escaping shows up here. The last test also
 * parses its text back, which proves that the escapes undo to the same message.
 */
#include <gtest/gtest.h>

#include "records/error_json.hpp"

namespace pelmora {
namespace {

std::string page_text(const AppError& error) { return json::write_text(json::to_value(error)); }

TEST(JsonError, BusyRefusalReachesThePageByteForByte) {
  EXPECT_EQ(page_text(AppError::busy()),
            R"({"code":"busy","message":"Another audio operation is still running.",)"
            R"("operation":"processing"})");
}

TEST(JsonError, EveryCodeIsItsLowerCaseStringAndMatchesTheTextHelper) {
  for (ErrorCode code : {ErrorCode::NotImplemented, ErrorCode::InvalidInput, ErrorCode::Io,
                         ErrorCode::Busy, ErrorCode::Cancelled, ErrorCode::Internal}) {
    EXPECT_EQ(json::write_text(code), "\"" + std::string(error_code_text(code)) + "\"");
  }
}

TEST(JsonError, MessageWithQuotesNewlineAndNonAsciiArrivesUnchanged) {
  // The quotes and the line feed must be escaped, while the en dash stays as its three UTF-8
  // bytes.
  auto error = AppError::make(ErrorCode::InvalidInput, "tune_audio",
                              "Use \"0 – 1\".\nThen retry.");
  std::string text = page_text(error);
  EXPECT_EQ(text, "{\"code\":\"invalid_input\",\"message\":\"Use \\\"0 \xE2\x80\x93 1\\\".\\nThen "
                  "retry.\",\"operation\":\"tune_audio\"}");
  auto back = json::parse(text);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->as_object().find("message")->as_string(), error.message);
}

}  // namespace
}  // namespace pelmora
