/*
 * Retimes interleaved audio along a map of points that pair output frames with source frames.
 * render places grain centres over the output, picks a source position for each and crossfades
 * between neighbours; follow_grains is the same without onsets. refine_voice is a second pass over
 * output that has already been filled for the same map: where the speed changes and the voice has
 * a steady pitch, it rebuilds the sound period by period and blends that in. The map's points must
 * be in ascending output order, because lookups use a binary search.
 */
#include "processing/time_stretch.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "processing/voice_shift.hpp"

namespace pelmora::time_stretch {
namespace {

// Grains handled between two cancellation checks.
constexpr std::size_t GRAIN_POLL = 64;

std::int64_t frames_for(double seconds, std::uint32_t rate) {
  return static_cast<std::int64_t>(std::round(seconds * rate));
}

// Rounds halves away from zero; anything not a number lands on frame 0 rather than in an
// undefined integer conversion.
std::int64_t whole(double frame) {
  // The limit lies just under 2^53, up to which a double holds whole numbers exactly. Infinite and
  // larger values fail the comparison as NaN does.
  const double r = std::round(frame);
  if (!(std::abs(r) < 9.0e15)) return 0;
  return static_cast<std::int64_t>(r);
}

// Frames outside the buffer read as silence, so callers may pass positions beyond either end.
float read(std::span<const float> source, std::size_t channels, std::int64_t frame, std::size_t channel) {
  const auto frames = static_cast<std::int64_t>(source.size() / channels);
  if (frame < 0 || frame >= frames) return 0.0f;
  return source[static_cast<std::size_t>(frame) * channels + channel];
}

// A span of output frames where the map runs at unit speed; offset is source minus output.
struct Stretch {
  double start = 0.0;
  double end = 0.0;
  double offset = 0.0;
};

// Points with output 0, 100, 200 and source 50, 150, 250 give one stretch from 0 to 200 with
// offset 50, because touching pieces of equal offset are merged.
std::vector<Stretch> rigid_stretches(std::span<const MapPoint> map, double hop) {
  std::vector<Stretch> stretches;
  for (std::size_t k = 0; k + 1 < map.size(); ++k) {
    const double out = map[k + 1].out - map[k].out;
    const double src = map[k + 1].src - map[k].src;
    if (!(out > 1e-9) || !(std::abs(src - out) < 1e-6)) continue;
    const double offset = map[k].src - map[k].out;
    if (!stretches.empty() && std::abs(stretches.back().end - map[k].out) < 1e-6 &&
        std::abs(stretches.back().offset - offset) < 1e-6) {
      stretches.back().end = map[k + 1].out;
    } else {
      stretches.push_back({map[k].out, map[k + 1].out, offset});
    }
  }
  // Done after merging, so short pieces that together fill a hop survive.
  std::erase_if(stretches, [&](const Stretch& s) { return s.end - s.start < hop; });
  return stretches;
}

}  // namespace

// Linear between points; beyond the ends it continues at unit speed from the nearest point, and an
// empty map is the identity. With points 0 to 0 and 100 to 200, output 25 reads source 50.
double map_at(std::span<const MapPoint> map, double t) {
  if (map.empty()) return t;
  // Finds the first point strictly after t, so the two points used below have different output
  // frames and the division cannot be by zero.
  const auto after = std::upper_bound(map.begin(), map.end(), t,
                                      [](double value, const MapPoint& p) { return value < p.out; });
  const auto i = static_cast<std::size_t>(after - map.begin());
  if (i == 0) return t + (map.front().src - map.front().out);
  if (i == map.size()) return t + (map.back().src - map.back().out);
  const MapPoint& a = map[i - 1];
  const MapPoint& b = map[i];
  return a.src + (b.src - a.src) * (t - a.out) / (b.out - a.out);
}

// Normalised correlation of two windows over all channels, from -1 to 1. Window b is the
// reference: when it is practically silent, or len is not positive, there is no answer. A silent
// window a merely scores 0.
std::optional<double> similarity(std::span<const float> source, std::size_t channels, std::int64_t a,
                                 std::int64_t b, std::int64_t len, std::int64_t stride) {
  double xy = 0.0;
  double xx = 0.0;
  double yy = 0.0;
  std::size_t count = 0;
  for (std::int64_t j = 0; j < len; j += stride) {
    for (std::size_t c = 0; c < channels; ++c) {
      const double x = read(source, channels, a + j, c);
      const double y = read(source, channels, b + j, c);
      xy += x * y;
      xx += x * x;
      yy += y * y;
      ++count;
    }
  }
  if (count == 0 || !(yy / static_cast<double>(count) > 1e-10)) return std::nullopt;
  return xy / std::max(std::sqrt(xx * yy), 1e-30);
}

// Looks within the tolerance around mapped for the source position that blends best with what
// plays before it. natural is where the previous grain would arrive if it simply played on, so the
// windows ending at p and at natural are the two signals the crossfade will mix.
std::int64_t align(std::span<const float> source, std::size_t channels, std::uint32_t sample_rate,
                   std::int64_t mapped, std::int64_t natural, std::int64_t span, std::optional<Lead> lead) {
  const std::int64_t tolerance = frames_for(ALIGN_SECONDS, sample_rate);
  // At 48 kHz the coarse pass tries one position in 6 and compares one frame in 6; the fine pass
  // then tries single frames around the winner.
  const std::int64_t step = std::max<std::int64_t>(sample_rate / 8000, 1);
  const auto score = [&](std::int64_t p, std::int64_t stride) -> std::optional<double> {
    std::optional<double> total;
    if (const auto back = similarity(source, channels, p - span, natural - span, span, stride)) total = *back;
    if (lead) {
      // With a pinned grain next, the following crossfade mixes the audio after p with the audio
      // leading up to that grain's position, so that match is added to the score.
      if (const auto ahead = similarity(source, channels, p, lead->next - lead->width, lead->width, stride)) {
        total = total.value_or(0.0) + *ahead;
      }
    }
    return total;
  };
  const auto best_of = [&](std::int64_t from, std::int64_t to, std::int64_t stride) -> std::optional<std::int64_t> {
    std::optional<std::int64_t> best;
    double best_score = 0.0;
    for (std::int64_t p = from; p <= to; p += stride) {
      const auto s = score(p, stride);
      // The first scored candidate is taken even when negative; after that a tie keeps the earlier
      // position.
      if (s && (!best || *s > best_score)) {
        best = p;
        best_score = *s;
      }
    }
    return best;
  };
  const auto coarse = best_of(mapped - tolerance, mapped + tolerance, step);
  // No reference window held any sound, so similarity cannot guide the choice and the map decides.
  if (!coarse) return mapped;
  // Keeps the fine search within the same tolerance as the coarse one.
  const std::int64_t from = std::max(*coarse - step, mapped - tolerance);
  const std::int64_t to = std::min(*coarse + step, mapped + tolerance);
  const auto fine = best_of(from, to, 1);
  return fine.value_or(*coarse);
}

AppResult<void> render(std::span<const float> source, std::span<float> output, std::size_t channels,
                       std::uint32_t sample_rate, std::span<const MapPoint> map,
                       std::span<const double> onsets, const CancelFlag& cancelled) {
  // Reports success and leaves output untouched.
  if (map.empty() || channels == 0 || sample_rate == 0) return {};
  const std::int64_t hop = std::max<std::int64_t>(frames_for(GRAIN_SECONDS, sample_rate), 2);
  const std::int64_t tolerance = frames_for(ALIGN_SECONDS, sample_rate);
  const std::vector<Stretch> rigid = rigid_stretches(map, static_cast<double>(hop));

  const std::int64_t start = whole(map.front().out);
  const std::int64_t end = whole(map.back().out);
  if (end - start < 2) return {};

  // Pins are output frames where the map is followed exactly instead of by similarity.
  std::vector<std::int64_t> pins;
  const auto offer = [&](std::int64_t candidate) {
    if (candidate < start || candidate > end) return;
    for (const std::int64_t pin : pins) {
      // The first offer wins: with a hop of 960, a pin at 4800 turns away 5200 but admits 5280.
      // The order of the offers below is therefore a priority: the map's ends, then the edges of
      // rigid stretches, then onsets.
      if (std::abs(static_cast<double>(candidate - pin)) < static_cast<double>(hop) / 2.0) return;
    }
    pins.push_back(candidate);
  };
  offer(start);
  offer(end);
  for (const Stretch& s : rigid) {
    offer(whole(s.start));
    offer(whole(s.end));
  }
  for (const double onset : onsets) offer(whole(onset));
  // Pins were collected by priority; the spacing below needs them in time order.
  std::sort(pins.begin(), pins.end());

  const auto in_rigid = [&](std::int64_t centre) {
    const auto c = static_cast<double>(centre);
    return std::any_of(rigid.begin(), rigid.end(), [&](const Stretch& s) { return c >= s.start && c <= s.end; });
  };
  std::vector<std::int64_t> centres;
  std::vector<bool> pinned;
  for (std::size_t k = 0; k + 1 < pins.size(); ++k) {
    const double w0 = static_cast<double>(pins[k]);
    const double w1 = static_cast<double>(pins[k + 1]);
    // Rounding up keeps centres no more than about a hop apart: 2500 frames with a hop of 960
    // become 3 steps of 833.3. At least two steps leave a centre between pins that can be aligned.
    const auto count = std::max<std::int64_t>(static_cast<std::int64_t>(std::ceil((w1 - w0) / static_cast<double>(hop))), 2);
    for (std::int64_t i = 0; i < count; ++i) {
      const std::int64_t centre = whole(w0 + (w1 - w0) * static_cast<double>(i) / static_cast<double>(count));
      centres.push_back(centre);
      // Centres inside a rigid stretch are pinned too, so neighbours there normally get equal
      // offsets and are copied without a crossfade.
      pinned.push_back(i == 0 || in_rigid(centre));
    }
  }
  // The loop leaves out the right-hand pin of a segment because the next one begins with it; the
  // last has no successor and is added here.
  centres.push_back(end);
  pinned.push_back(true);

  std::vector<std::int64_t> positions(centres.size());
  for (std::size_t k = 0; k < centres.size(); ++k) {
    if (k % GRAIN_POLL == 0) PELMORA_TRY_VOID(check_cancel(cancelled));
    const std::int64_t mapped = whole(map_at(map, static_cast<double>(centres[k])));
    if (pinned[k] || k == 0) {
      positions[k] = mapped;
      continue;
    }
    const std::int64_t span = centres[k] - centres[k - 1];
    // Continuing from here means keeping the previous grain's offset.
    const std::int64_t natural = positions[k - 1] + span;
    std::optional<Lead> lead;
    // A pinned grain's position depends on the map alone, so it can be known before its turn
    // comes.
    if (k + 1 < centres.size() && pinned[k + 1]) {
      lead = Lead{whole(map_at(map, static_cast<double>(centres[k + 1]))), centres[k + 1] - centres[k]};
    }
    // Playing on costs no splice, so it is preferred while the drift from the map stays within
    // tolerance. Once it grows larger, or a pin follows, the search takes over.
    if (!lead && std::abs(natural - mapped) <= tolerance) {
      positions[k] = natural;
    } else {
      positions[k] = align(source, channels, sample_rate, mapped, natural, span, lead);
    }
  }

  const auto out_frames = static_cast<std::int64_t>(output.size() / channels);
  for (std::size_t k = 0; k + 1 < centres.size(); ++k) {
    if (k % GRAIN_POLL == 0) PELMORA_TRY_VOID(check_cancel(cancelled));
    const std::int64_t c0 = centres[k];
    const std::int64_t c1 = centres[k + 1];
    // A grain is a constant offset from output to source frames; the gap between two centres fades
    // from one offset to the other.
    const std::int64_t o0 = positions[k] - c0;
    const std::int64_t o1 = positions[k + 1] - c1;
    // The map may begin before frame 0 or end beyond the buffer; those frames are skipped.
    for (std::int64_t i = std::max<std::int64_t>(c0, 0); i < std::min(c1, out_frames); ++i) {
      const auto at = static_cast<std::size_t>(i) * channels;
      if (o0 == o1) {
        for (std::size_t c = 0; c < channels; ++c) output[at + c] = read(source, channels, i + o0, c);
        continue;
      }
      const double u = static_cast<double>(i - c0) / static_cast<double>(c1 - c0);
      // The weight is 0 at c0 and would reach 1 at c1, where the next gap starts with the same
      // offset at full weight, so the sound is continuous there.
      const auto w = static_cast<float>(0.5 - 0.5 * std::cos(std::numbers::pi * u));
      for (std::size_t c = 0; c < channels; ++c) {
        output[at + c] = read(source, channels, i + o0, c) * (1.0f - w) + read(source, channels, i + o1, c) * w;
      }
    }
  }
  return {};
}

AppResult<void> follow_grains(std::span<const float> source, std::span<float> output, std::size_t channels,
                              std::uint32_t sample_rate, std::span<const MapPoint> map,
                              const CancelFlag& cancelled) {
  return render(source, output, channels, sample_rate, map, {}, cancelled);
}

namespace {

constexpr double VOICED_CLARITY = 0.9;
constexpr double BRIDGE_CLARITY = 0.8;
// Slightly above 20 ms so that four hops of 5 ms pass despite rounding; five do not.
constexpr double BRIDGE_SECONDS = 0.020001;
constexpr std::size_t MARK_POLL = 128;

// A span in output frames.
struct Interval {
  double start = 0.0;
  double end = 0.0;
};

// Collects the parts of the map whose speed differs from 1 by more than 0.1 %: 1000 output frames
// for 1000.5 source frames count as unchanged.
std::vector<Interval> changed_intervals(std::span<const MapPoint> map, double rate) {
  std::vector<Interval> intervals;
  for (std::size_t k = 0; k + 1 < map.size(); ++k) {
    const double out = map[k + 1].out - map[k].out;
    const double src = map[k + 1].src - map[k].src;
    if (!(out > 1.0) || !(std::abs(src / out - 1.0) > 0.001)) continue;
    // Changed parts less than 10 ms apart become one interval, including the unchanged piece
    // between them.
    if (!intervals.empty() && map[k].out - intervals.back().end < 0.01 * rate) {
      intervals.back().end = map[k + 1].out;
    } else {
      intervals.push_back({map[k].out, map[k + 1].out});
    }
  }
  return intervals;
}

// One channel at a fractional frame, linear between neighbours, 0 beyond the buffer.
double sample(std::span<const float> source, std::size_t channels, double t, std::size_t channel) {
  const double base = std::floor(t);
  const auto i = static_cast<std::int64_t>(base);
  const double frac = t - base;
  return read(source, channels, i, channel) * (1.0 - frac) + read(source, channels, i + 1, channel) * frac;
}

// Frequencies along the mono range: bridged per-hop pitch, interpolated between two hops that
// lie within 0.2 octave of each other, never across an uncertain octave change.
struct PitchTrack {
  std::vector<std::optional<double>> hops;
  double hop = 1.0;

  // position counts frames from the start of the analysed range. With 200 and 210 Hz on hops of
  // 240 frames, position 60 gives 202.5 Hz. Both neighbouring hops need a pitch, so there is no
  // answer from the last hop on.
  std::optional<double> at(double position) const {
    const double x = position / hop;
    // Also turns away NaN before the conversion to an index.
    if (!(x >= 0.0)) return std::nullopt;
    const auto i = static_cast<std::size_t>(std::floor(x));
    if (i + 1 >= hops.size() || !hops[i] || !hops[i + 1]) return std::nullopt;
    const double a = *hops[i];
    const double b = *hops[i + 1];
    if (std::abs(std::log2(a / b)) > 0.2) return std::nullopt;
    return a + (b - a) * (x - static_cast<double>(i));
  }
};

// Falls back on the period of 220 Hz where the track has no pitch, so callers get a usable length
// anyway.
double island_period(const PitchTrack& track, double position, double rate) {
  const auto hz = track.at(position);
  return rate / (hz ? *hz : 220.0);
}

}  // namespace

// Clear detections are kept first, then short unclear runs between two clear hops are examined. A
// run is filled completely or not at all: one hop that is missing, too unclear or off the expected
// glide leaves the whole run empty.
std::vector<std::optional<double>> continuous_voiced_pitch(std::span<const std::optional<pitch::Detection>> track,
                                                           double hop_seconds) {
  const std::size_t n = track.size();
  std::vector<std::optional<double>> pitch(n);
  const auto voiced = [&](std::size_t i) { return track[i] && track[i]->clarity >= VOICED_CLARITY; };
  for (std::size_t i = 0; i < n; ++i) {
    if (voiced(i)) pitch[i] = track[i]->hz;
  }
  std::size_t i = 0;
  while (i < n) {
    if (voiced(i)) {
      ++i;
      continue;
    }
    const std::size_t run_start = i;
    while (i < n && !voiced(i)) ++i;
    const std::size_t run_end = i;  // first voiced hop after the run, or n
    // A run at either end of the track lacks a clear neighbour to compare against.
    if (run_start == 0 || run_end == n) continue;
    const std::size_t count = run_end - run_start;
    if (static_cast<double>(count) * hop_seconds > BRIDGE_SECONDS) continue;
    const double left = track[run_start - 1]->hz;
    const double right = track[run_end]->hz;
    if (std::abs(std::log2(right / left)) > 0.25) continue;
    const double steps = static_cast<double>(count + 1);
    bool near_glide = true;
    for (std::size_t k = 1; k <= count && near_glide; ++k) {
      const auto& d = track[run_start + k - 1];
      // The glide is even in pitch rather than in Hz: one hop between 200 and 220 Hz is expected
      // near 209.8 Hz.
      const double expected = left * std::pow(right / left, static_cast<double>(k) / steps);
      near_glide = d && d->clarity >= BRIDGE_CLARITY && std::abs(std::log2(d->hz / expected)) <= 0.08;
    }
    if (!near_glide) continue;
    // Uses the pitch measured at the hop; the glide served just as a check.
    for (std::size_t k = run_start; k < run_end; ++k) pitch[k] = track[k]->hz;
  }
  return pitch;
}

// Works in stages: track the pitch of the source, mark its periods, overlap-add those periods
// along the output, then match their level and fade them into output. Where a stage finds too
// little to work with, the existing output stays.
AppResult<void> refine_voice(std::span<const float> source, std::span<float> output, std::size_t channels,
                             std::uint32_t sample_rate, std::span<const MapPoint> map,
                             const CancelFlag& cancelled) {
  if (map.empty() || channels == 0 || sample_rate == 0) return {};
  const double rate = sample_rate;
  const std::vector<Interval> intervals = changed_intervals(map, rate);
  if (intervals.empty()) return {};

  const auto frames = static_cast<std::int64_t>(source.size() / channels);
  const auto out_frames = static_cast<std::int64_t>(output.size() / channels);
  // Takes 50 ms of source beyond the mapped span on both sides, limited to the buffer, so pitch
  // and marks have context at the edges.
  const std::int64_t lo = std::max<std::int64_t>(static_cast<std::int64_t>(map.front().src - 0.05 * rate), 0);
  const std::int64_t hi = std::min(static_cast<std::int64_t>(map.back().src + 0.05 * rate), frames);
  if (hi <= lo) return {};
  const auto length = static_cast<std::size_t>(hi - lo);

  std::size_t detection_channel = 0;
  double loudest = -1.0;
  for (std::size_t c = 0; c < channels; ++c) {
    double sum = 0.0;
    // One frame in 8 is enough to compare channel levels; on a tie the later channel is chosen.
    for (std::int64_t f = lo; f < hi; f += 8) sum += std::pow(read(source, channels, f, c), 2.0);
    if (sum >= loudest) {
      loudest = sum;
      detection_channel = c;
    }
  }
  std::vector<double> mono(length);
  // Running sum of the squared samples over all channels; the difference of two entries gives the
  // energy of any stretch without adding it up again.
  std::vector<double> energy(length + 1, 0.0);
  for (std::size_t k = 0; k < length; ++k) {
    const auto f = lo + static_cast<std::int64_t>(k);
    mono[k] = read(source, channels, f, detection_channel);
    double e = 0.0;
    for (std::size_t c = 0; c < channels; ++c) e += std::pow(static_cast<double>(read(source, channels, f, c)), 2.0);
    energy[k + 1] = energy[k] + e;
  }

  // The smallest power of two that covers 25 ms: at 48 kHz, 1200 frames lead to 2048.
  std::size_t size = 1;
  while (size < sample_rate / 40) size *= 2;
  const std::size_t hop = std::max<std::size_t>(sample_rate / 200, 1);
  pitch::Detector detector(size);
  std::vector<std::optional<pitch::Detection>> detections;
  std::vector<double> window(size);
  for (std::size_t centre = 0; centre < length; centre += hop) {
    PELMORA_TRY_VOID(check_cancel(cancelled));
    double mean = 0.0;
    for (std::size_t j = 0; j < size; ++j) {
      // The window is centred on the hop and padded with zeros beyond the range, so detection k
      // belongs to frame k * hop.
      const auto at = static_cast<std::int64_t>(centre + j) - static_cast<std::int64_t>(size / 2);
      window[j] = at >= 0 && at < static_cast<std::int64_t>(length) ? mono[static_cast<std::size_t>(at)] : 0.0;
      mean += window[j];
    }
    mean /= static_cast<double>(size);
    for (double& v : window) v -= mean;
    detections.push_back(detector.detect(window, sample_rate));
  }
  const PitchTrack track{continuous_voiced_pitch(detections, static_cast<double>(hop) / rate), static_cast<double>(hop)};
  const std::size_t hops = track.hops.size();
  const double lo_frame = static_cast<double>(lo);

  std::size_t i = 0;
  while (i + 1 < hops) {
    if (!track.at(static_cast<double>(i * hop))) {
      ++i;
      continue;
    }
    // An island is a run of hops with usable pitch. The loop below leaves i on the first hop
    // without one, so the later continue statements still make progress.
    const std::size_t first = i;
    while (i + 1 < hops && track.at(static_cast<double>(i * hop))) ++i;
    const auto a = static_cast<double>(first * hop);
    const double b = std::min(static_cast<double>(i * hop), static_cast<double>(length - 1));
    // Islands under 40 ms are left alone.
    if (b - a < 0.04 * rate) continue;

    std::vector<double> marks = {voice_shift::peak(mono, a + rate / *track.at(a), 0.5 * rate / *track.at(a), a, b)};
    // The chain of marks, about one per period, ends where the pitch stops or when fewer than 1.3
    // periods remain before b.
    while (const auto hz = track.at(marks.back())) {
      if (marks.size() % MARK_POLL == 0) PELMORA_TRY_VOID(check_cancel(cancelled));
      const double p = rate / *hz;
      if (marks.back() + 1.3 * p >= b) break;
      // The spacing of the last two marks, or the tracked period while there is just one.
      const double previous = marks.size() > 1 ? marks.back() - marks[marks.size() - 2] : p;
      marks.push_back(voice_shift::next_mark(mono, marks.back(), p, previous, b));
    }
    // The steps below use marks with a neighbour on both sides, and too short a chain leaves
    // hardly any of them.
    if (marks.size() < 5) continue;
    const std::size_t count = marks.size();

    for (const Interval& interval : intervals) {
      const auto start = static_cast<std::int64_t>(std::max(std::ceil(interval.start), map.front().out));
      const auto end = std::min(static_cast<std::int64_t>(std::floor(interval.end)), out_frames);
      std::optional<std::int64_t> first_valid;
      std::int64_t last_valid = 0;
      // Probes the interval once per hop for output frames whose source lies between the second
      // and the second-to-last mark, where periods can be measured from both sides.
      for (std::int64_t t = start; t < end; t += static_cast<std::int64_t>(hop)) {
        const double p = map_at(map, static_cast<double>(t)) - lo_frame;
        if (p > marks[1] && p < marks[count - 2]) {
          if (!first_valid) first_valid = t;
          last_valid = t;
        }
      }
      if (!first_valid) continue;
      const std::int64_t s = *first_valid;
      const std::int64_t e = std::min(last_valid + static_cast<std::int64_t>(hop), end);
      if (e - s < 4 * static_cast<std::int64_t>(hop)) continue;
      const auto span = static_cast<std::size_t>(e - s);

      std::vector<double> sums(span * channels, 0.0);
      std::vector<double> weights(span, 0.0);
      const double base = island_period(track, map_at(map, static_cast<double>(s)) - lo_frame, rate);
      // The first new period is placed on a peak of the existing output, so that the rebuilt voice
      // starts in step with the sound it is blended into.
      std::vector<double> baseline(span);
      for (std::size_t k = 0; k < span; ++k) {
        baseline[k] = output[(static_cast<std::size_t>(s) + k) * channels + detection_channel];
      }
      double target = static_cast<double>(s) +
                      voice_shift::peak(baseline, 0.5 * base, 0.5 * base, 0.0, static_cast<double>(span - 1));
      while (target < static_cast<double>(e)) {
        // The target is mapped to the source and the nearest usable mark supplies the sound.
        // Slowed passages thus repeat periods and hastened ones skip some, while the distance
        // between periods, and with it the pitch, follows the source.
        const double p = map_at(map, target) - lo_frame;
        const auto below = static_cast<std::size_t>(std::lower_bound(marks.begin(), marks.end(), p) - marks.begin());
        const std::size_t r = std::clamp<std::size_t>(below, 1, count - 2);
        const std::size_t k = std::clamp<std::size_t>(p - marks[r - 1] < marks[r] - p ? r - 1 : r, 1, count - 2);
        const double centre = marks[k];
        // Half the distance between the neighbouring marks: 1000, 1220 and 1450 give 225 frames.
        const double period = (marks[k + 1] - marks[k - 1]) / 2.0;
        const auto from = std::max(static_cast<std::int64_t>(std::ceil(target - period)), s);
        const auto to = std::min(static_cast<std::int64_t>(std::floor(target + period)), e - 1);
        for (std::int64_t t = from; t <= to; ++t) {
          const double delta = static_cast<double>(t) - target;
          // The window is 1 at the target and 0 one period away, so windows of equal periods sum
          // to 1. The collected weights even out the sum where periods differ.
          const double w = 0.5 + 0.5 * std::cos(std::numbers::pi * delta / period);
          const auto j = static_cast<std::size_t>(t - s);
          weights[j] += w;
          for (std::size_t c = 0; c < channels; ++c) {
            sums[j * channels + c] += w * sample(source, channels, centre + lo_frame + delta, c);
          }
        }
        // The loop relies on marks that strictly increase; a period of zero would leave target in
        // place.
        target += period;
      }

      // Running sum of the rebuilt voice's power, the counterpart of energy; the floor on the
      // weight avoids a division by zero.
      std::vector<double> wet_level(span + 1, 0.0);
      for (std::size_t j = 0; j < span; ++j) {
        double e2 = 0.0;
        for (std::size_t c = 0; c < channels; ++c) {
          const double v = sums[j * channels + c] / std::max(weights[j], 0.001);
          e2 += v * v;
        }
        wet_level[j + 1] = wet_level[j] + e2;
      }

      // Fades over 3 ms, or over a quarter of the span when that is shorter, so the two fades
      // cannot meet.
      const double fade = std::min(0.003 * rate, static_cast<double>(span) / 4.0);
      for (std::size_t j = 0; j < span; ++j) {
        // With too little window weight the division below would magnify scraps of a period, so
        // the existing output stays.
        if (weights[j] < 0.5) continue;
        const double t = static_cast<double>(s) + static_cast<double>(j);
        const double u = std::clamp(std::min(static_cast<double>(j), static_cast<double>(span - 1 - j)) / fade, 0.0, 1.0);
        const double wet = 0.5 - 0.5 * std::cos(std::numbers::pi * u);
        const double src = map_at(map, t);
        // Both power averages reach one period to either side, so they compare loudness rather
        // than the position inside a period.
        const auto radius = static_cast<std::int64_t>(std::round(island_period(track, src - lo_frame, rate)));
        const auto whole_src = static_cast<std::int64_t>(src);
        const std::int64_t e_from = std::max(whole_src - radius, lo);
        const std::int64_t e_to = std::min(whole_src + radius + 1, hi);
        const double source_power =
            e_to > e_from ? (energy[static_cast<std::size_t>(e_to - lo)] - energy[static_cast<std::size_t>(e_from - lo)]) /
                                static_cast<double>(e_to - e_from)
                          : 0.0;
        const auto jj = static_cast<std::int64_t>(j);
        const std::int64_t w_from = std::max<std::int64_t>(jj - radius, 0);
        const std::int64_t w_to = std::min<std::int64_t>(jj + radius + 1, static_cast<std::int64_t>(span));
        const double wet_power = (wet_level[static_cast<std::size_t>(w_to)] - wet_level[static_cast<std::size_t>(w_from)]) /
                                 static_cast<double>(std::max<std::int64_t>(w_to - w_from, 1));
        // The tiny terms make two silent stretches give a gain of 1. The limits hold back large
        // corrections: powers of 0.04 and 0.01 ask for a gain of 2 and get 1.25.
        const double gain = std::clamp(std::sqrt((source_power + 1e-15) / (wet_power + 1e-15)), 0.8, 1.25);
        for (std::size_t c = 0; c < channels; ++c) {
          float& out = output[(static_cast<std::size_t>(s) + j) * channels + c];
          // wet is 0 at both ends of the span, where the existing output passes through unchanged,
          // and 1 beyond the fades.
          out = static_cast<float>(static_cast<double>(out) * (1.0 - wet) +
                                   sums[j * channels + c] / weights[j] * gain * wet);
        }
      }
    }
  }
  return {};
}

}  // namespace pelmora::time_stretch
