/*
 * Averages the shifts of a curve layer with a symmetric window, carries shifts across joined
 * notes, and reads a curve at any time. The smoother works from a snapshot of the shifts, so a
 * point already rewritten never feeds into its neighbours. The transition pass takes neighbouring
 * notes in order, asks for a stretch of close, confident frames over their boundary, and rewrites
 * the points strictly inside it from the two end points. Point i stands for the time i ×
 * CONTROL_SECONDS throughout, and no curve changes its length here.
 */
#include "processing/tuning/smoothing.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "processing/tuning/points.hpp"

namespace pelmora::tuning {
namespace {

// The bridge code dereferences the frequency and takes its logarithm without asking again, so it
// has to be present, finite and above zero as well as confident.
bool voiced_enough(const PitchFrame& frame) {
  return frame.frequency_hz && std::isfinite(*frame.frequency_hz) && *frame.frequency_hz > 0.0 &&
         frame.confidence >= 0.85;
}

// A note left as sung: its edges keep the recorded pitch, so no offset is carried across them.
bool bypassed(std::string_view id, const TuningSettings& settings) {
  // Either list is enough, and a matching entry counts wherever it stands. Only an amount of
  // exactly 0.0 bypasses a note; 0.01 still lets it be bridged.
  const bool unchanged = std::any_of(
      settings.note_overrides.begin(), settings.note_overrides.end(), [&](const NoteOverride& entry) {
        return entry.note_id() == id && std::holds_alternative<NoteOverride::Unchanged>(entry.value);
      });
  const bool zero_amount =
      std::any_of(settings.note_correction.begin(), settings.note_correction.end(),
                  [&](const NoteCorrection& entry) { return entry.note_id == id && entry.amount == 0.0; });
  return unchanged || zero_amount;
}

}  // namespace

void smooth_controls_range(std::vector<Control>& layer, const std::vector<bool>& protected_points,
                           double speed_ms, std::size_t start, std::size_t end) {
  // Evaluated in this exact order: 0.07 / 0.005 comes out just above 14, so 70 ms gives 15.
  const double radius_points = std::ceil((std::max(speed_ms, 40.0) / 1000.0) / CONTROL_SECONDS);
  // The 40 ms floor makes r at least 8 points.
  const auto r = static_cast<std::ptrdiff_t>(radius_points);
  const auto n = static_cast<std::ptrdiff_t>(layer.size());
  end = std::min(end, layer.size());
  if (start >= end || r <= 0) return;

  std::vector<double> weights(static_cast<std::size_t>(2 * r + 1));
  // Positions past either end of the layer still count, as if the layer went on at zero.
  double weight_sum = 0.0;
  for (std::ptrdiff_t d = -r; d <= r; ++d) {
    // Dividing by r + 1 keeps the outermost argument above zero: with r = 8 it runs from 1 in the
    // middle to 1/9 at either edge.
    const double w = cosine_ramp(1.0 - static_cast<double>(std::abs(d)) / static_cast<double>(r + 1));
    weights[static_cast<std::size_t>(d + r)] = w;
    weight_sum += w;
  }

  // Only the shifts inside start - r … end + r are read.
  const auto copy_first = std::max<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(start) - r, 0);
  const auto copy_last = std::min<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(end) + r, n);
  // The main loop overwrites the layer as it goes, and point i + 1 must still average the old
  // shift of point i.
  std::vector<double> shifts(static_cast<std::size_t>(copy_last - copy_first));
  std::vector<bool> guarded(shifts.size());
  for (std::ptrdiff_t j = copy_first; j < copy_last; ++j) {
    shifts[static_cast<std::size_t>(j - copy_first)] = layer[static_cast<std::size_t>(j)].shift;
    // A point without a flag counts as protected, so a short flag list fades the shift there and
    // is never read past its end.
    guarded[static_cast<std::size_t>(j - copy_first)] =
        static_cast<std::size_t>(j) >= protected_points.size() || protected_points[static_cast<std::size_t>(j)];
  }

  for (auto i = static_cast<std::ptrdiff_t>(start); i < static_cast<std::ptrdiff_t>(end); ++i) {
    double shift_sum = 0.0;
    // With no protected point in the window the distance stays r and the shift is not faded. With
    // r = 8, a protected point 2 away gives the ramp 0.25, and a protected point itself gives 0.
    std::ptrdiff_t distance = r;
    for (std::ptrdiff_t d = -r; d <= r; ++d) {
      const std::ptrdiff_t j = i + d;
      if (j < 0 || j >= n) continue;
      const auto local = static_cast<std::size_t>(j - copy_first);
      shift_sum += weights[static_cast<std::size_t>(d + r)] * shifts[local];
      if (guarded[local]) distance = std::min(distance, std::abs(d));
    }
    layer[static_cast<std::size_t>(i)].shift =
        (shift_sum / weight_sum) *
        cosine_ramp(static_cast<double>(distance) / static_cast<double>(r));
  }
}

bool bridgeable_gap(const SungNote& left, const SungNote& right) {
  const double gap = right.start_seconds - left.end_seconds;
  return gap >= -0.000001 && gap <= 0.08;
}

// One unvoiced, late or jumping frame rejects the whole bridge. The frames in the result are a
// view of the caller's, so those must outlive it.
std::optional<VoicedBridge> voiced_bridge(const SungNote& left, const SungNote& right,
                                          std::span<const PitchFrame> frames,
                                          std::size_t curve_length) {
  if (!bridgeable_gap(left, right)) return std::nullopt;
  // The bridge reaches a fifth of the way into each note but at most 30 ms: 20 ms for a note of
  // 0.1 s, 30 ms from 0.15 s on.
  const double left_reach = std::min(0.2 * (left.end_seconds - left.start_seconds), 0.03);
  const double right_reach = std::min(0.2 * (right.end_seconds - right.start_seconds), 0.03);
  VoicedBridge bridge;
  bridge.lo = floor_index(left.end_seconds - left_reach);
  bridge.hi = ceil_index(right.start_seconds + right_reach);
  // Point hi is read as the right anchor, so it must be a real point and not one past the end.
  if (bridge.hi >= curve_length || bridge.hi <= bridge.lo) return std::nullopt;

  const double lo_time = point_time(bridge.lo);
  const double hi_time = point_time(bridge.hi);
  const std::size_t at_or_before = static_cast<std::size_t>(
      std::partition_point(frames.begin(), frames.end(),
                           [&](const PitchFrame& frame) { return frame.time_seconds <= lo_time; }) -
      frames.begin());
  // When no frame lies at or before lo, the bridge starts with the very first frame.
  const std::size_t first = at_or_before == 0 ? 0 : at_or_before - 1;
  const std::size_t last = frames_before(frames, hi_time);
  // A frame at or after hi must exist, and there must be at least two frames, because the
  // interpolation works on pairs.
  if (last >= frames.size() || last <= first) return std::nullopt;

  bridge.frames = frames.subspan(first, last - first + 1);
  for (std::size_t k = 0; k < bridge.frames.size(); ++k) {
    const PitchFrame& frame = bridge.frames[k];
    if (!voiced_enough(frame)) return std::nullopt;
    if (k == 0) continue;
    const PitchFrame& previous = bridge.frames[k - 1];
    // The limit holds for each step, not for the whole bridge: a leap of 4 semitones passes when
    // it is spread over frames 1 semitone apart.
    if (frame.time_seconds - previous.time_seconds > 0.03 ||
        std::abs(midi(*frame.frequency_hz) - midi(*previous.frequency_hz)) > 1.5) {
      return std::nullopt;
    }
  }
  return bridge;
}

void connect_voiced_transitions(std::vector<Control>& curve, std::span<const SungNote> notes,
                                std::span<const PitchFrame> frames, const TuningSettings& settings,
                                const std::optional<TimeRegion>& region) {
  for (std::size_t n = 0; n + 1 < notes.size(); ++n) {
    const SungNote& left = notes[n];
    const SungNote& right = notes[n + 1];
    if (!bridgeable_gap(left, right) || bypassed(left.id, settings) || bypassed(right.id, settings)) {
      continue;
    }
    if (region && (right.start_seconds < region->start_seconds || left.end_seconds > region->end_seconds)) {
      continue;
    }
    const std::optional<VoicedBridge> bridge = voiced_bridge(left, right, frames, curve.size());
    if (!bridge) continue;

    const Control a = curve[bridge->lo];
    const Control b = curve[bridge->hi];
    // With no shift at either end there is nothing to carry, and the points keep the wet and hz
    // they have.
    if (std::abs(a.shift) < 0.001 && std::abs(b.shift) < 0.001) continue;

    const std::span<const PitchFrame> bridge_frames = bridge->frames;
    const double span = static_cast<double>(bridge->hi - bridge->lo);
    for (std::size_t i = bridge->lo + 1; i < bridge->hi; ++i) {
      const double t = point_time(i);
      const double f = static_cast<double>(i - bridge->lo) / span;
      // This blend has zero slope at both ends, so the offset leaves a and meets b without a
      // corner; a quarter of the way along it is about 0.16.
      const double blend = f * f * (3.0 - 2.0 * f);
      const std::size_t earlier = frames_before(bridge_frames, t);
      // Clamping keeps both k − 1 and k valid; a time before the first frame uses the first pair,
      // and u then holds at 0.
      const std::size_t k = std::clamp<std::size_t>(earlier, 1, bridge_frames.size() - 1);
      const PitchFrame& p = bridge_frames[k - 1];
      const PitchFrame& q = bridge_frames[k];
      const double p_hz = *p.frequency_hz;
      const double q_hz = *q.frequency_hz;
      // Two frames at one time would divide by zero; the earlier frequency then stands.
      const double step = q.time_seconds - p.time_seconds;
      const double u = step > 0.0 ? std::clamp((t - p.time_seconds) / step, 0.0, 1.0) : 0.0;
      curve[i] = Control{a.shift + (b.shift - a.shift) * blend, 1.0, p_hz + (q_hz - p_hz) * u};
    }
  }
}

Control at(std::span<const Control> curve, double seconds) {
  // Written as a negation so that NaN also ends here.
  if (!(seconds >= 0.0)) return Control{};
  const double pos = seconds / CONTROL_SECONDS;
  const double whole = std::floor(pos);
  // Past the point after the last one everything reads zero; this also keeps the index
  // conversion below in range for any finite or infinite time.
  if (!(whole < static_cast<double>(curve.size()))) return Control{};
  const auto i = static_cast<std::size_t>(whole);
  const double f = pos - whole;
  const Control a = curve[i];
  // Behind the last point stands a zero control: a shift of 1.0 there reads 0.5 half a step later.
  const Control b = i + 1 < curve.size() ? curve[i + 1] : Control{};
  // hz is picked, not blended, because a mix with 0 (no frequency) would give a pitch nobody sang.
  return Control{a.shift + (b.shift - a.shift) * f, a.wet + (b.wet - a.wet) * f,
                 a.hz > 0.0 ? a.hz : b.hz};
}

}  // namespace pelmora::tuning
