#pragma once
// Finished harmony renders kept on disk between runs, keyed by the SHA-256 of everything the
// render depends on (never an id), so a reopened session is answered without rendering. Each
// entry is a folder named by its key holding "audio.wav" and "entry.json"; files are written
// beside their place and renamed into it, so a reader sees an old file or a whole new one.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine_identity.hpp"
#include "records/asset.hpp"
#include "records/audio.hpp"
#include "records/error.hpp"
#include "records/render.hpp"

namespace pelmora::harmony_disk_cache {

inline constexpr std::string_view ROOT_NAME = "native-harmonies-v1";  // inside the cache folder
inline constexpr std::string_view AUDIO_FILE = "audio.wav";
inline constexpr std::string_view ENTRY_FILE = "entry.json";
inline constexpr std::uint64_t MIN_AUDIO_BYTES = 44;            // a WAV header and nothing else
inline constexpr std::uint64_t MAX_AUDIO_BYTES = 524'288'000;   // 500 MiB
inline constexpr std::size_t MAX_ENTRIES = 24;
inline constexpr std::uint64_t MAX_TOTAL_BYTES = 1'073'741'824;  // 1 GiB of audio

// What a voice made from a recording is: a WAV at its rate with its channels and its length.
struct VoiceShape {
  std::uint32_t sample_rate_hz = 0;
  std::uint16_t channels = 0;
  std::uint64_t frames = 0;
};

struct CacheKey {
  std::string key;     // 64 lower-case hex digits
  std::string source;  // SHA-256 of the recording's WAV bytes
  VoiceShape voice;    // what a hit must hold
};

struct Hit {
  std::vector<std::uint8_t> audio;
  HarmonyRenderStats stats;
};

struct Listed {
  std::filesystem::path folder;
  std::filesystem::file_time_type age;  // last write of "entry.json"
  std::uint64_t size = 0;               // length of "audio.wav"
};

std::string sha256_hex(std::span<const std::uint8_t> bytes);

// Writing JSON cannot fail, so neither can the key. The renderer is this build's engine
// identity; another one names what another engine made.
CacheKey harmony_cache_key(const AudioAsset& asset, const PitchAnalysis& analysis, const HarmonyRequest& request,
                           bool rvc_input, std::string_view renderer = engine_identity());

// Every problem is a miss, and a miss changes nothing. The checksum only shows that the audio
// is what the entry names: whoever can write the folder can write both, so a hit's audio must
// also read as a WAV of the voice's shape. Links are never followed. A hit marks the entry used
// now.
std::optional<Hit> load_harmony_entry(const std::filesystem::path& root, std::string_view key,
                                      std::string_view source, const VoiceShape& voice);

// The audio before the entry: an interrupted store leaves a checksum mismatch, never wrong
// audio. Prunes the cache after a complete store, never touching the entry just written. A
// failure's message is the system's own reason, for the render's log line.
AppResult<void> store_harmony_entry(const std::filesystem::path& root, std::string_view key,
                                    std::span<const std::uint8_t> audio, std::uint64_t sections);

// Oldest first until fewer than 25 entries and at most 1 GiB remain; keep always survives.
void prune_harmony_cache(const std::filesystem::path& root, const std::filesystem::path& keep);

// Folders named by 64 hex digits holding both files; nothing when the root cannot be read.
std::optional<std::vector<Listed>> list_harmony_entries(const std::filesystem::path& root);

std::string harmony_stats_to_json(const HarmonyRenderStats& stats);

}  // namespace pelmora::harmony_disk_cache
