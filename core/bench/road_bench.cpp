// The whole road through the headless runner, as the page drives it: import, analysis, the first
// correction and a re-correction after one note's target changed, on three minutes of synthetic
// song. Each step is timed from its input line to its answer line and reported as seconds of
// audio per second.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <string>

#include "support/invoke_process.hpp"
#include "support/synth.hpp"
#include "support/temp_dir.hpp"
#include "support/wav_fixture.hpp"

namespace pelmora {
namespace {

using namespace test_support;

constexpr double SONG_SECONDS = 180.0;

std::string settings_with(const std::string& overrides) {
  return R"({"profile":"natural","preserveFormants":true,"preserveVibrato":false,"correctionAmount":1,)"
         R"("correctionSpeedMs":20,"noteOverrides":[)" + overrides + "]}";
}

void BM_InvokeRoad(benchmark::State& state) {
  TempDir dir("pelmora-road");
  const auto song = synth::render(synth::song(SONG_SECONDS, 7));
  const std::string source = dir.write("song.wav", wav_fixture::wav({1, false, 1, 44100, 16}, song.interleaved));
  const double seconds = static_cast<double>(song.frames()) / song.sample_rate;

  for (auto _ : state) {
    InvokeProcess invoke;
    bool failed = false;
    // Sends one step, records its rate, and answers its "ok" value.
    auto step = [&](const char* counter, const std::string& line) {
      const auto start = std::chrono::steady_clock::now();
      const std::string answer = invoke.call(line);
      const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
      auto ok = ok_value(answer);
      if (!ok) {
        failed = true;
        state.SkipWithError(answer.c_str());
        return json::Value();
      }
      state.counters[counter] = seconds / took.count();
      return *ok;
    };
    const auto metadata = step("import", request_line("import_audio", R"({"sourcePath":)" + json_string(source) + "}"));
    if (failed) return;
    const auto analysis =
        step("analyse", request_line("analyse_audio", R"({"assetId":)" + json_string(text_at(metadata, "assetId")) + "}"));
    if (failed) return;
    const std::string analysis_id = json_string(text_at(analysis, "analysisId"));
    step("first_tune", request_line("tune_audio", R"({"analysisId":)" + analysis_id + R"(,"settings":)" +
                                                      settings_with("") + "}"));
    if (failed) return;
    const auto& notes = analysis.as_object().find("notes")->as_array();
    const auto& note = notes[notes.size() / 2].as_object();
    // One semitone above where the note was sung: within a manual target's reach.
    const auto midi = std::lround(note.find("measuredMidi")->as_number().to_double()) + 1;
    const std::string target = R"({"mode":"target","noteId":)" + json_string(note.find("id")->as_string()) +
                               R"(,"midi":)" + std::to_string(midi) + "}";
    step("one_note_retune", request_line("tune_audio", R"({"analysisId":)" + analysis_id + R"(,"settings":)" +
                                                           settings_with(target) + "}"));
    if (failed) return;
  }
}
BENCHMARK(BM_InvokeRoad)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace pelmora
