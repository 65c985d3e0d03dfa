#include "processing/note_edits.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "processing/total_order.hpp"
#include "processing/tuning_settings.hpp"

namespace pelmora::note_edits {
namespace {

std::size_t first_at_or_after(std::span<const PitchFrame> frames, double seconds) {
  const auto it = std::partition_point(frames.begin(), frames.end(), [&](const PitchFrame& frame) {
    return frame.time_seconds < seconds;
  });
  return static_cast<std::size_t>(it - frames.begin());
}

}  // namespace

SungNote measured(std::span<const PitchFrame> frames, std::string id, double start, double end,
                  const SungNote& parent) {
  const std::size_t lo = first_at_or_after(frames, start);
  const std::size_t hi = std::max(lo, first_at_or_after(frames, end));

  std::vector<double> pitches;
  double confidence_sum = 0.0;
  for (std::size_t i = lo; i < hi; ++i) {
    confidence_sum += frames[i].confidence;
    if (frames[i].frequency_hz) pitches.push_back(tuning::midi(*frames[i].frequency_hz));
  }

  SungNote note;
  note.id = std::move(id);
  note.start_seconds = start;
  note.end_seconds = end;
  note.confidence = hi > lo ? confidence_sum / static_cast<double>(hi - lo) : 0.0;
  if (pitches.empty()) {
    note.measured_midi = parent.measured_midi;
    note.suggested_midi = parent.suggested_midi;
  } else {
    sort_total(pitches);
    note.measured_midi = pitches[pitches.size() / 2];
    // std::clamp leaves a NaN as it is; the cast then needs a number.
    const double rounded = std::clamp(std::round(note.measured_midi), 0.0, 127.0);
    note.suggested_midi = static_cast<std::uint8_t>(std::isnan(rounded) ? 0.0 : rounded);
  }
  return note;
}

}  // namespace pelmora::note_edits
