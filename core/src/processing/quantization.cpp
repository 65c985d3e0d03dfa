/*
 * Measures loudness in hops of about 10 ms, groups loud hops into phrases, looks for a quiet
 * splice point in the pauses around them, and then writes a phrase back displaced by a whole
 * number of frames between its two splice points. Phrases and splice points are settled before the
 * first sample is written, and the writing reads from a copy of output, so one phrase's move
 * cannot disturb the next. The resulting moves leave out the crossfades, which lets translate
 * replay them on a rendered range. automatic_moves runs the same code on a scratch buffer and
 * keeps just the list.
 */
#include "processing/quantization.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

namespace pelmora::quantization {
namespace {

// An RMS level: a recording whose loudest hop is below it yields no moves, and the phrase
// threshold does not sink under it.
constexpr double SILENCE_LEVEL = 0.000001;
// Cancellation is polled at frame numbers divisible by this, about every 0.34 s of audio at 48
// kHz.
constexpr std::size_t MOVE_POLL_FRAMES = 16384;

struct Phrase {
  std::size_t start = 0;  // frames [start, end) of singing
  std::size_t end = 0;
};

// Truncates: 0.001 s at 44100 Hz is 44 frames, not 44.1.
std::size_t frames_of(double seconds, std::uint32_t sr) {
  return static_cast<std::size_t>(seconds * static_cast<double>(sr));
}

double rms(double squares, std::size_t count) {
  return count == 0 ? 0.0 : std::sqrt(squares / static_cast<double>(count));
}

bool within(double value, double low, double high) {
  return std::isfinite(value) && value >= low && value <= high;
}

// A phrase runs from its first to its last loud hop, and shorter dips stay inside it. The pause is
// measured from the last loud hop: with hops of 480 frames and a pause of 8640, the 18th quiet hop
// in a row closes the phrase.
std::vector<Phrase> phrases_of(std::span<const double> levels, std::size_t hop, std::size_t frames,
                               double threshold, std::size_t pause, std::size_t shortest) {
  std::vector<Phrase> phrases;
  std::optional<std::pair<std::size_t, std::size_t>> open;  // first and last loud hop
  // Length is judged in whole hops before the end is clipped to the recording, so a partial last
  // hop counts in full.
  const auto keep = [&](std::size_t first, std::size_t last) {
    if ((last - first + 1) * hop >= shortest) {
      phrases.push_back({first * hop, std::min((last + 1) * hop, frames)});
    }
  };
  for (std::size_t i = 0; i < levels.size(); ++i) {
    if (levels[i] >= threshold) {
      if (!open) open = std::pair{i, i};
      open->second = i;
    } else if (open && (i - open->second) * hop >= pause) {
      keep(open->first, open->second);
      open.reset();
    }
  }
  // Singing that lasts to the end of the recording has no closing pause and is kept here.
  if (open) keep(open->first, open->second);
  return phrases;
}

// The quiet point of a pause nearest its middle, at least one quiet radius inside it.
std::optional<std::size_t> boundary_in(std::size_t gap_start, std::size_t gap_end,
                                       std::span<const double> splice, std::size_t hop,
                                       std::size_t radius, double quiet) {
  // Rounding up here and down on the next line keeps a candidate a full radius away from both
  // phrases. A pause shorter than two radii gives first > last, so the loop does not run and the
  // result is empty.
  const std::size_t first = (gap_start + radius + hop - 1) / hop;
  const std::size_t last = (gap_end > radius ? gap_end - radius : 0) / hop;
  const std::size_t reach = radius / hop;
  const std::size_t middle = (gap_start + gap_end) / 2;
  std::optional<std::size_t> best;
  for (std::size_t i = first; i <= last; ++i) {
    // The hops from i - reach up to i + reach - 1 must be quiet; a hop beyond the measured ones
    // counts as not quiet.
    bool silent = i >= reach;
    for (std::size_t k = silent ? i - reach : 0; silent && k < i + reach; ++k) {
      silent = k < splice.size() && splice[k] <= quiet;
    }
    if (!silent) continue;
    const std::size_t at = i * hop;
    const auto distance = [&](std::size_t f) { return f > middle ? f - middle : middle - f; };
    // The strict comparison keeps the earlier of two points equally far from the middle.
    if (!best || distance(at) < distance(*best)) best = at;
  }
  return best;
}

}  // namespace

AppResult<void> validate(const QuantizationSettings& settings) {
  // The bounds also protect the arithmetic in apply: the divisors of the grid spacing cannot be
  // zero, and NaN fails the range test.
  if (!within(settings.bpm, 40.0, 240.0) || !within(settings.phase_seconds, -30.0, 30.0) ||
      !within(settings.strength, 0.0, 1.0) ||
      (settings.subdivision != 1 && settings.subdivision != 2 && settings.subdivision != 4)) {
    return AppError::make(ErrorCode::InvalidInput, "tune_audio", TEMPO_MESSAGE);
  }
  return {};
}

// Settings are validated before the early return, so bad values fail even when disabled. A cancel
// during the final loop returns an error with output partly moved.
AppResult<std::vector<TimingMove>> apply(std::span<const float> source, std::span<float> output,
                                         std::size_t channels, std::uint32_t sample_rate,
                                         const QuantizationSettings& settings,
                                         const CancelFlag& cancelled) {
  PELMORA_TRY_VOID(validate(settings));
  std::vector<TimingMove> moves;
  if (!settings.enabled || settings.strength == 0.0 || channels == 0 || sample_rate == 0) return moves;

  const double sr = sample_rate;
  const std::size_t frames = std::min(source.size(), output.size()) / channels;
  // At least one frame, since a hop of zero would keep the measuring loop from advancing.
  const std::size_t hop = std::max<std::size_t>(sample_rate / 100, 1);

  // levels averages the source over its channels and finds phrases. splice holds the loudest
  // single channel of source or output, so sound in one channel is not averaged away where a cut
  // is planned.
  std::vector<double> levels;
  std::vector<double> splice;
  std::vector<double> source_squares(channels);
  std::vector<double> output_squares(channels);
  for (std::size_t s = 0; s < frames; s += hop) {
    PELMORA_TRY_VOID(check_cancel(cancelled));
    const std::size_t e = std::min(s + hop, frames);
    std::fill(source_squares.begin(), source_squares.end(), 0.0);
    std::fill(output_squares.begin(), output_squares.end(), 0.0);
    for (std::size_t f = s; f < e; ++f) {
      for (std::size_t c = 0; c < channels; ++c) {
        const double a = source[f * channels + c];
        const double b = output[f * channels + c];
        source_squares[c] += a * a;
        output_squares[c] += b * b;
      }
    }
    double all = 0.0;
    double loudest_channel = 0.0;
    for (std::size_t c = 0; c < channels; ++c) {
      all += source_squares[c];
      loudest_channel = std::max({loudest_channel, rms(source_squares[c], e - s), rms(output_squares[c], e - s)});
    }
    levels.push_back(rms(all, (e - s) * channels));
    splice.push_back(loudest_channel);
  }
  const double loudest = levels.empty() ? 0.0 : *std::max_element(levels.begin(), levels.end());
  if (loudest < SILENCE_LEVEL) return moves;

  // With a loudest hop of 0.2, singing starts at 0.009 while a splice point must stay at or below
  // 0.002.
  const double threshold = std::max(0.045 * loudest, SILENCE_LEVEL);
  const double quiet = 0.01 * loudest;
  const std::size_t guard = frames_of(0.03, sample_rate);
  const std::size_t fade = frames_of(0.02, sample_rate);
  const std::size_t smallest = frames_of(0.001, sample_rate);
  // The furthest a splice can reach is the largest shift plus the fade. At 48 kHz and full
  // strength that is 3840 + 960 = 4800 frames; rounding up to hops and adding one gives a radius
  // of 5280.
  const std::size_t reach = static_cast<std::size_t>(std::ceil(MAX_MOVE_SECONDS * settings.strength * sr)) + fade;
  const std::size_t radius = ((reach + hop - 1) / hop + 1) * hop;

  const std::vector<Phrase> phrases =
      phrases_of(levels, hop, frames, threshold, frames_of(0.18, sample_rate), frames_of(0.15, sample_rate));
  // Source and destination of a shift overlap, so reading output itself would pick up samples
  // already moved.
  const std::vector<float> copy(output.begin(), output.begin() + static_cast<std::ptrdiff_t>(frames * channels));

  // Holds one entry more than phrases: entry k lies before phrase k and entry k + 1 after it.
  // Neighbours share an entry, so their written spans meet without overlapping.
  std::vector<std::optional<std::size_t>> boundaries;
  for (std::size_t k = 0; k <= phrases.size() && !phrases.empty(); ++k) {
    PELMORA_TRY_VOID(check_cancel(cancelled));
    const std::size_t gap_start = k == 0 ? 0 : phrases[k - 1].end;
    const std::size_t gap_end = k == phrases.size() ? frames : phrases[k].start;
    boundaries.push_back(boundary_in(gap_start, gap_end, splice, hop, radius, quiet));
  }

  const double spacing = 60.0 / settings.bpm / settings.subdivision;
  const double fade_frames = static_cast<double>(std::max<std::size_t>(fade, 1));
  for (std::size_t k = 0; k < phrases.size(); ++k) {
    PELMORA_TRY_VOID(check_cancel(cancelled));
    // A phrase without a splice point on both sides stays where it is.
    if (!boundaries[k] || !boundaries[k + 1]) continue;
    const auto left = static_cast<std::int64_t>(*boundaries[k]);
    const auto right = static_cast<std::int64_t>(*boundaries[k + 1]);
    const auto start = static_cast<std::int64_t>(phrases[k].start);
    const auto end = static_cast<std::int64_t>(phrases[k].end);
    const auto margin = static_cast<std::int64_t>(guard + fade);

    // With phase 0 and a spacing of 0.25 s, a start at 1.07 s aims for 1.0 s. At strength 0.5 and
    // 48 kHz the desired shift is -0.035 s, or -1680 frames.
    const double time = static_cast<double>(start) / sr;
    const double target =
        settings.phase_seconds + std::round((time - settings.phase_seconds) / spacing) * spacing;
    const auto desired = static_cast<std::int64_t>(
        std::round(std::clamp(target - time, -MAX_MOVE_SECONDS, MAX_MOVE_SECONDS) * settings.strength * sr));
    // The room on either side leaves guard plus fade between the shifted phrase and its splice, so
    // singing does not enter a crossfade. The floor of 0 keeps the clamp's bounds in order.
    const std::int64_t earlier = std::max<std::int64_t>(start - (left + margin), 0);
    const std::int64_t later = std::max<std::int64_t>(right - (end + margin), 0);
    const std::int64_t shift = std::clamp(desired, -earlier, later);
    if (static_cast<std::size_t>(shift < 0 ? -shift : shift) < smallest) continue;

    for (std::int64_t f = left; f < right; ++f) {
      if (f % static_cast<std::int64_t>(MOVE_POLL_FRAMES) == 0) PELMORA_TRY_VOID(check_cancel(cancelled));
      // The weight is 0 at both ends of the span, where output keeps its own samples, and reaches
      // 1 once the distance equals the fade.
      const std::int64_t distance = std::min(f - left, right - 1 - f);
      const double d = static_cast<double>(distance);
      const auto weight = static_cast<float>(
          d < static_cast<double>(fade) ? 0.5 - 0.5 * std::cos(std::numbers::pi * d / fade_frames) : 1.0);
      // A positive shift delays the phrase, so a frame takes the sample that lay shift frames
      // earlier.
      const std::int64_t from = f - shift;
      const bool inside = from >= 0 && from < static_cast<std::int64_t>(frames);
      for (std::size_t c = 0; c < channels; ++c) {
        const float here = copy[static_cast<std::size_t>(f) * channels + c];
        const float moved = inside ? copy[static_cast<std::size_t>(from) * channels + c] : 0.0f;
        output[static_cast<std::size_t>(f) * channels + c] = here * (1.0f - weight) + moved * weight;
      }
    }
    const auto seconds = [&](std::int64_t f) { return static_cast<double>(f) / sr; };
    // The span is given in source time and without its fades; adding the shift back gives the
    // output frames that carry moved audio alone.
    moves.push_back(TimingMove{seconds(left + static_cast<std::int64_t>(fade) - shift),
                               seconds(right - static_cast<std::int64_t>(fade) - shift), time,
                               time + static_cast<double>(shift) / sr});
  }
  return moves;
}

AppResult<std::vector<TimingMove>> automatic_moves(const AudioAsset& recording,
                                                   const TuningSettings& settings) {
  const auto& q = settings.quantization;
  if (!q || !q->enabled || !(q->strength > 0.0)) return std::vector<TimingMove>{};
  // The scratch copy equals the recording, so the quiet test depends on the recording alone; the
  // moved samples are discarded.
  std::vector<float> scratch = recording.samples;
  const CancelFlag never{false};
  return apply(recording.samples, scratch, recording.metadata.channels, recording.metadata.sample_rate_hz,
               *q, never);
}

void translate(std::vector<float>& buffer, std::size_t channels, double rate, std::size_t range_start,
               std::span<const TimingMove> moves) {
  if (moves.empty()) return;
  const std::vector<float> copy = buffer;
  const std::size_t frames = buffer.size() / channels;
  for (std::size_t s = 0; s < frames; ++s) {
    // Moves are in recording time, so the range's offset is added before comparing.
    const double t = double(range_start + s) / rate;
    for (const TimingMove& move : moves) {
      const double d = move.target_seconds - move.source_seconds;
      if (!(move.source_start_seconds + d <= t && t < move.source_end_seconds + d)) continue;
      // Rounding recovers the whole-frame shift apply used: -0.035 s at 48 kHz makes frame s read
      // s + 1680.
      const double from = double(s) - std::round(d * rate);
      if (from >= 0.0 && from < double(frames)) {
        const std::size_t f = std::size_t(from);
        std::copy_n(copy.begin() + std::ptrdiff_t(f * channels), channels,
                    buffer.begin() + std::ptrdiff_t(s * channels));
      }
      break;
    }
  }
}

}  // namespace pelmora::quantization
