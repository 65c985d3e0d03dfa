/*
 * Gives voice conversion its fixed wording and three small builders that wrap a sentence in an
 * AppError under one operation name. Code that fails returns such an error directly as its
 * AppResult. The views point at string literals, so they stay valid for the whole run.
 */
#pragma once
// The sentences and error records of voice conversion. Every one of them carries the
// operation "rvc_harmony", whichever command fails.

#include <string_view>

#include "records/error.hpp"

namespace pelmora::rvc {

// Also handed to the lock calls on the shared state in state.cpp.
inline constexpr std::string_view OPERATION = "rvc_harmony";

// Covers more than files: a lock that cannot be taken, a failed write to the worker's pipe and a
// WAV encoding that is not handled all end here.
inline constexpr std::string_view FILES_FAILED = "The local RVC files could not be read or written.";
inline constexpr std::string_view NOT_ABSOLUTE = "Choose an absolute local RVC folder.";
inline constexpr std::string_view NOT_PICKED = "Choose the local RVC folder in the folder dialog.";
inline constexpr std::string_view MISSING_FILES =
    "This folder is missing the tested RVC runtime, voice checkpoint, index or feature models. "
    "See docs/RVC_INTEGRATION.md.";
// Sent when the worker's error line gives MODEL_FILE_REFUSED as its reason; its other errors
// become REGION_FAILED.
inline constexpr std::string_view EMPTY_MODEL_FILE = "An RVC model file is empty or invalid.";
inline constexpr std::string_view NOT_CONNECTED = "Connect the existing local RVC folder in Harmonies first.";

inline constexpr std::string_view CANNOT_START = "The local RVC Python runtime could not start.";
inline constexpr std::string_view WORKER_CLOSED = "RVC worker closed.";
inline constexpr std::string_view CANCELLED = "RVC rendering cancelled. Native harmony is available.";
inline constexpr std::string_view TOO_LONG = "RVC took too long.";
inline constexpr std::string_view REGION_FAILED = "Local RVC region rendering failed. Native harmony is available.";
// The worker's output ended, whereas EXITED means that its process was found ended while no line
// was arriving.
inline constexpr std::string_view DISCONNECTED = "RVC worker disconnected.";
inline constexpr std::string_view EXITED = "RVC worker exited. Select the voice again to retry.";

inline constexpr std::string_view NO_AUDIO = "Expected native harmony audio.";
inline constexpr std::string_view TOO_LARGE = "The harmony is too large for RVC.";
inline constexpr std::string_view INCOMPLETE = "Incomplete RVC request.";
inline constexpr std::string_view TOO_MANY_GUIDES = "Too many RVC guides.";
// The hints' JSON has the wrong form; INVALID_TIMELINE is for well-formed hints that break a limit
// or range.
inline constexpr std::string_view INVALID_GUIDES = "Invalid RVC guides.";
inline constexpr std::string_view INVALID_TIMELINE = "Invalid RVC timeline guides.";
inline constexpr std::string_view TRAILING_DATA = "Unexpected RVC request data.";
inline constexpr std::string_view MISSING_IDENTITY = "Missing RVC job identity.";
inline constexpr std::string_view INVALID_IDENTITY = "Invalid RVC job identity.";
inline constexpr std::string_view DUPLICATE_JOB = "RVC job already exists.";
inline constexpr std::string_view MODEL_CHANGED = "The connected RVC model changed. Select its voice again in Harmonies.";
inline constexpr std::string_view CHANGED_DURING = "The RVC model or runtime changed during rendering. Select it again.";
inline constexpr std::string_view NOT_WAV = "RVC audio is not a valid WAV.";
inline constexpr std::string_view WRONG_SHAPE = "RVC returned audio with the wrong duration, rate or channels.";
inline constexpr std::string_view INVALID_SAMPLES = "RVC audio contains invalid samples.";

// The code is InvalidInput even where the worker is the cause, as with TOO_LONG, so just the
// sentence tells such cases apart.
inline AppError invalid(std::string_view message) {
  return AppError::make(ErrorCode::InvalidInput, OPERATION, message);
}
inline AppError files_failed() { return AppError::make(ErrorCode::Io, OPERATION, FILES_FAILED); }
// Has its own error code, so a caller can tell a cancelled job from a failed one without comparing
// text.
inline AppError cancelled_error() { return AppError::make(ErrorCode::Cancelled, OPERATION, CANCELLED); }

}  // namespace pelmora::rvc
