/*
 * Exercises the on-disk cache of rendered harmony voices: what its key depends on, which stored
 * entries come back as hits, and which ones pruning deletes. An entry is a folder named by its
 * key, holding an audio file and an entry file with key, checksum and section count. Tests store
 * through the cache, then damage, replace or re-date those files directly and load again. An
 * entry's age is the modification time of its entry file, which a hit renews, so tests set that
 * time instead of waiting.
 */
#include "harmony_disk_cache.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "processing/common/wav_write.hpp"
#include "support/temp_dir.hpp"

namespace pelmora::harmony_disk_cache {
namespace {

namespace fs = std::filesystem;

// The cache root inside a private temporary folder, not yet created.
class CacheFolder {
 public:
  const fs::path& root() const { return root_; }

 private:
  // Has to stay above root_: members are initialised in declaration order, and root_ reads
  // dir_.path().
  test_support::TempDir dir_{"harmony-cache"};
  fs::path root_ = fs::path(dir_.path()) / ROOT_NAME;
};

// Filler of a given size, not a WAV. The pruning tests store it because a store accepts such
// bytes; a load would refuse them as no voice.
std::vector<std::uint8_t> wav_bytes(std::size_t size, std::uint8_t fill = 7) {
  return std::vector<std::uint8_t>(size, fill);
}

// The voice the tests ask for: stereo at 44.1 kHz, 500 frames.
constexpr VoiceShape VOICE{44100, 2, 500};

enum class Samples { Pcm24, Float32 };

// A voice as the renderer writes it, of any shape.
std::vector<std::uint8_t> voice_wav(const VoiceShape& shape, Samples kind = Samples::Pcm24, float first = 0.25f) {
  // One value per frame and channel, so VOICE gives 500 × 2 = 1000. The values cycle from 0 to 3/7
  // in steps of 1/14, then `first` replaces sample 0 so a caller can plant one odd value. A shape
  // of no frames leaves nothing to replace.
  std::vector<float> samples(shape.frames * shape.channels);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = 0.5f * static_cast<float>(i % 7) / 7.0f;
  if (!samples.empty()) samples[0] = first;
  const CancelFlag never{false};
  auto wav = kind == Samples::Float32
                 ? wav_write::write_float_wav(samples, shape.channels, shape.sample_rate_hz, "test", never)
                 : wav_write::write_render_wav(samples, shape.channels, shape.sample_rate_hz, 1.0f, "test", never);
  return std::move(wav).value();
}

// Builds the object form of the entry file by hand, without escaping, so key and checksum must be
// plain text such as hex digests.
std::string entry_text(const std::string& key, const std::string& checksum, int sections = 5) {
  return R"({"key":")" + key + R"(","checksum":")" + checksum + R"(","sections":)" + std::to_string(sections) + "}";
}

// Hashing "entry i" gives each number a repeatable 64-character hex name, the form a real key has.
std::string key_of(int i) {
  const std::string text = "entry " + std::to_string(i);
  return sha256_hex(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// The unnamed stream is destroyed at the end of the statement, which flushes and closes the file,
// so a load on the next line sees the whole text.
void write_file(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Call it after the store, which writes the entry file and so gives it a current time.
void set_age(const fs::path& folder, int minutes_ago) {
  fs::last_write_time(folder / ENTRY_FILE, fs::file_time_type::clock::now() - std::chrono::minutes(minutes_ago));
}

// Stores entries 0 … count − 1, entry i i + 100 minutes old: entry count − 1 is the oldest.
void store_aged(const fs::path& root, int count) {
  // With a count of 24, entry 0 is 100 minutes old and entry 23 is 123, so whatever a test stores
  // afterwards is newer than all of them. A failed ASSERT returns from this helper only; the
  // calling test goes on.
  for (int i = 0; i < count; ++i) {
    ASSERT_TRUE(store_harmony_entry(root, key_of(i), voice_wav(VOICE), 3).ok());
    set_age(root / key_of(i), 100 + i);
  }
}

// Asks only whether the folder exists, following a link, not whether its entry would load.
bool present(const fs::path& root, int i) { return fs::exists(root / key_of(i)); }

// Metadata, samples and bytes need not agree with each other, as they only feed the key. That lets
// the key test change one of them and leave the rest.
AudioAsset asset(std::string id) {
  AudioAsset a;
  a.metadata.asset_id = std::move(id);
  a.metadata.channels = 2;
  a.metadata.sample_rate_hz = 44100;
  a.samples = {0.1f, -0.1f, 0.2f, -0.2f};
  a.bytes = {'R', 'I', 'F', 'F', 1, 2, 3};
  return a;
}

// One voiced and one unvoiced frame, plus the note "n0" that the key test names when it sets an
// interval, a chord note or a held note.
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
  // Every instance starts from equal values, so after one field is changed, a different key can
  // only come from that field.
  AudioAsset recording = asset("asset-1");
  PitchAnalysis lead = analysis("analysis-1", "asset-1");
  HarmonyRequest voice = request("analysis-1");
  bool rvc_input = false;
  std::string renderer = engine_identity();

  CacheKey key() const { return harmony_cache_key(recording, lead, voice, rvc_input, renderer); }
};

TEST(harmony_disk_cache, KeyDependsOnContentNotIds) {
  const CacheKey first = KeyInputs().key();
  // The renderer argument is left out here: its default has to give the same key as passing
  // engine_identity().
  EXPECT_EQ(harmony_cache_key(asset("asset-1"), analysis("analysis-1", "asset-1"), request("analysis-1"), false).key,
            first.key)
      << "the job's key names this build's engine";
  // Every id differs, including the asset id inside the analysis, while the content stays equal,
  // so the key must too.
  const CacheKey reopened =
      harmony_cache_key(asset("asset-9"), analysis("analysis-9", "asset-9"), request("analysis-9"), false);
  EXPECT_EQ(first.key, reopened.key);
  EXPECT_EQ(first.source, sha256_hex(asset("asset-1").bytes));
  EXPECT_EQ(first.key.size(), 64u);

  struct Change {
    const char* proves;
    std::function<void(KeyInputs&)> apply;
  };
  // Each row alters one input the key must cover. An input missing from the key would let a voice
  // rendered from other material be served as a hit. The bytes and the samples are changed
  // separately, so neither can stand in for the other.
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
    // Fresh inputs for each row keep the changes from piling up; otherwise one early change would
    // make all later rows pass.
    KeyInputs changed;
    change.apply(changed);
    EXPECT_NE(changed.key().key, first.key) << change.proves;
  }
}

TEST(harmony_disk_cache, StoredEntryComesBackAsAHit) {
  // Both kinds the renderer writes: 24-bit for playback, 32-bit float for voice conversion.
  for (const Samples kind : {Samples::Pcm24, Samples::Float32}) {
    CacheFolder folder;
    const std::string key = key_of(1);
    // Nothing has been stored yet, not even the root folder, and that is a plain miss.
    EXPECT_FALSE(load_harmony_entry(folder.root(), key, "source", VOICE));
    const std::vector<std::uint8_t> audio = voice_wav(VOICE, kind);
    ASSERT_TRUE(store_harmony_entry(folder.root(), key, audio, 5).ok());
    const auto hit = load_harmony_entry(folder.root(), key, "source", VOICE);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->audio, audio);
    // The store was never given "source": a hit takes its source key from the load call. All 5
    // stored sections count as reused and no seconds as processed, since nothing was rendered.
    EXPECT_EQ(hit->stats, (HarmonyRenderStats{5, 5, 0.0, "source", true}));
    EXPECT_EQ(harmony_stats_to_json(hit->stats),
              R"({"sections":5,"reusedSections":5,"processedSeconds":0.0,"sourceKey":"source","cacheHit":true})");
    for (const auto& item : fs::directory_iterator(folder.root() / key)) {
      EXPECT_FALSE(item.path().filename().native().starts_with(".tmp")) << "a temporary file was left behind";
    }
  }
}

TEST(harmony_disk_cache, DamagedEntriesMissAndAreRewrittenByTheNextStore) {
  const std::string key = key_of(1);
  const std::vector<std::uint8_t> audio = voice_wav(VOICE);
  const std::string checksum = sha256_hex(audio);
  // The same digest in other letters. The comparison is exact, so this must miss although the hex
  // value is equal.
  std::string upper = checksum;
  for (char& c : upper) c = char(std::toupper(c));
  // A file of the entry moved out of the cache and a link left in its place: the link's
  // target is whole and right, so only the link itself makes it a miss.
  const auto linked = [](std::string_view name) {
    // `f` is the entry folder, so two parents up lies beside the cache root, outside anything the
    // cache lists. The lambda keeps only a view of the name, which must outlive the table of
    // cases.
    return [name](const fs::path& f) {
      const fs::path elsewhere = f.parent_path().parent_path() / ("elsewhere-" + std::string(name));
      fs::rename(f / name, elsewhere);
      fs::create_symlink(elsewhere, f / name);
    };
  };
  // Opening a FIFO to read normally blocks until a writer comes, so a load that opened it like a
  // regular file would hang the test instead of failing it.
  const auto fifo = [](std::string_view name) {
    return [name](const fs::path& f) {
      fs::remove(f / name);
      ASSERT_EQ(::mkfifo((f / name).c_str(), 0600), 0);
    };
  };
  struct Case {
    const char* proves;
    std::function<void(const fs::path&)> damage;
  };
  // Each damage function receives the entry folder of a good entry. Those that rewrite the entry
  // file keep the rest of it right, so the named fault is the only one in it.
  const std::vector<Case> cases = {
      {"43-byte audio", [](const fs::path& f) { fs::resize_file(f / AUDIO_FILE, 43); }},
      {"audio above 500 MiB", [](const fs::path& f) { fs::resize_file(f / AUDIO_FILE, MAX_AUDIO_BYTES + 1); }},
      {"no audio", [](const fs::path& f) { fs::remove(f / AUDIO_FILE); }},
      {"a key unlike the folder's name", [&](const fs::path& f) { write_file(f / ENTRY_FILE, entry_text(key_of(2), checksum)); }},
      {"an upper-case checksum", [&](const fs::path& f) { write_file(f / ENTRY_FILE, entry_text(key, upper)); }},
      {"changed audio", [](const fs::path& f) { write_file(f / AUDIO_FILE, std::string(1000, 'x')); }},
      {"an unreadable entry", [](const fs::path& f) { write_file(f / ENTRY_FILE, "{\"key\":"); }},
      {"text after the entry", [&](const fs::path& f) { write_file(f / ENTRY_FILE, entry_text(key, checksum) + " x"); }},
      {"audio that is a link", linked(AUDIO_FILE)},
      {"an entry that is a link", linked(ENTRY_FILE)},
      {"audio that is a FIFO", fifo(AUDIO_FILE)},
      {"an entry that is a FIFO", fifo(ENTRY_FILE)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.proves);
    CacheFolder folder;
    ASSERT_TRUE(store_harmony_entry(folder.root(), key, audio, 5).ok());
    c.damage(folder.root() / key);
    EXPECT_FALSE(load_harmony_entry(folder.root(), key, "source", VOICE));
    // This store meets the damaged folder as it is, with no cleaning first. As links and FIFOs
    // make a load miss, the hit that follows shows the store put regular files in their place.
    ASSERT_TRUE(store_harmony_entry(folder.root(), key, audio, 5).ok());
    EXPECT_TRUE(load_harmony_entry(folder.root(), key, "source", VOICE));
  }
}

// Whoever can write the cache folder can write an entry whose checksum matches its audio: the
// audio must still be the voice asked for, a WAV of its rate, channels and length, or the voice
// is rendered again.
TEST(harmony_disk_cache, AudioThatIsNoVoiceOfTheAskedShapeIsAMissEvenWithItsChecksum) {
  std::vector<std::uint8_t> truncated = voice_wav(VOICE);
  // Six bytes are one frame of 24-bit stereo, 2 channels × 3 bytes. The header is left as written,
  // so it still counts 500 frames while the data holds 499.
  truncated.resize(truncated.size() - 6);
  std::string text;
  while (text.size() < 310) text += "This is not a harmony, only text with its digest in the entry. ";
  text.resize(310);
  struct Case {
    const char* proves;
    std::vector<std::uint8_t> audio;
  };
  // The last row needs Float32, because 24-bit integer samples cannot express a NaN.
  const std::vector<Case> cases = {
      {"310 bytes of text", std::vector<std::uint8_t>(text.begin(), text.end())},
      {"another sample rate", voice_wav({48000, 2, 500})},
      {"another channel count", voice_wav({44100, 1, 500})},
      {"one frame short", voice_wav({44100, 2, 499})},
      {"one frame more", voice_wav({44100, 2, 501})},
      {"a header that promises more samples than the file holds", truncated},
      {"a sample that is not a number", voice_wav(VOICE, Samples::Float32, std::nanf(""))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.proves);
    CacheFolder folder;
    const std::string key = key_of(1);
    const fs::path entry = folder.root() / key;
    ASSERT_TRUE(store_harmony_entry(folder.root(), key, voice_wav(VOICE), 5).ok());
    // Audio and checksum are replaced together, so the digest matches and only a look at the WAV
    // itself can turn the entry down.
    write_file(entry / AUDIO_FILE, std::string(c.audio.begin(), c.audio.end()));
    write_file(entry / ENTRY_FILE, entry_text(key, sha256_hex(c.audio)));
    // Moved back an hour so that a load renewing the time would show clearly; a time of just now
    // could hardly be told from a renewed one.
    const auto age = fs::last_write_time(entry / ENTRY_FILE) - std::chrono::hours(1);
    fs::last_write_time(entry / ENTRY_FILE, age);
    EXPECT_FALSE(load_harmony_entry(folder.root(), key, "source", VOICE));
    EXPECT_EQ(fs::last_write_time(entry / ENTRY_FILE), age) << "a miss marks nothing used";
  }
}

TEST(harmony_disk_cache, AnEntryFolderThatIsALinkIsAMiss) {
  CacheFolder folder;
  CacheFolder elsewhere;
  const std::string key = key_of(1);
  ASSERT_TRUE(store_harmony_entry(elsewhere.root(), key, voice_wav(VOICE), 5).ok());
  // Proves the target is a good entry, so the miss below can only be due to the link.
  ASSERT_TRUE(load_harmony_entry(elsewhere.root(), key, "source", VOICE));
  // No store has run under this root, so it must be made by hand before a link can go into it.
  fs::create_directories(folder.root());
  fs::create_directory_symlink(elsewhere.root() / key, folder.root() / key);
  EXPECT_FALSE(load_harmony_entry(folder.root(), key, "source", VOICE));
}

TEST(harmony_disk_cache, EntryReadsInArrayForm) {
  CacheFolder folder;
  const std::string key = key_of(1);
  const std::vector<std::uint8_t> audio = voice_wav(VOICE);
  ASSERT_TRUE(store_harmony_entry(folder.root(), key, audio, 5).ok());
  // The array carries key, checksum and sections by position. It says 4 where the store wrote 5,
  // so the 4 read back below must come from this file.
  write_file(folder.root() / key / ENTRY_FILE, "[\"" + key + "\",\"" + sha256_hex(audio) + "\",4]");
  const auto hit = load_harmony_entry(folder.root(), key, "source", VOICE);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->stats.sections, 4u);
}

TEST(harmony_disk_cache, AStoreKeepsFewerThan25EntriesAndAHitCountsAsRecentUse) {
  CacheFolder folder;
  store_aged(folder.root(), 24);  // entry 23 is the oldest, then 22
  // Entry 23 is 123 minutes old and next in line to go. The hit renews its time, which leaves
  // entry 22 as the oldest.
  ASSERT_TRUE(load_harmony_entry(folder.root(), key_of(23), "source", VOICE));
  // The 25th entry makes the store prune back to 24, so exactly one entry goes.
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
  // Far older than entry 23, so by age alone this entry would go first. Being passed as the one to
  // keep must outweigh that, and entry 23 goes instead.
  set_age(folder.root() / key_of(99), 10'000);
  prune_harmony_cache(folder.root(), folder.root() / key_of(99));
  EXPECT_TRUE(present(folder.root(), 99));
  EXPECT_FALSE(present(folder.root(), 23));
  EXPECT_EQ(list_harmony_entries(folder.root())->size(), 24u);
}

TEST(harmony_disk_cache, AudioOverOneGibibyteIsPrunedOldestFirst) {
  CacheFolder folder;
  // Three files of 400 MiB make 1200 MiB, over the 1024 allowed. Dropping the oldest, entry 2,
  // leaves 800 MiB and the 100 new bytes, so pruning stops there. Resizing the audio does not
  // touch the entry files, so the ages stand.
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
  // Four ways to fall short of an entry: a name that is no key though both files are there, a key
  // with audio only, a key with an entry file only, and a link to a real entry.
  const std::vector<fs::path> strays = {folder.root() / "not-a-key", folder.root() / key_of(200),
                                        folder.root() / key_of(201), folder.root() / key_of(202)};
  for (const fs::path& stray : strays) fs::create_directories(stray);
  write_file(strays[0] / AUDIO_FILE, "audio");
  write_file(strays[0] / ENTRY_FILE, "{}");
  write_file(strays[1] / AUDIO_FILE, "audio only");
  write_file(strays[2] / ENTRY_FILE, "{}");
  // The loop above made this one a folder too; the name must be free before the link can take it.
  fs::remove(strays[3]);
  fs::create_directory_symlink(folder.root() / key_of(0), strays[3]);

  EXPECT_EQ(list_harmony_entries(folder.root())->size(), 24u);
  ASSERT_TRUE(store_harmony_entry(folder.root(), key_of(99), wav_bytes(100), 1).ok());
  // 24 entries and the new one make 25, so one is pruned. Had the four strays been counted, the
  // total would be 29 and more real entries would have gone.
  EXPECT_EQ(list_harmony_entries(folder.root())->size(), 24u);
  // symlink_status looks at the link itself; plain exists would follow it and report on entry 0
  // instead.
  for (const fs::path& stray : strays) EXPECT_TRUE(fs::exists(fs::symlink_status(stray))) << stray;
  EXPECT_FALSE(present(folder.root(), 23));
}

TEST(harmony_disk_cache, AMissingRootIsAMissAndAnUnreadableListing) {
  const fs::path nowhere = fs::temp_directory_path() / "harmony-cache-never-made" / ROOT_NAME;
  EXPECT_FALSE(load_harmony_entry(nowhere, key_of(1), "source", VOICE));
  // A root that can't be read gives no list at all, which callers can tell from an empty list.
  // Neither call may create the folder as a side effect.
  EXPECT_FALSE(list_harmony_entries(nowhere));
  EXPECT_FALSE(fs::exists(nowhere));
}

}  // namespace
}  // namespace pelmora::harmony_disk_cache
