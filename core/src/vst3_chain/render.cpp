/*
 * Renders audio through a plugin chain by writing the input and graph into a temporary folder,
 * running the helper on it and checking the output.wav it leaves. vst3_chain_render works on audio
 * sent in a framed body and stores no result; vst3_chain_audio_job works on a stored render and
 * remembers its latest result. Both resolve the chain before taking the shared render gate, so a
 * slow catalog scan does not hold up another render.
 */
#include "vst3_chain/render.hpp"

#include <chrono>

#include "json/record.hpp"
#include "records/audio_render.hpp"
#include "records/vst3_codec.hpp"
#include "vst3/messages.hpp"
#include "vst3/wav_shape.hpp"
#include "vst3_chain/chain_check.hpp"
#include "vst3_chain/graph.hpp"
#include "vst3_chain/messages.hpp"

namespace pelmora::vst3_chain {
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t MAX_CHAIN_TEXT_BYTES = 51'380'224;
constexpr std::uint64_t MAX_VOCAL_OUTPUT_BYTES = 536'870'912;
constexpr std::uint32_t MIN_RATE = 8'000;
constexpr std::uint32_t MAX_RATE = 192'000;
constexpr std::uint64_t MAX_SECONDS = 600;
constexpr auto GATE_RECHECK = std::chrono::milliseconds(250);

AppError io(std::string_view text) {
  return AppError::make(ErrorCode::Io, OPERATION, std::string(FAILED_PREFIX) + std::string(text));
}
AppError refuse(std::string_view message) { return AppError::make(ErrorCode::InvalidInput, OPERATION, message); }

// Lowest byte first: the bytes 10 27 00 00 in hex give 0x2710, which is 10000.
std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// The longest length depends on the rate: at 48000 Hz, 600 seconds allow 28,800,000 frames. Audio
// with no frames is refused.
bool within_limits(const vst3::WavShape& audio) {
  return (audio.channels == 1 || audio.channels == 2) && audio.rate >= MIN_RATE && audio.rate <= MAX_RATE &&
         audio.frames >= 1 && audio.frames <= MAX_SECONDS * audio.rate;
}

// The parts of a framed request body, before any of them is checked as audio.
struct Framed {
  vst3::ChainSpec chain;
  // The audio and key are views into the request body, not copies, so the body must outlive this
  // struct.
  std::span<const std::uint8_t> audio;
  std::optional<std::span<const std::uint8_t>> key;
};

// The layout is a four-byte chain length, the chain text, a four-byte audio length, the audio, and
// whatever remains as the key. With 100 bytes of chain and 1000 of audio, the audio ends at 1108;
// a body of 1500 bytes then carries a 392-byte key, and one of 1108 has none.
AppResult<Framed> read_framing(std::span<const std::uint8_t> body) {
  if (body.size() < 4) return refuse(INCOMPLETE);
  const std::uint64_t chain_length = le32(body.data());
  // The 8 counts both length fields, so the second one can be read below without passing the end
  // of the body.
  if (chain_length > MAX_CHAIN_TEXT_BYTES || body.size() < chain_length + 8) return refuse(INCOMPLETE);
  auto chain = json::read_text<vst3::ChainSpec>(
      std::string_view(reinterpret_cast<const char*>(body.data() + 4), static_cast<std::size_t>(chain_length)));
  if (!chain.ok()) return refuse(INVALID_CHAIN);
  const std::uint64_t audio_length = le32(body.data() + 4 + chain_length);
  const std::uint64_t audio_end = chain_length + 8 + audio_length;
  if (body.size() < audio_end) return refuse(INCOMPLETE);
  Framed framed{std::move(chain).value(), body.subspan(chain_length + 8, audio_length), std::nullopt};
  if (body.size() > audio_end) framed.key = body.subspan(audio_end);
  return framed;
}

const vst3::RenderRefusals CHAIN_REFUSALS{OPERATION, INCOMPATIBLE, INVALID_AUDIO};
const vst3::RenderRefusals VOCAL_REFUSALS{OPERATION, VOCAL_INCOMPATIBLE, VOCAL_INVALID_AUDIO};

}  // namespace

// Blocks until no render is running. The flag is tested and set under the mutex, so two woken
// waiters cannot both get through, and the timed wait looks at it again even without a
// notification.
OfflineRenderGate::Hold OfflineRenderGate::acquire() {
  std::unique_lock held(mutex_);
  while (running_) cleared_.wait_for(held, GATE_RECHECK);
  running_ = true;
  return Hold(*this);
}

void OfflineRenderGate::release() {
  {
    std::lock_guard held(mutex_);
    running_ = false;
  }
  // Notifies after the mutex is let go, so a woken waiter does not run straight into it.
  cleared_.notify_all();
}

// The members are shared pointers, so copies of this state use the same gate, lock and cached
// audio.
ChainAudioState ChainAudioState::fresh() {
  return ChainAudioState{std::make_shared<Guarded<std::optional<CachedChainAudio>>>(),
                         std::make_shared<OfflineRenderGate>(), std::make_shared<Guarded<std::monostate>>()};
}

AppResult<void> run_chain_host(const vst3::PluginPlaces& places, const fs::path& folder) {
  const fs::path log = folder / "host.log";
  // Creates the log empty first, so the file exists before the helper starts.
  PELMORA_TRY_VOID(vst3::write_file(log, std::string_view(), io));
  PELMORA_TRY(const fs::path helper, vst3::vst3_helper_path(places.resources));
  PELMORA_TRY(const vst3::HelperExit exit,
              vst3::run_helper({helper, {"render-chain", folder.native()}, log, places.limits.render_chain,
                                places.limits.poll, places.closing},
                               io));
  // A timeout is tested before the exit code, so it gets its own sentence whatever code the helper
  // ended with.
  if (exit.timed_out) return refuse(TIMED_OUT);
  if (exit.code != 0) {
    return refuse(std::string(COULD_NOT_RENDER) + vst3::quoted_log_line(log, vst3::LogLine::LastNonBlank) +
                  std::string(SOURCE_UNCHANGED));
  }
  return {};
}

AppResult<Bytes> vst3_chain_render(const vst3::PluginPlaces& places, const CatalogState& catalog,
                                   const ChainAudioState& jobs, std::span<const std::uint8_t> body) {
  PELMORA_TRY(const Framed framed, read_framing(body));
  if (has_no_slots(framed.chain)) return refuse(NO_PLUGINS);
  const auto audio_read = vst3::read_wav_shape(framed.audio);
  const auto* audio = std::get_if<vst3::WavShape>(&audio_read);
  if (audio == nullptr) return refuse(AUDIO_NOT_WAV);
  if (!within_limits(*audio)) return refuse(AUDIO_LIMITS);
  PELMORA_TRY(const json::Value graph, prepare_chain_graph(places, catalog, framed.chain));
  const std::string text = graph_text(graph);
  // Held until the function returns, on errors too. The folder is declared later, so it is
  // destroyed before the gate opens for the next render.
  const auto hold = jobs.render_gate->acquire();
  PELMORA_TRY(const vst3::TempFolder folder, vst3::TempFolder::make(io));
  if (framed.key) {
    const auto key_read = vst3::read_wav_shape(*framed.key);
    const auto* key = std::get_if<vst3::WavShape>(&key_read);
    if (key == nullptr) return refuse(KEY_NOT_WAV);
    // The key may be mono under stereo audio, and may be shorter, but must have the same rate.
    if (key->rate != audio->rate || (key->channels != 1 && key->channels != 2) || key->frames > audio->frames) {
      return refuse(KEY_MISMATCH);
    }
    PELMORA_TRY_VOID(vst3::write_file(folder.path() / "key.wav", *framed.key, io));
  }
  PELMORA_TRY_VOID(vst3::write_file(folder.path() / "input.wav", framed.audio, io));
  PELMORA_TRY_VOID(vst3::write_file(folder.path() / "graph.json", text, io));
  PELMORA_TRY_VOID(run_chain_host(places, folder.path()));
  PELMORA_TRY(Bytes output, vst3::read_file(folder.path() / "output.wav", io));
  // The output is checked against the rate and frame count of the input, not of the key.
  PELMORA_TRY_VOID(vst3::check_render_output(output, audio->rate, audio->frames, CHAIN_REFUSALS, io));
  return output;
}

AppResult<SharedBytes> vst3_chain_audio_job(const vst3::PluginPlaces& places, const AudioState& audio,
                                            const CatalogState& catalog, const ChainAudioState& jobs,
                                            const vst3::ChainAudioRequest& request) {
  if (has_no_slots(request.chain)) return refuse(VOCAL_NO_PLUGINS);
  PELMORA_TRY(const json::Value graph, prepare_chain_graph(places, catalog, request.chain));
  const std::string text = graph_text(graph);
  // Held for the rest of the job, so a second request for the same audio waits here and then finds
  // the first one's result in the cache. It is taken before the gate, so a cached answer need not
  // wait for a render in vst3_chain_render.
  auto alone = jobs.audio_lock->lock(OPERATION);
  if (!alone.ok()) return io(vst3::POISONED);
  // Looked up before the cache, so an id that cannot be found gives an error even if its audio is
  // still cached.
  PELMORA_TRY(const auto render, render_by_id(audio, request.render_id));
  {
    auto last = jobs.last_audio->lock(OPERATION);
    if (!last.ok()) return io(vst3::POISONED);
    const auto& cached = **last;
    // Both the render id and the graph text must match. The text holds levels, states and bundle
    // paths, so changing one slot's mix from 0.5 to 0.6 causes a new render.
    if (cached && cached->render_id == request.render_id && cached->graph_text == text) return cached->wav;
  }
  const auto hold = jobs.render_gate->acquire();
  PELMORA_TRY(const vst3::TempFolder folder, vst3::TempFolder::make(io));
  PELMORA_TRY_VOID(vst3::write_file(folder.path() / "input.wav", render->wav, io));
  PELMORA_TRY_VOID(vst3::write_file(folder.path() / "graph.json", text, io));
  PELMORA_TRY_VOID(run_chain_host(places, folder.path()));
  PELMORA_TRY(auto within, vst3::read_file_within(folder.path() / "output.wav", MAX_VOCAL_OUTPUT_BYTES, io));
  // An empty result means the output was over the byte limit, which is a refusal and not an I/O
  // error.
  if (!within) return refuse(VOCAL_TOO_LARGE);
  const auto source_read = vst3::read_wav_shape(render->wav);
  if (const auto* reason = std::get_if<std::string>(&source_read)) return io(*reason);
  const auto& source = std::get<vst3::WavShape>(source_read);
  PELMORA_TRY_VOID(vst3::check_render_output(*within, source.rate, source.frames, VOCAL_REFUSALS, io));
  // The cache and the caller share this one constant buffer. Storing it replaces the previous
  // entry, but a caller still holding the older audio keeps it alive.
  auto wav = std::make_shared<const Bytes>(std::move(*within));
  {
    auto last = jobs.last_audio->lock(OPERATION);
    if (!last.ok()) return io(vst3::POISONED);
    **last = CachedChainAudio{request.render_id, text, wav};
  }
  return wav;
}

}  // namespace pelmora::vst3_chain
