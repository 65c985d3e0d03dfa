#include "harmony_disk_cache.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace pelmora::harmony_disk_cache {
namespace {

namespace fs = std::filesystem;

// The cache root inside a private temporary folder, not yet created.
class CacheFolder {
 public:
  const fs::path& root() const { return root_; }

 private:
  test_support::TempDir dir_{"harmony-cache"};
  fs::path root_ = fs::path(dir_.path()) / ROOT_NAME;
};

std::vector<std::uint8_t> wav_bytes(std::size_t size, std::uint8_t fill = 7) {
  return std::vector<std::uint8_t>(size, fill);
}

std::string key_of(int i) {
  const std::string text = "entry " + std::to_string(i);
  return sha256_hex(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void write_file(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

void set_age(const fs::path& folder, int minutes_ago) {
  fs::last_write_time(folder / ENTRY_FILE, fs::file_time_type::clock::now() - std::chrono::minutes(minutes_ago));
}

// Stores entries 0 … count − 1, entry i i + 100 minutes old: entry count − 1 is the oldest.
void store_aged(const fs::path& root, int count, std::size_t audio_bytes = 100) {
  for (int i = 0; i < count; ++i) {
    ASSERT_TRUE(store_harmony_entry(root, key_of(i), wav_bytes(audio_bytes), 3).ok());
    set_age(root / key_of(i), 100 + i);
  }
}

bool present(const fs::path& root, int i) { return fs::exists(root / key_of(i)); }

AudioAsset asset(std::string id) {
  AudioAsset a;
  a.metadata.asset_id = std::move(id);
  a.metadata.channels = 2;
  a.metadata.sample_rate_hz = 44100;
  a.samples = {0.1f, -0.1f, 0.2f, -0.2f};
  a.bytes = {'R', 'I', 'F', 'F', 1, 2, 3};
  return a;
}

PitchAnalysis analysis(std::string id, std::string asset_id) {
  PitchAnalysis a;
  a.analysis_id = std::move(id);
  a.asset_id = std::move(asset_id);
  a.frames = {{0.0, 220.0, 0.9}, {0.02, std::nullopt, 0.0}};
  a.notes = {{"n0", 0.0, 0.5, 57.0, 57, 0.9}};
  return a;
}

HarmonyRequest request(std::string analysis_id) {
  HarmonyRequest r;
  r.analysis_id = std::move(analysis_id);
  r.steps = 2;
  r.chords = {{0.0, 1.0, 9, {9, 1, 4}}};
  return r;
}

// Everything a key is made of, as the render job hands it over.
struct KeyInputs {
  AudioAsset recording = asset("asset-1");
  PitchAnalysis lead = analysis("analysis-1", "asset-1");
  HarmonyRequest voice = request("analysis-1");
  bool rvc_input = false;
  std::string renderer = engine_identity();

  CacheKey key() const { return harmony_cache_key(recording, lead, voice, rvc_input, renderer); }
};

TEST(harmony_disk_cache, KeyDependsOnContentNotIds) {
  const CacheKey first = KeyInputs().key();
  EXPECT_EQ(harmony_cache_key(asset("asset-1"), analysis("analysis-1", "asset-1"), request("analysis-1"), false).key,
            first.key)
      << "the job's key names this build's engine";
  const CacheKey reopened =
      harmony_cache_key(asset("asset-9"), analysis("analysis-9", "asset-9"), request("analysis-9"), false);
  EXPECT_EQ(first.key, reopened.key);
  EXPECT_EQ(first.source, sha256_hex(asset("asset-1").bytes));
  EXPECT_EQ(first.key.size(), 64u);

  struct Change {
    const char* proves;
    std::function<void(KeyInputs&)> apply;
  };
  const std::vector<Change> changes = {
      {"rvcInput", [](KeyInputs& in) { in.rvc_input = true; }},
      {"another engine", [](KeyInputs& in) { in.renderer = std::string(64, '0'); }},
      {"a setting", [](KeyInputs& in) { in.voice.settings.correction_amount = 0.5; }},
      {"a chord", [](KeyInputs& in) { in.voice.chords[0].root = 2; }},
      {"a chosen interval", [](KeyInputs& in) { in.voice.note_semitones = {{"n0", 4}}; }},
      {"a chord note", [](KeyInputs& in) { in.voice.chord_notes = {"n0"}; }},
      {"a held note", [](KeyInputs& in) { in.voice.hold_notes = {"n0"}; }},
      {"the steps", [](KeyInputs& in) { in.voice.steps = -2; }},
      {"a note", [](KeyInputs& in) { in.lead.notes[0].measured_midi = 57.5; }},
      {"the WAV bytes", [](KeyInputs& in) { in.recording.bytes.push_back(0); }},
      {"the sample rate", [](KeyInputs& in) { in.recording.metadata.sample_rate_hz = 48000; }},
      {"the channel count", [](KeyInputs& in) { in.recording.metadata.channels = 1; }},
      {"the sample count", [](KeyInputs& in) { in.recording.samples.push_back(0.0f); }},
  };
  for (const Change& change : changes) {
    KeyInputs changed;
    change.apply(changed);
    EXPECT_NE(changed.key().key, first.key) << change.proves;
  }
}

TEST(harmony_disk_cache, StoredEntryComesBackAsAHit) {
  CacheFolder folder;
  const std::string key = key_of(1);
  EXPECT_FALSE(load_harmony_entry(folder.root(), key, "source"));
  const std::vector<std::uint8_t> audio = wav_bytes(1000);
  ASSERT_TRUE(store_harmony_entry(folder.root(), key, audio, 5).ok());
  const auto hit = load_harmony_entry(folder.root(), key, "source");
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->audio, audio);
  EXPECT_EQ(hit->stats, (HarmonyRenderStats{5, 5, 0.0, "source", true}));
  EXPECT_EQ(harmony_stats_to_json(hit->stats),
            R"({"sections":5,"reusedSections":5,"processedSeconds":0.0,"sourceKey":"source","cacheHit":true})");
  for (const auto& item : fs::directory_iterator(folder.root() / key)) {
    EXPECT_FALSE(item.path().filename().native().starts_with(".tmp")) << "a temporary file was left behind";
  }
}

TEST(harmony_disk_cache, DamagedEntriesMissAndAreRewrittenByTheNextStore) {
  const std::string key = key_of(1);
  const std::vector<std::uint8_t> audio = wav_bytes(1000);
  const std::string checksum = sha256_hex(audio);
  std::string upper = checksum;
  for (char& c : upper) c = char(std::toupper(c));
  struct Case {
    const char* proves;
    std::function<void(const fs::path&)> damage;
  };
  const std::vector<Case> cases = {
      {"43-byte audio", [](const fs::path& f) { fs::resize_file(f / AUDIO_FILE, 43); }},
      {"audio above 500 MiB", [](const fs::path& f) { fs::resize_file(f / AUDIO_FILE, MAX_AUDIO_BYTES + 1); }},
      {"no audio", [](const fs::path& f) { fs::remove(f / AUDIO_FILE); }},
      {"a key unlike the folder's name",
       [&](const fs::path& f) { write_file(f / ENTRY_FILE, R"({"key":")" + key_of(2) + R"(","checksum":")" + checksum + R"(","sections":5})"); }},
      {"an upper-case checksum",
       [&](const fs::path& f) { write_file(f / ENTRY_FILE, R"({"key":")" + key + R"(","checksum":")" + upper + R"(","sections":5})"); }},
      {"changed audio", [](const fs::path& f) { write_file(f / AUDIO_FILE, std::string(1000, 'x')); }},
      {"an unreadable entry", [](const fs::path& f) { write_file(f / ENTRY_FILE, "{\"key\":"); }},
      {"text after the entry",
       [&](const fs::path& f) { write_file(f / ENTRY_FILE, R"({"key":")" + key + R"(","checksum":")" + checksum + R"(","sections":5} x)"); }},
  };
  for (const Case& c : cases) {
    CacheFolder folder;
    ASSERT_TRUE(store_harmony_entry(folder.root(), key, audio, 5).ok());
    c.damage(folder.root() / key);
    EXPECT_FALSE(load_harmony_entry(folder.root(), key, "source")) << c.proves;
    ASSERT_TRUE(store_harmony_entry(folder.root(), key, audio, 5).ok()) << c.proves;
    EXPECT_TRUE(load_harmony_entry(folder.root(), key, "source")) << c.proves;
  }
}

TEST(harmony_disk_cache, EntryReadsInArrayForm) {
  CacheFolder folder;
  const std::string key = key_of(1);
  const std::vector<std::uint8_t> audio = wav_bytes(1000);
  ASSERT_TRUE(store_harmony_entry(folder.root(), key, audio, 5).ok());
  write_file(folder.root() / key / ENTRY_FILE, "[\"" + key + "\",\"" + sha256_hex(audio) + "\",4]");
  const auto hit = load_harmony_entry(folder.root(), key, "source");
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->stats.sections, 4u);
}

TEST(harmony_disk_cache, AStoreKeepsFewerThan25EntriesAndAHitCountsAsRecentUse) {
  CacheFolder folder;
  store_aged(folder.root(), 24);  // entry 23 is the oldest, then 22
  ASSERT_TRUE(load_harmony_entry(folder.root(), key_of(23), "source"));
  ASSERT_TRUE(store_harmony_entry(folder.root(), key_of(99), wav_bytes(100), 1).ok());
  EXPECT_EQ(list_harmony_entries(folder.root())->size(), 24u);
  EXPECT_TRUE(present(folder.root(), 23)) << "the hit made it the newest";
  EXPECT_FALSE(present(folder.root(), 22));
  EXPECT_TRUE(present(folder.root(), 99));
}

TEST(harmony_disk_cache, PruneNeverRemovesTheKeptEntry) {
  CacheFolder folder;
  store_aged(folder.root(), 24);
  // A 25th entry, the oldest of all, written without a store's prune.
  fs::copy(folder.root() / key_of(0), folder.root() / key_of(99));
  set_age(folder.root() / key_of(99), 10'000);
  prune_harmony_cache(folder.root(), folder.root() / key_of(99));
  EXPECT_TRUE(present(folder.root(), 99));
  EXPECT_FALSE(present(folder.root(), 23));
  EXPECT_EQ(list_harmony_entries(folder.root())->size(), 24u);
}

TEST(harmony_disk_cache, AudioOverOneGibibyteIsPrunedOldestFirst) {
  CacheFolder folder;
  const std::uint64_t size = 400ull << 20;
  store_aged(folder.root(), 3);
  for (int i = 0; i < 3; ++i) fs::resize_file(folder.root() / key_of(i) / AUDIO_FILE, size);  // sparse
  ASSERT_TRUE(store_harmony_entry(folder.root(), key_of(99), wav_bytes(100), 1).ok());
  EXPECT_FALSE(present(folder.root(), 2));
  EXPECT_TRUE(present(folder.root(), 1));
  EXPECT_TRUE(present(folder.root(), 0));
  EXPECT_TRUE(present(folder.root(), 99));
}

TEST(harmony_disk_cache, FoldersThatAreNoEntriesAreNeverListedCountedOrRemoved) {
  CacheFolder folder;
  store_aged(folder.root(), 24);
  const std::vector<fs::path> strays = {folder.root() / "not-a-key", folder.root() / key_of(200),
                                        folder.root() / key_of(201), folder.root() / key_of(202)};
  for (const fs::path& stray : strays) fs::create_directories(stray);
  write_file(strays[0] / AUDIO_FILE, "audio");
  write_file(strays[0] / ENTRY_FILE, "{}");
  write_file(strays[1] / AUDIO_FILE, "audio only");
  write_file(strays[2] / ENTRY_FILE, "{}");
  fs::remove(strays[3]);
  fs::create_directory_symlink(folder.root() / key_of(0), strays[3]);

  EXPECT_EQ(list_harmony_entries(folder.root())->size(), 24u);
  ASSERT_TRUE(store_harmony_entry(folder.root(), key_of(99), wav_bytes(100), 1).ok());
  EXPECT_EQ(list_harmony_entries(folder.root())->size(), 24u);
  for (const fs::path& stray : strays) EXPECT_TRUE(fs::exists(fs::symlink_status(stray))) << stray;
  EXPECT_FALSE(present(folder.root(), 23));
}

TEST(harmony_disk_cache, AMissingRootIsAMissAndAnUnreadableListing) {
  const fs::path nowhere = fs::temp_directory_path() / "harmony-cache-never-made" / ROOT_NAME;
  EXPECT_FALSE(load_harmony_entry(nowhere, key_of(1), "source"));
  EXPECT_FALSE(list_harmony_entries(nowhere));
  EXPECT_FALSE(fs::exists(nowhere));
}

}  // namespace
}  // namespace pelmora::harmony_disk_cache
