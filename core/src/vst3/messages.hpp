/*
 * Supplies fixed error texts as compile-time string views. Some are whole answers; others are
 * pieces that callers join around a detail known only at run time, so their spaces and punctuation
 * matter as much as their words.
 */
#pragma once
// The sentences of the single-plugin commands, the helper and the plugin state check.

#include <string_view>

namespace pelmora::vst3 {

inline constexpr std::string_view OPERATION = "vst3";
inline constexpr std::string_view FAILED_PREFIX = "Plugin operation failed: ";

inline constexpr std::string_view HELPER_MISSING =
    "The VST3 helper is missing. Rebuild the desktop app with npm run vst3:build.";
inline constexpr std::string_view HOST_STOPPED = "The plugin host stopped unexpectedly.";
// Used in place of whatever a failed lock reports; the catalog scan answers with it too.
inline constexpr std::string_view POISONED = "poisoned lock: another task failed inside";

inline constexpr std::string_view STATE_TOO_LARGE = "Nectar settings exceed the supported size.";
inline constexpr std::string_view STATE_INVALID = "Invalid Nectar settings.";
inline constexpr std::string_view STATE_INCOMPLETE = "Incomplete Nectar settings.";

inline constexpr std::string_view NOT_INSTALLED =
    "Nectar 4 VST3 is not installed. Install it or bypass Nectar in Mix.";
inline constexpr std::string_view CHOOSE_SETTINGS = "Choose Nectar settings first.";
// Goes in front of the quoted log line, with SOURCE_UNCHANGED behind it: the log line "no input"
// reads "... could not finish: no input. Your source audio is unchanged."
inline constexpr std::string_view COULD_NOT_FINISH = "Nectar could not finish: ";
inline constexpr std::string_view SOURCE_UNCHANGED = ". Your source audio is unchanged.";
inline constexpr std::string_view TIMED_OUT = "Nectar timed out. Your source audio is unchanged.";
inline constexpr std::string_view TOO_LARGE = "Processed vocal exceeds the supported size.";
inline constexpr std::string_view INCOMPATIBLE = "Nectar returned an incompatible vocal render.";
inline constexpr std::string_view INVALID_AUDIO = "Nectar returned invalid audio.";
inline constexpr std::string_view INVALID_POSITION = "Invalid preview position.";

}  // namespace pelmora::vst3
