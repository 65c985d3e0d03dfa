/*
 * Holds the fixed texts that the chain code puts into its errors, so the checks and the two render
 * paths share one wording.
 */
#pragma once
// The sentences of the plugin chain commands: the chain checks, the catalog, the offline
// renders and the chain audio of a stored render.

#include <string_view>

namespace pelmora::vst3_chain {

inline constexpr std::string_view OPERATION = "vst3_chain";
// Put before the detail of I/O failures by io in render.cpp; refusals use their sentence without
// it.
inline constexpr std::string_view FAILED_PREFIX = "Plugin chain: ";

inline constexpr std::string_view INVALID_SLOT = "The plugin chain has an invalid or repeated slot.";
// Means an empty class id or one over 64 bytes. A well-formed id that the catalog lacks gets
// NOT_INSTALLED.
inline constexpr std::string_view INVALID_PLUGIN = "The plugin chain names an invalid plugin.";
inline constexpr std::string_view SLOT_LEVEL = "A plugin's mix or output level is out of range.";
// Shared by three limits: the slot count, the lane count and the summed bytes of the plugin
// states.
inline constexpr std::string_view TOO_LARGE = "The plugin chain is larger than this version supports.";
inline constexpr std::string_view DRY_LEVEL = "The dry level is out of range.";
inline constexpr std::string_view INVALID_LANE = "The plugin chain has an invalid parallel lane.";
inline constexpr std::string_view LANE_LEVEL = "A lane's send or return level is out of range.";
// Also the answer for an unknown section target or too many points.
inline constexpr std::string_view SECTION_LEVELS = "A lane's section levels are out of range.";

inline constexpr std::string_view NOT_INSTALLED =
    "A plugin in this chain is not installed on this computer. Remove it or reinstall it, then rescan plugins.";

inline constexpr std::string_view SCANNER_STOPPED = "The plugin stopped the scanner while loading.";
inline constexpr std::string_view NOT_SCANNED = "The plugin could not be scanned.";

inline constexpr std::string_view EXPECTED_AUDIO = "Expected audio for the plugin chain.";
// Covers a body shorter than its length fields promise, and a chain text length over the limit.
inline constexpr std::string_view INCOMPLETE = "The plugin chain request is incomplete.";
inline constexpr std::string_view INVALID_CHAIN = "Invalid plugin chain.";
inline constexpr std::string_view NO_PLUGINS = "The plugin chain has no plugins.";
inline constexpr std::string_view AUDIO_NOT_WAV = "The audio for the plugin chain is not a valid WAV file.";
inline constexpr std::string_view AUDIO_LIMITS = "Plugin chains render mono or stereo audio up to ten minutes long.";
inline constexpr std::string_view KEY_NOT_WAV = "The sidechain audio is not a valid WAV file.";
// Given when the key's rate differs, it is neither mono nor stereo, or it has more frames than the
// audio. A shorter key is accepted.
inline constexpr std::string_view KEY_MISMATCH = "The sidechain audio does not match the audio it keys.";
// Ends in a space because a quoted log line follows, and SOURCE_UNCHANGED then starts with the
// full stop that closes that line.
inline constexpr std::string_view COULD_NOT_RENDER = "The vocal chain could not render: ";
inline constexpr std::string_view SOURCE_UNCHANGED = ". Your source audio is unchanged.";
inline constexpr std::string_view TIMED_OUT = "Rendering the vocal chain timed out. Your source audio is unchanged.";
inline constexpr std::string_view INCOMPATIBLE = "The plugin chain returned an incompatible render.";
inline constexpr std::string_view INVALID_AUDIO = "The plugin chain returned invalid audio.";
inline constexpr std::string_view GATE_FAILED = "Offline render lock failed.";

// The VOCAL_ sentences belong to vst3_chain_audio_job. Timeouts and helper failures come from
// run_chain_host, so both render paths share those texts.
inline constexpr std::string_view VOCAL_NO_PLUGINS = "The vocal chain has no plugins.";
inline constexpr std::string_view VOCAL_TOO_LARGE = "The processed vocal exceeds the supported size.";
inline constexpr std::string_view VOCAL_INCOMPATIBLE = "The vocal chain returned an incompatible render.";
inline constexpr std::string_view VOCAL_INVALID_AUDIO = "The vocal chain returned invalid audio.";

}  // namespace pelmora::vst3_chain
