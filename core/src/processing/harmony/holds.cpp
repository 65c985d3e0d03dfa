/*
 * Keeps a note sounding at its pitch through a hold. Planning reads the recorded pitch plus the
 * automation's shift, so it must come before the shifts are bent; it finds the pitch to keep,
 * where the hold begins and a steady stretch to draw sound from. Those plans, counted in control
 * steps, then drive two separate changes: one bends the shift so that the recorded voice stays on
 * the pitch, the other overwrites audio samples with the steady stretch played to and fro, at the
 * loudness the audio had there.
 */
#include "processing/harmony/holds.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "processing/analysis.hpp"
#include "processing/time_stretch.hpp"
#include "processing/common/total_order.hpp"
#include "processing/tuning/points.hpp"
#include "records/cancel.hpp"

namespace pelmora::harmony {

namespace {

constexpr double STEADY_SEMITONES = 0.75;   // vibrato still counts as steady
constexpr double LEAVE_SEMITONES = 0.5;
constexpr double ATTACK_SECONDS = 0.03;     // keeps the steady stretch clear of the attack
constexpr double STEADY_MAX_SECONDS = 0.3;
constexpr double STEADY_REACH_SECONDS = 0.15;
constexpr double BODY_SECONDS = 0.25;
constexpr double MIN_BODY_SECONDS = 0.05;
constexpr double MIN_CONFIDENCE = 0.5;
constexpr double LEAD_IN_SECONDS = 0.02;
constexpr double PAD_SECONDS = 0.1;
constexpr double LOUDNESS_HOP_SECONDS = 0.005;
constexpr double LOUDNESS_HALF_SECONDS = 0.02;  // a 40 ms Hann window
constexpr double FADE_SECONDS = 0.01;
constexpr double MAX_GAIN = 2.0;                 // +6 dB
constexpr double SILENT_ENERGY = 1e-12;

std::size_t whole(double value) { return tuning::detail::to_index(std::trunc(value)); }

// Keeps hop and window above zero at very low sample rates, where a hop of 0 would never advance
// the loudness loop and a half window of 0 would divide by zero.
std::size_t at_least_one(std::size_t value) { return std::max<std::size_t>(value, 1); }

}  // namespace

std::size_t control_sample(std::size_t control, double sample_rate, std::size_t frames) {
  return std::min(tuning::detail::to_index(std::round(double(control) * tuning::CONTROL_SECONDS * sample_rate)),
                  frames);
}

// Looks up the analysis frame nearest in time to the control step, taking frames to lie one hop
// apart from time zero. Past the last frame, or where the pitch is uncertain, there is no answer.
std::optional<double> recorded_midi(std::span<const PitchFrame> frames, std::size_t control) {
  const std::size_t index =
      tuning::detail::to_index(std::round(double(control) * tuning::CONTROL_SECONDS / analysis::HOP_SECONDS));
  if (index >= frames.size()) return std::nullopt;
  const PitchFrame& frame = frames[index];
  if (!(frame.confidence >= MIN_CONFIDENCE) || !frame.frequency_hz || !(*frame.frequency_hz > 0.0)) {
    return std::nullopt;
  }
  return tuning::midi(*frame.frequency_hz);
}

// Tells whether the plan is marked kept and its steady stretch is long enough to draw from;
// sustain does not test either itself.
bool sustained(const HoldPlan& plan) {
  const auto needed = tuning::detail::to_index(std::round(SUSTAIN_SOURCE_SECONDS / tuning::CONTROL_SECONDS));
  return plan.kept && plan.steady.size() >= needed;
}

std::vector<HoldPlan> plan_holds(std::span<const tuning::Control> automation, std::span<const PitchFrame> frames,
                                 const std::vector<NoteOffset>& notes, const std::vector<Hold>& holds) {
  const std::size_t count = automation.size();
  // Negative times count as 0 and late ones stop at count, so ranges built from this stay inside
  // the automation.
  const auto at = [&](double t) {
    return std::min(tuning::detail::to_index(std::round(std::max(t, 0.0) / tuning::CONTROL_SECONDS)), count);
  };
  const auto voice = [&](std::size_t i) -> std::optional<double> {
    if (i >= count) return std::nullopt;
    const auto m = recorded_midi(frames, i);
    if (!m) return std::nullopt;
    return *m + automation[i].shift;
  };

  std::vector<HoldPlan> plans;
  for (const Hold& hold : holds) {
    if (hold.note >= notes.size()) continue;
    const NoteOffset& held = notes[hold.note];
    const double leaving = std::max(held.end - LEAVING_SECONDS, held.start);
    FrameRange body{at(held.start), at(held.end)};
    // The pitch comes from the last quarter second before the note starts leaving: with leaving at
    // 2.0 s and a start at 1.0 s, from 1.75 s to 2.0 s. If less than 0.05 s lies before leaving,
    // the whole note is used.
    if (leaving - held.start >= MIN_BODY_SECONDS) body = {at(std::max(leaving - BODY_SECONDS, held.start)), at(leaving)};

    std::vector<double> sung;
    for (std::size_t i = body.start; i < body.end; ++i) {
      if (const auto v = voice(i)) sung.push_back(*v);
    }
    // A note with no confident pitch gets no plan, so plans can be fewer than holds and do not
    // share their indexes.
    if (sung.empty()) continue;
    sort_total(sung);
    const double pitch = sung[sung.size() / 2];

    // If the voice drifts off the pitch before the hold is due, the hold starts a ramp's length
    // ahead of the drift, so that shift_holds can reach full weight by the time the voice leaves.
    std::size_t start = at(hold.start);
    for (std::size_t i = at(leaving); i < at(hold.start); ++i) {
      const auto v = voice(i);
      if (v && std::abs(*v - pitch) > LEAVE_SEMITONES) {
        start = i > RAMP_FRAMES ? i - RAMP_FRAMES : 0;
        break;
      }
    }
    const std::size_t end = at(hold.end);

    const auto steady = [&](std::size_t i) {
      const auto v = voice(i);
      return v && std::abs(*v - pitch) <= STEADY_SEMITONES;
    };
    const std::size_t lowest = at(held.start + ATTACK_SECONDS);
    // Searches backwards from the hold for the last steady step, then extends the stretch back
    // over steady steps for up to 0.3 s. An unvoiced step is not steady and ends it.
    std::size_t to = start;
    while (to > lowest && !steady(to - 1)) --to;
    std::size_t from = to;
    while (from > lowest && steady(from - 1) && to - from < at(STEADY_MAX_SECONDS)) --from;
    // A stretch that ends too long before the hold is emptied: a gap of 0.1 s is accepted, one of
    // 0.2 s is not.
    if (start - to > at(STEADY_REACH_SECONDS)) from = to;

    if (start < end) plans.push_back(HoldPlan{hold.kept, pitch, body, FrameRange{from, to}, start, end});
  }
  return plans;
}

void shift_holds(std::span<tuning::Control> automation, std::span<const PitchFrame> frames,
                 std::span<const HoldPlan> plans) {
  for (const HoldPlan& plan : plans) {
    const std::size_t end = std::min(plan.end, automation.size());
    if (plan.start >= end) continue;
    // Until the first voiced frame the hold keeps the shift the held note had.
    double flat = automation[plan.start > 0 ? plan.start - 1 : 0].shift;
    for (std::size_t i = plan.start; i < end; ++i) {
      // The shift that puts the recorded pitch on the held one: recorded at 60.3 with a held pitch
      // of 62 gives 1.7. Unvoiced steps reuse the last such shift.
      if (const auto m = recorded_midi(frames, i)) flat = plan.pitch - *m;
      // Rises from the first step and falls towards the last, so the shift bends in and out
      // without a step; a very short hold never reaches full weight.
      const double weight = std::min({double(i - plan.start + 1) / double(RAMP_FRAMES),
                                      double(end - i) / double(RAMP_FRAMES), 1.0});
      automation[i].shift += (flat - automation[i].shift) * weight;
    }
  }
}

// Changes output in place, from a lead-in before the steady stretch's end up to the end of the
// hold. It leaves output untouched if the stretch is no longer than the lead-in or the grains
// fail.
void sustain(std::span<float> output, std::size_t channels, std::uint32_t sample_rate, const HoldPlan& plan) {
  if (channels == 0) return;
  const double sr = sample_rate;
  const std::size_t frames = output.size() / channels;
  const std::size_t from = control_sample(plan.steady.start, sr, frames);
  const std::size_t to = control_sample(plan.steady.end, sr, frames);
  const std::size_t start = control_sample(plan.start, sr, frames);
  const std::size_t end = control_sample(plan.end, sr, frames);
  const std::size_t lead_in = whole(sr * LEAD_IN_SECONDS);
  if (from + lead_in >= to || to > start || start >= end) return;

  const std::size_t pad = whole(sr * PAD_SECONDS);
  const std::size_t lo = from > pad ? from - pad : 0;
  const std::size_t hi = std::min(end + pad, frames);
  const std::span<const float> voice = output.subspan(lo * channels, (hi - lo) * channels);
  // A copy, because output is overwritten below while the loudness and the crossfade still need
  // the original samples.
  const std::vector<float> source(voice.begin(), voice.end());
  std::vector<float> held = source;

  // To and fro over the steady stretch, backwards first, so the pitch never jumps at a turn.
  const auto w = [&](std::size_t frame) { return double(frame - lo); };
  // Points pair an output place with a source place. These two map the lead-in onto itself, so the
  // fade into the held sound begins where both signals follow the same timing.
  std::vector<time_stretch::MapPoint> map = {{w(to - lead_in), w(to - lead_in)}, {w(to), w(to)}};
  const std::size_t length = to - from;
  bool backwards = true;
  // With from 100, to 400 and end 900, output 400 to 700 plays the source back from 400 to 100,
  // then 700 to 900 plays it forwards from 100 to 300. The last pass is cut to fit.
  for (std::size_t out = to; out < end;) {
    const std::size_t step = std::min(length, end - out);
    const std::size_t point = backwards ? to - step : from + step;
    out += step;
    map.push_back({w(out), w(point)});
    backwards = !backwards;
  }
  const CancelFlag never{false};
  if (!time_stretch::follow_grains(source, held, channels, sample_rate, map, never).ok()) return;

  const std::size_t hop = at_least_one(whole(sr * LOUDNESS_HOP_SECONDS));
  const std::size_t half = at_least_one(whole(sr * LOUDNESS_HALF_SECONDS));
  // Here c is a frame of the whole output, while signal begins at lo. Channels are summed, so they
  // share one gain and keep their balance.
  const auto energy = [&](const std::vector<float>& signal, std::size_t c) {
    double sum = 0.0;
    const std::size_t first = std::max(c > half ? c - half : 0, lo);
    const std::size_t last = std::min(c + half, hi);
    for (std::size_t i = first; i < last; ++i) {
      const double weight =
          0.5 + 0.5 * std::cos(std::numbers::pi * (double(i) - double(c)) / double(half));
      double frame = 0.0;
      for (std::size_t ch = 0; ch < channels; ++ch) {
        const double s = signal[(i - lo) * channels + ch];
        frame += s * s;
      }
      sum += weight * frame;
    }
    return sum;
  };
  std::vector<double> raw;
  for (std::size_t c = start; c < end; c += hop) {
    const double own = energy(held, c);
    // The root turns an energy ratio into an amplitude gain: a ratio of 2.25 gives 1.5, and a
    // ratio of 9 would give 3 but is held to 2. Near silence gives 0 instead of dividing by almost
    // nothing.
    raw.push_back(own <= SILENT_ENERGY ? 0.0 : std::min(std::sqrt(energy(source, c) / own), MAX_GAIN));
  }
  // Smoothed over three steps: a gain following the ripple of the waveform's periods would
  // modulate the note into a rough, doubled sound.
  std::vector<double> gains(raw.size());
  for (std::size_t k = 0; k < raw.size(); ++k) {
    const std::size_t a = k > 0 ? k - 1 : 0;
    const std::size_t b = std::min(k + 1, raw.size() - 1);
    double sum = 0.0;
    for (std::size_t j = a; j <= b; ++j) sum += raw[j];
    gains[k] = sum / double(b - a + 1);
  }
  // Because start is below end, there is at least one gain and this cannot wrap.
  const std::size_t last = gains.size() - 1;
  const auto gain = [&](std::size_t i) {
    if (i < start) return 1.0;
    // Gains are joined by straight lines: with a hop of 240, frame start + 300 gives x = 1.25, a
    // quarter of the way from gains[1] to gains[2]. Past the last point the gain stays level.
    const double x = double(i - start) / double(hop);
    const std::size_t k = std::min(whole(x), last);
    const double next = gains[std::min(k + 1, last)];
    return gains[k] + (next - gains[k]) * std::min(x - double(k), 1.0);
  };

  const std::size_t fade = at_least_one(whole(sr * FADE_SECONDS));
  const std::size_t first = to - lead_in;
  for (std::size_t i = first; i < end; ++i) {
    // Zero at the first frame and close to zero at the last, so the held sound fades in from the
    // original and back out to it.
    const auto weight = float(std::min({double(i - first) / double(fade), double(end - i) / double(fade), 1.0}));
    const auto g = float(gain(i));
    for (std::size_t ch = 0; ch < channels; ++ch) {
      const std::size_t k = (i - lo) * channels + ch;
      const float v = source[k];
      output[i * channels + ch] = v + (held[k] * g - v) * weight;
    }
  }
}

}  // namespace pelmora::harmony
