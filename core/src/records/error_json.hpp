#pragma once
// The error record's JSON form. The shell writes an AppError as a JSON value
// (json::to_value), so its text lists code, message, operation: the sorted key order.

#include "json/record.hpp"
#include "records/error.hpp"

namespace pelmora {

constexpr auto json_enum(json::Tag<ErrorCode>) {
  return json::enum_names<ErrorCode>("not_implemented", "invalid_input", "io", "busy", "cancelled",
                                     "internal");
}

constexpr auto json_record(json::Tag<AppError>) {
  return json::record("AppError", json::field("code", &AppError::code),
                      json::field("operation", &AppError::operation),
                      json::field("message", &AppError::message));
}

}  // namespace pelmora
