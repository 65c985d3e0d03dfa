/*
 * Maps each error code to the text the page knows it by.
 */
#include "records/error.hpp"

namespace pelmora {

std::string_view error_code_text(ErrorCode code) {
  switch (code) {
    case ErrorCode::NotImplemented: return "not_implemented";
    case ErrorCode::InvalidInput: return "invalid_input";
    case ErrorCode::Io: return "io";
    case ErrorCode::Busy: return "busy";
    case ErrorCode::Cancelled: return "cancelled";
    case ErrorCode::Internal: return "internal";
  }
  // Reached only for a value outside the enumerators.
  return "internal";
}

}  // namespace pelmora
