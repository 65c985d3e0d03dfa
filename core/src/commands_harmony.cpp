// The harmony voices the page asks for as WAV files: a native voice made from a vocal's
// corrected lead, answered from the disk cache when nothing it depends on changed, and an
// imported voice whose notes are moved to follow the chords. Neither takes the busy flag nor
// watches the cancel flag: a harmony render may run beside any operation and always ends.
// A vocal's harmony renders run one at a time on its harmony lock.

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "commands_tasks.hpp"
#include "harmony_disk_cache.hpp"
#include "harmony_memory.hpp"
#include "processing/analysis.hpp"
#include "processing/harmony/imported.hpp"
#include "processing/harmony/imported_body.hpp"
#include "processing/harmony/messages.hpp"
#include "processing/harmony/render.hpp"
#include "processing/import.hpp"
#include "processing/common/number_text.hpp"
#include "records/requests_codec.hpp"
#include "task_pool.hpp"

namespace pelmora::commands {
namespace {

namespace fs = std::filesystem;
namespace disk = harmony_disk_cache;

constexpr std::string_view NO_AUDIO = "Expected the harmony's audio.";
constexpr std::string_view VOICE_FILE_NAME = "harmony.wav";

// One line on the standard error stream, written whole so lines of parallel renders never mix.
void log_line(std::string line) {
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

struct NativeInputs {
  HarmonyRenderRequest request;
  VocalInputs vocal;
  std::optional<fs::path> cache_root;
  Channel stats;
};

void send_stats(const Channel& stats, const HarmonyRenderStats& message) {
  stats.send(disk::harmony_stats_to_json(message));
}

AppResult<Bytes> render_harmony_job(const NativeInputs& in) {
  const AudioState& vocal = in.vocal.vocal;
  const AudioAsset& recording = *in.vocal.recording;
  const PitchAnalysis& analysis = *in.vocal.analysis;
  const HarmonyRequest& request = in.request.harmony;
  const bool rvc_input = in.request.rvc_input;
  PELMORA_TRY(auto rendering, vocal.harmony_lock->lock(harmony::OPERATION));

  const disk::CacheKey key = disk::harmony_cache_key(recording, analysis, request, rvc_input);
  if (in.cache_root) {
    if (auto hit = disk::load_harmony_entry(*in.cache_root, key.key, key.source, key.voice)) {
      send_stats(in.stats, hit->stats);
      log_line("native harmony: restored completed audio from disk; no regions processed");
      return std::move(hit->audio);
    }
  }

  PELMORA_TRY(auto prepared, prepared_analysis(vocal, analysis));
  const std::string memory_key =
      harmony_memory::voice_key(request.analysis_id, request.steps, request.follow_chords, rvc_input);
  PELMORA_TRY(auto voices, vocal.harmony_caches->lock(harmony::OPERATION));
  const auto previous = voices->find(memory_key);
  const CancelFlag never{false};
  PELMORA_TRY(harmony::VoiceRender voice,
              harmony::render_cached(recording, analysis, request, std::move(prepared),
                                     rvc_input ? harmony::Encoding::Float32 : harmony::Encoding::Pcm24, never,
                                     previous == voices->end() ? nullptr : previous->second.get()));
  harmony_memory::keep_voice(*voices, request.analysis_id, memory_key,
                             std::make_shared<NativeCache>(std::move(voice.cache)));

  if (in.cache_root) {
    auto stored = disk::store_harmony_entry(*in.cache_root, key.key, voice.wav, voice.stats.sections);
    if (!stored.ok()) log_line("native harmony cache could not be written: " + stored.error().message);
  }
  const ProcessingStats& done = voice.stats;
  send_stats(in.stats, HarmonyRenderStats{done.sections, done.reused_sections, done.processed_seconds, key.source,
                                          false});
  log_line("native harmony: " + number_text::whole(done.reused_sections) + " of " +
           number_text::whole(done.sections) + " regions reused; " + number_text::fixed(done.processed_seconds, 3) +
           "s processed");
  return std::move(voice.wav);
}

// The voice's analysis as kept under the page's key, else made now and kept.
AppResult<std::shared_ptr<const PitchAnalysis>> voice_analysis(const AudioState& vocal, const std::string& voice_key,
                                                               const AudioAsset& voice, const CancelFlag& never) {
  {
    PELMORA_TRY(auto analyses, vocal.voice_analyses->lock(harmony::IMPORTED_OPERATION));
    if (auto found = analyses->find(voice_key); found != analyses->end()) return found->second;
  }
  PELMORA_TRY(PitchAnalysis made, analysis::run(voice, never, engine_executor()));
  auto shared = std::make_shared<const PitchAnalysis>(std::move(made));
  PELMORA_TRY(auto analyses, vocal.voice_analyses->lock(harmony::IMPORTED_OPERATION));
  harmony_memory::keep_voice_analysis(*analyses, voice_key, shared);
  return shared;
}

AppResult<Bytes> render_imported_harmony_job(harmony::ImportedBody body, const AudioState& vocal,
                                             const PitchAnalysis& analysis) {
  PELMORA_TRY(auto rendering, vocal.harmony_lock->lock(harmony::IMPORTED_OPERATION));
  PELMORA_TRY(auto prepared, prepared_analysis(vocal, analysis));
  const CancelFlag never{false};
  PELMORA_TRY(AudioAsset voice, import::decode(std::move(body.audio), std::string(VOICE_FILE_NAME), never));
  PELMORA_TRY(auto voice_pitch, voice_analysis(vocal, body.request.voice_key, voice, never));
  return harmony::render_imported(analysis, *prepared, body.request, voice, *voice_pitch, never);
}

}  // namespace

Task render_harmony(const TaskInput& input) {
  auto request = request_of<HarmonyRenderRequest>(input.call);
  Channel stats = channel_of(input, "stats");
  auto vocal = analysis_inputs(input.state, request.harmony.analysis_id);
  if (!vocal.ok()) return Answer(std::move(vocal).error());
  // Without a cache folder every render is made anew and nothing is written.
  std::optional<fs::path> cache_root;
  if (const std::string& cache = input.host.folders().cache; !cache.empty()) {
    cache_root = fs::path(cache) / disk::ROOT_NAME;
  }
  return Job([in = NativeInputs{std::move(request), std::move(vocal).value(), std::move(cache_root),
                                std::move(stats)}]() -> Answer { return bytes_answer(render_harmony_job(in)); });
}

Task render_imported_harmony(const TaskInput& input) {
  const auto* raw = std::get_if<Bytes>(&input.call.payload);
  if (raw == nullptr) {
    return Answer(AppError::make(ErrorCode::InvalidInput, harmony::IMPORTED_OPERATION, NO_AUDIO));
  }
  auto body = harmony::read_imported_body(*raw);
  if (!body.ok()) return Answer(std::move(body).error());
  auto vocal = state_holding(input.state, IdKind::Analysis, body.value().request.analysis_id);
  if (!vocal.ok()) return Answer(std::move(vocal).error());
  auto analysis = analysis_by_id(vocal.value(), body.value().request.analysis_id);
  if (!analysis.ok()) return Answer(std::move(analysis).error());
  return Job([body = std::move(body).value(), vocal = std::move(vocal).value(),
              analysis = std::move(analysis).value()]() mutable -> Answer {
    // The job runs once: the audio part moves on into the decoded voice without a copy.
    return bytes_answer(render_imported_harmony_job(std::move(body), vocal, *analysis));
  });
}

}  // namespace pelmora::commands
