/*
 * Stores and finds finished renders on disk, one folder per key, with no index in memory. The key
 * is a digest of a JSON document built from the inputs, and harmony_cache_key also gives the
 * source digest and voice shape that a load takes. A load tests the folder, the sizes, the entry
 * and then the audio, and treats the first mismatch as a miss. A store writes both files and then
 * prunes. The entry file's modification time serves as the time of last use: a hit renews it and
 * pruning sorts by it.
 */
#include "harmony_disk_cache.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include "file_read.hpp"
#include "file_write.hpp"
#include "json/record.hpp"
#include "json/writer.hpp"
#include "processing/harmony/messages.hpp"
#include "processing/import.hpp"
#include "records/audio_codec.hpp"
#include "records/render_codec.hpp"

namespace pelmora::harmony_disk_cache {
namespace {

namespace fs = std::filesystem;

// Part of the hashed document, so raising it changes every key: older entries are no longer found
// and leave through pruning.
constexpr std::uint64_t KEY_DOCUMENT_VERSION = 1;
constexpr std::size_t KEY_DIGITS = 64;
constexpr std::size_t READ_CHUNK_BYTES = 1 << 20;
constexpr std::uint64_t MAX_ENTRY_BYTES = 1 << 20;  // an entry is some 200 bytes

// Drops top-level members only; the same name nested deeper stays in the value.
json::Value without(json::Value value, std::initializer_list<std::string_view> names) {
  std::vector<json::Member> kept;
  for (const json::Member& member : value.as_object()) {
    if (std::find(names.begin(), names.end(), member.key) == names.end()) kept.push_back(member);
  }
  return json::Value::object(json::Object::from_members(std::move(kept)));
}

// The whole file, or nothing when it cannot be read, is a link or is not a regular file of at
// most limit bytes.
std::optional<std::vector<std::uint8_t>> read_whole(const fs::path& path, std::uint64_t limit) {
  auto file = file_read::File::open(path.native(), file_read::File::Links::Refuse);
  if (!file) return std::nullopt;
  const auto info = file->info();
  if (!info || !info->regular || info->length > limit) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(info->length);
  std::vector<std::uint8_t> chunk(READ_CHUNK_BYTES);
  while (true) {
    const auto got = file->read(chunk);
    if (!got) return std::nullopt;
    if (*got == 0) break;
    // The length was tested before reading, but the file may have grown since, so the running sum
    // is held to the same limit.
    if (bytes.size() + *got > limit) return std::nullopt;
    bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + std::ptrdiff_t(*got));
  }
  return bytes;
}

// Opening for writing leaves the time alone on Linux: only futimens moves it.
void touch(const fs::path& path) {
  // Without O_CREAT an entry removed in the meantime is not brought back as an empty file. A
  // failure is ignored: the entry then merely looks older to pruning.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return;
  ::futimens(fd, nullptr);
  ::close(fd);
}

// Decides which folders are listed and so which ones pruning may delete; anything else under the
// root is left alone. Upper-case digits pass as well.
bool is_key_name(std::string_view name) {
  return name.size() == KEY_DIGITS && std::all_of(name.begin(), name.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

// The system's own words for what failed, which the render's log line carries.
AppError store_failed(const std::error_code& cause) {
  return AppError::make(ErrorCode::Io, harmony::OPERATION, cause.message());
}
// Reads errno at the moment of the call, so nothing that could change it may run between the
// failure and this.
AppError store_failed() { return store_failed(std::error_code(errno, std::system_category())); }

AppResult<void> replace_file(const fs::path& folder, std::string_view name, std::span<const std::uint8_t> bytes) {
  const fs::path destination = folder / name;
  auto temporary = file_write::Temporary::create(destination.native());
  if (!temporary || !temporary->write_all(bytes) || !temporary->flush() ||
      !temporary->move_to(destination.native(), file_write::Temporary::Move::Replace)) {
    // The error is built before temporary is destroyed, whose close and unlink could overwrite
    // errno.
    return store_failed();
  }
  return {};
}

// The import's own reader decides what a WAV is; the renderer writes nothing it refuses.
bool holds_voice(std::span<const std::uint8_t> audio, const VoiceShape& voice) {
  const auto heard = import::inspect(audio);
  return heard.ok() && heard.value().sample_rate_hz == voice.sample_rate_hz &&
         heard.value().channels == voice.channels && heard.value().frames == voice.frames;
}

// Borrows the text without copying, so the string must outlive the span.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

std::string sha256_hex(std::span<const std::uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return identity_digest(std::span<const std::string_view>(&text, 1));
}

CacheKey harmony_cache_key(const AudioAsset& asset, const PitchAnalysis& analysis, const HarmonyRequest& request,
                           bool rvc_input, std::string_view renderer) {
  std::string source = sha256_hex(asset.bytes);
  std::vector<json::Member> members;
  // Without its ids, an analysis equal in everything else gives the same key.
  members.push_back({"analysis", without(json::to_value(analysis), {"analysisId", "assetId"})});
  members.push_back({"channels", json::Value::from_unsigned(asset.metadata.channels)});
  // The sample count here is not divided by the channels, unlike in voice below: a stereo asset
  // with 96000 samples gives 96000 here and 48000 frames there.
  members.push_back({"frames", json::Value::from_unsigned(asset.samples.size())});
  members.push_back({"renderer", json::Value::string(std::string(renderer))});
  members.push_back({"rvcInput", json::Value::boolean(rvc_input)});
  members.push_back({"sampleRate", json::Value::from_unsigned(asset.metadata.sample_rate_hz)});
  members.push_back({"source", json::Value::string(source)});
  members.push_back({"version", json::Value::from_unsigned(KEY_DOCUMENT_VERSION)});
  members.push_back({"voice", without(json::to_value(request), {"analysisId"})});
  const std::string document = json::write_text(json::Value::object(json::Object::from_members(std::move(members))));
  // Zero channels give zero frames instead of a division by zero.
  const VoiceShape voice{asset.metadata.sample_rate_hz, asset.metadata.channels,
                         asset.metadata.channels == 0 ? 0 : asset.samples.size() / asset.metadata.channels};
  return CacheKey{sha256_hex(bytes_of(document)), std::move(source), voice};
}

std::optional<Hit> load_harmony_entry(const fs::path& root, std::string_view key, std::string_view source,
                                      const VoiceShape& voice) {
  const fs::path folder = root / key;
  std::error_code error;
  // symlink_status looks at the link itself, so a link to a folder is a miss, as is a folder that
  // does not exist.
  if (!fs::is_directory(fs::symlink_status(folder, error))) return std::nullopt;
  // The cheap tests come first: size and entry are settled before up to 500 MiB are read and
  // hashed.
  const std::uintmax_t size = fs::file_size(folder / AUDIO_FILE, error);
  if (error || size < MIN_AUDIO_BYTES || size > MAX_AUDIO_BYTES) return std::nullopt;
  const auto text = read_whole(folder / ENTRY_FILE, MAX_ENTRY_BYTES);
  if (!text) return std::nullopt;
  auto entry = json::read_text<HarmonyCacheEntry>(
      std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
  // The entry must name the folder it lies in, so a folder copied or renamed to another key is a
  // miss.
  if (!entry.ok() || entry.value().key != key) return std::nullopt;
  auto audio = read_whole(folder / AUDIO_FILE, MAX_AUDIO_BYTES);
  if (!audio || sha256_hex(*audio) != entry.value().checksum || !holds_voice(*audio, voice)) return std::nullopt;
  // Only after every test has passed, so a rejected entry keeps its old time and stays early in
  // line for pruning.
  touch(folder / ENTRY_FILE);
  const std::uint64_t sections = entry.value().sections;
  // source is passed through from the caller into the stats; it is not compared with anything on
  // disk.
  return Hit{std::move(*audio), HarmonyRenderStats{sections, sections, 0.0, std::string(source), true}};
}

AppResult<void> store_harmony_entry(const fs::path& root, std::string_view key, std::span<const std::uint8_t> audio,
                                    std::uint64_t sections) {
  const fs::path folder = root / key;
  std::error_code error;
  // Also makes the root on the first store; a folder that already exists is not an error.
  fs::create_directories(folder, error);
  if (error) return store_failed(error);
  const HarmonyCacheEntry entry{std::string(key), sha256_hex(audio), sections};
  PELMORA_TRY_VOID(replace_file(folder, AUDIO_FILE, audio));
  PELMORA_TRY_VOID(replace_file(folder, ENTRY_FILE, bytes_of(json::write_text(entry))));
  // Both files must be in place by now, since the listing skips a folder that lacks either and the
  // new entry would not count towards the limits.
  prune_harmony_cache(root, folder);
  return {};
}

std::optional<std::vector<Listed>> list_harmony_entries(const fs::path& root) {
  std::error_code error;
  fs::directory_iterator items(root, error);
  if (error) return std::nullopt;
  std::vector<Listed> entries;
  for (; items != fs::directory_iterator(); items.increment(error)) {
    // An error midway ends the walk but keeps the entries found so far.
    if (error) break;
    const fs::path& folder = items->path();
    std::error_code item_error;
    if (!is_key_name(folder.filename().native()) || !fs::is_directory(fs::symlink_status(folder, item_error))) {
      continue;
    }
    const std::uintmax_t size = fs::file_size(folder / AUDIO_FILE, item_error);
    // item_error is separate from the walk's error, so one incomplete folder is passed over
    // without ending the listing. Pruning then neither counts nor removes it.
    if (item_error) continue;
    const fs::file_time_type age = fs::last_write_time(folder / ENTRY_FILE, item_error);
    if (item_error) continue;
    entries.push_back(Listed{folder, age, size});
  }
  return entries;
}

void prune_harmony_cache(const fs::path& root, const fs::path& keep) {
  auto listed = list_harmony_entries(root);
  if (!listed) return;
  std::stable_sort(listed->begin(), listed->end(), [](const Listed& a, const Listed& b) { return a.age < b.age; });
  std::size_t count = listed->size();
  std::uint64_t total = 0;
  for (const Listed& entry : *listed) total += entry.size;
  for (const Listed& entry : *listed) {
    // Tested before each removal: with 26 small entries the two oldest go, and the third pass
    // returns at 24.
    if (count <= MAX_ENTRIES && total <= MAX_TOTAL_BYTES) return;
    // Skipped but still counted, so older and newer entries make room for it. The comparison is by
    // path text, so keep must be built from the same root as the listing.
    if (entry.folder == keep) continue;
    std::error_code error;
    fs::remove_all(entry.folder, error);
    // A folder that could not be removed stays in both sums, so the next oldest goes in its place.
    if (error) continue;
    count -= 1;
    total -= entry.size;
  }
}

std::string harmony_stats_to_json(const HarmonyRenderStats& stats) { return json::write_text(stats); }

}  // namespace pelmora::harmony_disk_cache
