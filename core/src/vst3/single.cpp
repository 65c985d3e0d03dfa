/*
 * Runs plugin jobs one at a time through the helper process, exchanging files in a temporary
 * folder. Both jobs take run_lock, write the stored render and the settings into the folder, let
 * render_nectar start the helper and read back the file it left. The render job also keeps its
 * last result under render id and settings text, and checks new audio against the source before
 * storing it. last_render is locked only briefly inside run_lock, never across a helper run.
 */
#include "vst3/single.hpp"

#include <charconv>
#include <cmath>

#include "records/audio_render.hpp"
#include "vst3/messages.hpp"
#include "vst3/plugin_state.hpp"
#include "vst3/wav_shape.hpp"

namespace pelmora::vst3 {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t MAX_OUTPUT_BYTES = 268'435'456;
constexpr double MAX_POSITION_SECONDS = 600.0;

AppError io(std::string_view text) {
  return AppError::make(ErrorCode::Io, OPERATION, std::string(FAILED_PREFIX) + std::string(text));
}
AppError refuse(std::string_view message) { return AppError::make(ErrorCode::InvalidInput, OPERATION, message); }

// Turns any failed lock into the same io error, whatever the lock itself reported.
template <class T>
AppResult<typename Guarded<T>::Lock> take(Guarded<T>& guarded) {
  auto held = guarded.lock(OPERATION);
  if (!held.ok()) return io(POISONED);
  return held;
}

// The first search folder holding the bundle wins, so a user's copy hides a system one; a folder
// that cannot be queried counts as not holding it.
std::optional<fs::path> single_bundle(const PluginPlaces& places) {
  for (const auto& folder : places.search_folders()) {
    std::error_code error;
    if (fs::is_directory(folder / SINGLE_BUNDLE, error)) return folder / SINGLE_BUNDLE;
  }
  return std::nullopt;
}

// The shortest decimal form that reads back as the same number.
std::string position_text(double seconds) {
  // -0.0 passes the range check in vst3_edit_job, as it is not below zero, and compares equal
  // here, so plain zero replaces it.
  if (seconds == 0.0) seconds = 0.0;  // no "-0"
  char buffer[64];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, seconds).ptr;
  return std::string(buffer, end);
}

// The folder on disk lives as long as this value, so a job must keep it until the helper's output
// has been read.
struct Prepared {
  TempFolder folder;
  std::shared_ptr<const AudioRender> render;
};

AppResult<Prepared> prepare_nectar_folder(const AudioState& audio, const Request& request) {
  PELMORA_TRY(auto render, render_by_id(audio, request.render_id));
  PELMORA_TRY(TempFolder folder, TempFolder::make(io));
  PELMORA_TRY_VOID(write_file(folder.path() / "input.wav", render->wav, io));
  if (request.plugin_state) {
    PELMORA_TRY_VOID(check_plugin_state(*request.plugin_state));
    PELMORA_TRY_VOID(write_file(folder.path() / "state.json", *request.plugin_state, io));
  }
  return Prepared{std::move(folder), std::move(render)};
}

enum class Outcome { Completed, Closed };

AppResult<Outcome> render_nectar(const PluginPlaces& places, std::string_view mode, const fs::path& folder,
                                 double position, bool autoplay) {
  if (!single_bundle(places)) return refuse(NOT_INSTALLED);
  const fs::path log = folder / "host.log";
  PELMORA_TRY_VOID(write_file(log, std::string_view(), io));
  PELMORA_TRY(const fs::path helper, vst3_helper_path(places.resources));
  const bool edit = mode == "edit";
  const HelperRun run{helper,
                      {std::string(mode), folder.native(), position_text(position), autoplay ? "1" : "0"},
                      log,
                      edit ? places.limits.edit : places.limits.render,
                      places.limits.poll,
                      places.closing};
  PELMORA_TRY(const HelperExit exit, run_helper(run, io));
  if (exit.timed_out) return refuse(TIMED_OUT);
  if (exit.code == 0) return Outcome::Completed;
  // Code 2 means a closed window only in "edit" mode; in "render" mode it is a failure like the
  // other codes, -1 for a signal included.
  if (exit.code == 2 && edit) return Outcome::Closed;
  return refuse(std::string(COULD_NOT_FINISH) + quoted_log_line(log, LogLine::Last) + std::string(SOURCE_UNCHANGED));
}

}  // namespace

VstState VstState::fresh() {
  return VstState{std::make_shared<Guarded<std::optional<CachedRender>>>(),
                  std::make_shared<Guarded<std::monostate>>()};
}

AppResult<Bytes> vst3_audio_job(const PluginPlaces& places, const AudioState& audio, const VstState& vst,
                                const Request& request) {
  if (!request.plugin_state) return refuse(CHOOSE_SETTINGS);
  PELMORA_TRY_VOID(check_plugin_state(*request.plugin_state));
  PELMORA_TRY(auto running, take(*vst.run_lock));
  // Asked before the cache, so an id that render_by_id refuses fails even when its result is still
  // cached.
  PELMORA_TRY_VOID(render_by_id(audio, request.render_id));
  {
    PELMORA_TRY(auto last, take(*vst.last_render));
    // Compares the exact settings text: the same JSON with other spacing is rendered again.
    if (*last && (*last)->render_id == request.render_id && (*last)->plugin_state == *request.plugin_state) {
      return (*last)->wav;
    }
  }
  PELMORA_TRY(Prepared prepared, prepare_nectar_folder(audio, request));
  PELMORA_TRY_VOID(render_nectar(places, "render", prepared.folder.path(), 0.0, false));
  PELMORA_TRY(auto within, read_file_within(prepared.folder.path() / "output.wav", MAX_OUTPUT_BYTES, io));
  if (!within) return refuse(TOO_LARGE);
  Bytes output = std::move(*within);
  // The output must match the source's rate and frame count, so the source header is read here.
  // `render` keeps alive the bytes that the shape's span points into.
  PELMORA_TRY(auto render, render_by_id(audio, request.render_id));
  const auto source = read_wav_shape(render->wav);
  if (const auto* reason = std::get_if<std::string>(&source)) return io(*reason);
  const WavShape& in = std::get<WavShape>(source);
  PELMORA_TRY_VOID(check_render_output(output, in.rate, in.frames, {OPERATION, INCOMPATIBLE, INVALID_AUDIO}, io));
  {
    // Reached only after the checks, so a refused render never replaces the cached one.
    PELMORA_TRY(auto last, take(*vst.last_render));
    *last = CachedRender{request.render_id, *request.plugin_state, output};
  }
  return output;
}

AppResult<std::optional<std::string>> vst3_edit_job(const PluginPlaces& places, const AudioState& audio,
                                                    const VstState& vst, const Request& request) {
  PELMORA_TRY(auto running, take(*vst.run_lock));
  PELMORA_TRY(Prepared prepared, prepare_nectar_folder(audio, request));
  const double position = request.position.value_or(0.0);
  if (!std::isfinite(position) || position < 0.0 || position > MAX_POSITION_SECONDS) {
    return refuse(INVALID_POSITION);
  }
  PELMORA_TRY(const Outcome outcome, render_nectar(places, "edit", prepared.folder.path(), position,
                                                   request.autoplay.value_or(false)));
  if (outcome == Outcome::Closed) return std::optional<std::string>();
  PELMORA_TRY(Bytes result, read_file(prepared.folder.path() / "result.json", io));
  std::string text(result.begin(), result.end());
  // The helper's answer passes the same check as incoming settings, so a text returned here is
  // accepted again in a later request.
  PELMORA_TRY_VOID(check_plugin_state(text));
  return std::optional<std::string>(std::move(text));
}

}  // namespace pelmora::vst3
