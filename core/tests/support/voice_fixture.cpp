/*
 * Takes a synthetic phrase through rendering, WAV encoding, import and pitch measurement, and
 * reads pitches back out of processed audio. voice runs that chain and stops the process if a step
 * fails; song_voice caches its result for the long song. shift_curve builds a control curve from a
 * finished Voice, while channel and detected_hz serve the other end, picking one channel out of
 * interleaved output and measuring its pitch.
 */
#include "support/voice_fixture.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <numeric>

#include "processing/analysis.hpp"
#include "processing/import.hpp"
#include "processing/pitch.hpp"
#include "support/wav_fixture.hpp"

namespace pelmora::voice_fixture {

namespace {

// Shared by tests and benchmarks, so no test framework here: a fixture that cannot be built
// stops the run.
[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "voice_fixture: %s\n", what);
  std::abort();
}

}  // namespace

Voice voice(const synth::Phrase& phrase) {
  const synth::Audio audio = synth::render(phrase);
  CancelFlag cancel{false};
  // Format tag 3 stores the samples as 32-bit floats, so they are neither clipped nor rounded to
  // integer steps on the way in.
  auto asset = import::decode(
      wav_fixture::wav(wav_fixture::Layout{3, false, audio.channels, audio.sample_rate, 32},
                       audio.interleaved),
      "voice.wav", cancel);
  if (!asset.ok()) fail("the synthetic phrase does not import");
  Voice v{std::move(asset).value(), {}};
  auto frames = analysis::measure_frames(v.asset, cancel);
  if (!frames.ok()) fail("the synthetic phrase cannot be analysed");
  v.analysis.analysis_id = "analysis-1";
  v.analysis.asset_id = v.asset.metadata.asset_id;
  v.analysis.frames = std::move(frames).value();
  for (std::size_t i = 0; i < phrase.notes.size(); ++i) {
    const synth::Note& n = phrase.notes[i];
    // Notes come from the phrase, not from detection, so their bounds and pitches are exact. The
    // rounded note that ideal_analysis fills in is left empty here.
    v.analysis.notes.push_back({"analysis-1-note-" + std::to_string(i), n.start_seconds,
                                n.end_seconds, n.midi + n.detune_cents / 100.0, std::nullopt, 0.95});
  }
  return v;
}

const Voice& song_voice(std::uint16_t channels) {
  static std::map<std::uint16_t, Voice> voices;
  auto found = voices.find(channels);
  if (found == voices.end()) {
    synth::Phrase phrase = synth::song(SONG_SECONDS, 7);
    phrase.channels = channels;
    // A std::map keeps its elements in place when others are added, so references handed out
    // earlier stay valid.
    found = voices.emplace(channels, voice(phrase)).first;
  }
  return found->second;
}

synth::Phrase held_note(std::uint16_t channels, std::uint32_t rate) {
  synth::Phrase phrase;
  // No duration is set, so the recording ends 0.25 s after the note, at 2.65 s.
  phrase.notes = {{0.2, 2.4, 57.0}};
  phrase.sample_rate = rate;
  phrase.channels = channels;
  return phrase;
}

std::vector<tuning::Control> shift_curve(const Voice& voice, double shift, double from_seconds,
                                 double to_seconds) {
  const double duration = voice.asset.metadata.duration_seconds;
  // Rounding up and adding one puts the last point at or beyond the end of the recording.
  std::vector<tuning::Control> curve(std::size_t(std::ceil(duration / tuning::CONTROL_SECONDS)) + 1);
  const auto& frames = voice.analysis.frames;
  for (std::size_t i = 0; i < curve.size(); ++i) {
    const double t = double(i) * tuning::CONTROL_SECONDS;
    if (t < from_seconds || t >= to_seconds) continue;
    // A binary search for the first frame at or after t, which needs the frames sorted by time.
    auto nearest = std::partition_point(frames.begin(), frames.end(),
                                        [t](const PitchFrame& f) { return f.time_seconds < t; });
    // Steps back to the frame before when that is strictly closer or when t lies past the last
    // frame. With frames at 0.10 and 0.12, t = 0.105 takes 0.10. Without any frames nearest stays
    // at end and hz becomes 0, as it does for an unvoiced frame.
    if (nearest == frames.end() ||
        (nearest != frames.begin() && t - std::prev(nearest)->time_seconds < nearest->time_seconds - t))
      nearest = nearest == frames.begin() ? nearest : std::prev(nearest);
    const double hz = nearest != frames.end() ? nearest->frequency_hz.value_or(0.0) : 0.0;
    curve[i] = tuning::Control{shift, 1.0, hz};
  }
  return curve;
}

std::vector<double> channel(const std::vector<float>& interleaved, std::size_t channels,
                            std::size_t channel, std::size_t from, std::size_t to) {
  if (to == 0) to = interleaved.size() / channels;
  std::vector<double> out;
  // In stereo, frame 3 of channel 1 is element 3 × 2 + 1 = 7.
  for (std::size_t i = from; i < to; ++i) out.push_back(interleaved[i * channels + channel]);
  return out;
}

double detected_hz(const std::vector<double>& mono, std::uint32_t rate) {
  constexpr std::size_t WINDOW = 2048;
  pitch::Detector detector(WINDOW);
  std::vector<double> found;
  // Windows overlap by half and a tail shorter than one is dropped: 5000 samples give three
  // windows, fewer than 2048 give none and the answer is 0.
  for (std::size_t at = 0; at + WINDOW <= mono.size(); at += WINDOW / 2) {
    std::vector<double> window(mono.begin() + std::ptrdiff_t(at),
                               mono.begin() + std::ptrdiff_t(at + WINDOW));
    const double mean = std::accumulate(window.begin(), window.end(), 0.0) / double(WINDOW);
    // Removes any constant offset, so the detector sees only the oscillation.
    for (double& x : window) x -= mean;
    if (const auto d = detector.detect(window, rate)) found.push_back(d->hz);
  }
  if (found.empty()) return 0.0;
  std::sort(found.begin(), found.end());
  // With an even count this is the upper of the two middle values.
  return found[found.size() / 2];
}

}  // namespace pelmora::voice_fixture
