/*
 * Scans the pitch frames for a jump of about 19 semitones, follows the high run until it drops
 * back, and divides its frequencies by three if the audio bears that out. Jump and return are
 * tested on pitch first, so the waveform is measured just for runs that pass. Apart from this,
 * vibrato settings are tightened for the take as a whole and for single notes.
 */
#include "processing/harmony/frames.hpp"

#include <cmath>
#include <optional>

#include "processing/octave.hpp"
#include "processing/common/total_order.hpp"
#include "processing/tuning/settings.hpp"

namespace pelmora::harmony {

namespace {

constexpr double CONFIDENT = 0.8;
constexpr double JUMP_TOLERANCE = 1.5;
constexpr double NEIGHBOUR_SECONDS = 0.045;
constexpr double EXCURSION_SECONDS = 0.18;
constexpr double EXCURSION_BAND = 2.0;
constexpr double RETURN_TOLERANCE = 1.5;
constexpr double OWN_FIT_ABOVE = 0.04;
constexpr double LOWER_RATIO = 0.6;
constexpr double LOWER_FIT_BELOW = 0.1;

std::optional<double> confident_midi(const PitchFrame& frame) {
  if (!(frame.confidence >= CONFIDENT) || !frame.frequency_hz || !(*frame.frequency_hz > 0.0)) return std::nullopt;
  return tuning::midi(*frame.frequency_hz);
}

// 0 where the waveform repeats exactly at the period of hz; no evidence reads 1.
double fit(std::span<const double> mono, double sr, double seconds, double hz) {
  return octave::mismatch(mono, sr, seconds, sr / hz).value_or(1.0);
}

// The upper of the two middle values when the count is even; values must not be empty.
double upper_median(std::vector<double> values) {
  sort_total(values);
  return values[values.size() / 2];
}

double finite_or(double value, double fallback) { return std::isnan(value) ? fallback : value; }

// Tightens but never loosens: a reduction of 0.3 becomes 0.65 while 0.9 stays, and a limit of 40
// cents becomes 25 while 10 stays. A missing or NaN limit becomes 25.
void steady(double& reduction, std::optional<double>& limit_cents) {
  reduction = std::max(finite_or(reduction, STEADY_REDUCTION), STEADY_REDUCTION);
  limit_cents = std::min(finite_or(limit_cents.value_or(STEADY_LIMIT_CENTS), STEADY_LIMIT_CENTS), STEADY_LIMIT_CENTS);
}

}  // namespace

std::vector<PitchFrame> harmony_frames(std::span<const PitchFrame> frames, std::span<const double> mono, double sr) {
  std::vector<PitchFrame> result(frames.begin(), frames.end());
  std::vector<std::optional<double>> midi;
  midi.reserve(frames.size());
  for (const PitchFrame& frame : frames) midi.push_back(confident_midi(frame));

  std::size_t i = 1;
  while (i + 1 < frames.size()) {
    if (!midi[i - 1] || !midi[i] || std::abs(*midi[i] - *midi[i - 1] - THIRD_HARMONIC_SEMITONES) > JUMP_TOLERANCE ||
        frames[i].time_seconds - frames[i - 1].time_seconds > NEIGHBOUR_SECONDS) {
      ++i;
      continue;
    }
    const double high = *midi[i - 1] + THIRD_HARMONIC_SEMITONES;
    // Frame i itself passes this loop's tests, as the jump tolerance is narrower than the band, so
    // the run holds at least one frame and the medians below have values.
    std::size_t end = i;
    while (end < frames.size() && frames[end].time_seconds - frames[i].time_seconds <= EXCURSION_SECONDS &&
           midi[end] && std::abs(*midi[end] - high) <= EXCURSION_BAND) {
      ++end;
    }
    // A run that outlasts the time limit stops on a frame that is still high, fails this return
    // test and is left alone.
    if (end >= frames.size() || !midi[end] || std::abs(*midi[end] - *midi[i - 1]) > RETURN_TOLERANCE) {
      ++i;
      continue;
    }
    std::vector<double> own;
    std::vector<double> lower;
    for (std::size_t k = i; k < end; ++k) {
      const double hz = *frames[k].frequency_hz;
      own.push_back(fit(mono, sr, frames[k].time_seconds, hz));
      lower.push_back(fit(mono, sr, frames[k].time_seconds, hz / 3.0));
    }
    const double a = upper_median(std::move(own));
    const double b = upper_median(std::move(lower));
    // With a at 0.12, b must be below 0.072; with a at 0.3, the fixed bound of 0.1 decides.
    if (a > OWN_FIT_ABOVE && b < LOWER_RATIO * a && b < LOWER_FIT_BELOW) {
      for (std::size_t k = i; k < end; ++k) result[k].frequency_hz = *frames[k].frequency_hz / 3.0;
    }
    i = end;
  }
  return result;
}

TuningSettings steady_settings(const TuningSettings& settings) {
  TuningSettings copy = settings;
  if (!copy.vibrato) copy.vibrato = VibratoControl{};
  steady(copy.vibrato->reduction, copy.vibrato->limit_cents);
  for (NoteVibrato& entry : copy.note_vibrato) steady(entry.reduction, entry.limit_cents);
  return copy;
}

}  // namespace pelmora::harmony
