// A cancel set while the work runs ends every long loop with the cancelled error: the
// engine's, and the commands' own reading and writing of files. The counting flag proves the
// loops poll it themselves: each work polls many times on its own input, and a cancel at its
// middle poll or its last one ends it.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "export_write.hpp"
#include "file_read.hpp"
#include "processing/analysis.hpp"
#include "processing/common/wav_write.hpp"
#include "processing/import.hpp"
#include "processing/preview.hpp"
#include "processing/stretch_cache.hpp"
#include "processing/time_stretch.hpp"
#include "processing/tuning/render.hpp"
#include "processing/tuning/section_render.hpp"
#include "processing/voice_shift.hpp"
#include "support/counting_cancel.hpp"
#include "support/synth.hpp"
#include "support/temp_dir.hpp"
#include "support/voice_fixture.hpp"
#include "support/wav_fixture.hpp"

namespace pelmora {
namespace {

using test_support::CountingCancel;
using voice_fixture::Voice;

// Ok, or the error the work failed with.
using Work = std::function<std::optional<AppError>(const CancelFlag&)>;

template <typename Result>
std::optional<AppError> outcome(const Result& result) {
  if (result.ok()) return std::nullopt;
  return result.error();
}

struct Row {
  const char* work;
  Work run;
};

// A loop that polls at least this often on its input; the checks outside the loops are one
// or two, so a work without checks inside its loops falls short of it.
constexpr std::size_t LOOP_POLLS = 5;

TEST(Cancel, ACancelSetWhileTheWorkRunsEndsEveryLongLoop) {
  const Voice v = voice_fixture::voice(voice_fixture::held_note());
  const auto controls = voice_fixture::shift_curve(v, 1.0, 0.0, 3.0);
  const std::size_t frames = v.asset.samples.size();
  const std::vector<std::uint8_t> wav =
      wav_fixture::wav({1, false, 1, 44100, 16}, synth::render(voice_fixture::held_note()).interleaved);
  const std::vector<time_stretch::MapPoint> stretched = {{0.0, 0.0}, {double(frames), 0.8 * double(frames)}};
  TuningSettings settings;
  settings.correction_amount = 1.0;
  settings.correction_speed_ms = 0.0;
  const test_support::TempDir folder("cancel");
  const std::string take = folder.write("take.wav", wav);
  // Whole pieces of each loop, so each polls once per piece.
  const std::string long_take = folder.write("long.wav", std::vector<std::uint8_t>(8 * preview::CHUNK_BYTES));
  const std::vector<std::uint8_t> export_audio(6 * export_write::EXPORT_CHUNK_BYTES);
  constexpr std::string_view WAV[] = {"wav"};
  int exports = 0;  // each export needs a destination of its own

  const Row rows[] = {
      {"voice shifter", [&](const CancelFlag& c) { return outcome(voice_shift::render(v.asset, v.analysis, controls, 0, frames, c)); }},
      {"voice shifter, cached",
       [&](const CancelFlag& c) { return outcome(voice_shift::render_cached(v.asset, v.analysis, controls, 0, frames, {}, c)); }},
      {"stretch renderer", [&](const CancelFlag& c) {
         return outcome(tuning::render_stretch(v.asset, v.analysis, controls, 0, frames, tuning::Formants::Shift, c)); }},
      {"stretch renderer with formants", [&](const CancelFlag& c) {
         return outcome(tuning::render_stretch(v.asset, v.analysis, controls, 0, frames, tuning::Formants::Keep, c)); }},
      {"section renderer", [&](const CancelFlag& c) {
         return outcome(tuning::render_section(v.asset, v.analysis, controls, 0, frames, tuning::Formants::Shift, c)); }},
      {"section renderer with formants", [&](const CancelFlag& c) {
         return outcome(tuning::render_section(v.asset, v.analysis, controls, 0, frames, tuning::Formants::Keep, c)); }},
      {"stretch cache", [&](const CancelFlag& c) {
         return outcome(stretch_cache::render(v.asset, v.analysis, controls, 0, frames, tuning::Formants::Shift, {}, c)); }},
      {"grain follower", [&](const CancelFlag& c) {
         std::vector<float> output(frames);
         return outcome(time_stretch::follow_grains(v.asset.samples, output, 1, 44100, stretched, c)); }},
      {"pulse refiner", [&](const CancelFlag& c) {
         std::vector<float> output(frames);
         return outcome(time_stretch::refine_voice(v.asset.samples, output, 1, 44100, stretched, c)); }},
      {"pitch measurement", [&](const CancelFlag& c) { return outcome(analysis::measure_frames(v.asset, c)); }},
      {"analysis", [&](const CancelFlag& c) { return outcome(analysis::run(v.asset, c)); }},
      {"WAV decode", [&](const CancelFlag& c) { return outcome(import::decode(wav, "take.wav", c)); }},
      {"WAV writer", [&](const CancelFlag& c) {
         return outcome(wav_write::write_render_wav(v.asset.samples, 1, 44100, 1.0f, "tune_audio", c)); }},
      {"correction render", [&](const CancelFlag& c) {
         return outcome(tuning::run_cached(v.asset, v.analysis, settings, c, nullptr)); }},
      {"import from a file", [&](const CancelFlag& c) { return outcome(import::run(ImportRequest{take}, c)); }},
      {"preview read", [&](const CancelFlag& c) { return outcome(preview::run(long_take, c)); }},
      {"export write", [&](const CancelFlag& c) {
         const std::string destination = folder.path() + "/export-" + std::to_string(++exports) + ".wav";
         return outcome(export_write::write_export_file(destination, export_audio, WAV, c)); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.work);
    CountingCancel counting;
    ASSERT_EQ(row.run(counting), std::nullopt);
    const std::size_t polls = counting.polls();
    EXPECT_GE(polls, LOOP_POLLS);
    for (const std::size_t trip : {polls / 2, polls}) {
      CountingCancel cancel(trip);
      EXPECT_EQ(row.run(cancel), AppError::cancelled()) << "cancelled at poll " << trip << " of " << polls;
      EXPECT_EQ(cancel.polls(), trip) << "the work ends at the poll that sees the cancel";
    }
  }
}

}  // namespace
}  // namespace pelmora
