/*
 * Moves and resizes single notes inside finished audio without leaving holes between them. One
 * path fits requested offsets into the room between neighbours; the other checks edits, groups
 * adjacent changed notes into runs and re-times each run from an untouched copy of the audio.
 * Within a run, notes are spans with fixed places and the gaps between them are elastic, quiet
 * parts giving way more than loud ones. The result is a map from output frames to source frames
 * that the time stretcher renders. Both paths first turn length edits into timing edits.
 */
#include "processing/note_timing.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <optional>
#include <set>
#include <string_view>

#include "processing/time_stretch.hpp"

namespace pelmora::note_timing {
namespace {

// Lets a length of exactly half or double the analysed one pass despite rounding.
constexpr double LENGTH_SLACK_SECONDS = 0.000001;

AppError refusal(std::string_view message) {
  return AppError::make(ErrorCode::InvalidInput, "tune_audio", message);
}

// Each offset must be finite and in range, and each id must be known and appear once; later code
// relies on this when it looks up notes by id.
AppResult<void> check_edits(std::span<const SungNote> notes, std::span<const NoteTiming> edits) {
  std::set<std::string_view> seen;
  for (const NoteTiming& edit : edits) {
    if (!std::isfinite(edit.offset_seconds) || std::abs(edit.offset_seconds) > MAX_OFFSET_SECONDS ||
        !seen.insert(edit.note_id).second || find_note(notes, edit.note_id) == nullptr) {
      return refusal(INVALID_EDIT);
    }
  }
  return {};
}

// The keys are views of the ids inside edits, so edits must outlive the map.
std::map<std::string_view, double> offsets_by_id(std::span<const NoteTiming> edits) {
  std::map<std::string_view, double> offsets;
  for (const NoteTiming& edit : edits) offsets.emplace(edit.note_id, edit.offset_seconds);
  return offsets;
}

// The nearest whole frame (halves away from zero); negative values and values that are not
// numbers count as frame 0, so a damaged note time never reaches an integer conversion.
double frame_of(double seconds, double rate) {
  const double f = std::round(seconds * rate);
  // The cap stays below 2^53, up to which a double holds whole numbers exactly.
  return f > 0.0 ? std::min(f, 9.0e15) : 0.0;
}

// A stretch of source audio and the place it takes in the output, in frames. shortest and longest
// bound how far its output length may be adjusted to help a neighbouring gap.
struct Span {
  double src_start, src_end, out_start, out_end;
  double shortest, longest;
  bool note;

  // With a give of 0.5, an output length of 1000 frames may become 500 to 1500; a give of 0 fixes
  // it.
  static Span make(double src_start, double src_end, double out_start, double out_end, double give, bool note) {
    const double length = out_end - out_start;
    return Span{src_start, src_end, out_start, out_end, length * (1.0 - give), length * (1.0 + give), note};
  }
  double out_length() const { return out_end - out_start; }
  double spare() const { return std::max(0.0, out_length() - shortest); }
  double room() const { return std::max(0.0, longest - out_length()); }
  // True when the span plays at its original speed. Empty anchor spans are not rigid.
  bool rigid() const {
    const double src = src_end - src_start;
    return src > 0.0 && std::abs(out_length() - src) < 1e-6;
  }
};

// Root mean square over all channels of the frames from a to b, limited to the source; 0 when
// nothing is left.
double level(std::span<const float> source, std::size_t channels, double a, double b) {
  const auto frames = static_cast<double>(source.size() / channels);
  const double from = std::max(a, 0.0);
  const double to = std::min(b, frames);
  if (!(to > from)) return 0.0;
  double squares = 0.0;
  const auto lo = static_cast<std::size_t>(from);
  const auto hi = static_cast<std::size_t>(to);
  for (std::size_t i = lo * channels; i < hi * channels; ++i) squares += static_cast<double>(source[i]) * source[i];
  return std::sqrt(squares / static_cast<double>((hi - lo) * channels));
}

// Cuts a gap into short parts and decides from each part's loudness how easily it stretches. low
// and high bound its output length per source frame, and weight sets its share of the change.
std::vector<Part> gap_parts(std::span<const float> source, std::size_t channels, double a, double b,
                            double loudness_frame, double reference) {
  std::vector<Part> parts;
  // The small margin stops rounding from adding a sliver of a part at the end.
  for (double t = a; t < b - 1e-9; t += loudness_frame) {
    const double length = std::min(loudness_frame, b - t);
    const double db = 20.0 * std::log10(std::max(level(source, channels, t, t + length) / reference, 1e-12));
    // q is 0 at 20 dB below the reference or louder and 1 at 40 dB below or quieter. Loud parts
    // get weight 1 and limits 0.75 to 1.5, quiet ones weight 30 and limits 0.1 to 8; at -30 dB the
    // values are about 5.5, 0.27 and 3.46.
    const double q = std::clamp((-20.0 - db) / 20.0, 0.0, 1.0);
    parts.push_back({length, std::pow(30.0, q), 0.75 * std::pow(0.1 / 0.75, q), 1.5 * std::pow(8.0 / 1.5, q)});
  }
  return parts;
}

// The shortest output these parts can fill within their limits; total_high gives the longest.
double total_low(std::span<const Part> parts) {
  return std::accumulate(parts.begin(), parts.end(), 0.0, [](double s, const Part& p) { return s + p.length * p.low; });
}

double total_high(std::span<const Part> parts) {
  return std::accumulate(parts.begin(), parts.end(), 0.0, [](double s, const Part& p) { return s + p.length * p.high; });
}

}  // namespace

const SungNote* find_note(std::span<const SungNote> notes, std::string_view id) {
  for (const SungNote& note : notes) {
    if (note.id == id) return &note;
  }
  return nullptr;
}

const NoteTiming* timing_of(std::span<const NoteTiming> timing, std::string_view id) {
  for (const NoteTiming& t : timing) {
    if (t.note_id == id) return &t;
  }
  return nullptr;
}

// The first move whose source span holds the whole note wins, so the order of moves matters. A
// note that no move holds stays where it is.
double displacement(const SungNote& note, std::span<const TimingMove> moves, double tolerance) {
  for (const TimingMove& move : moves) {
    if (note.start_seconds >= move.source_start_seconds - tolerance &&
        note.end_seconds <= move.source_end_seconds + tolerance) {
      return move.target_seconds - move.source_seconds;
    }
  }
  return 0.0;
}

double length_of(const SungNote& note, std::span<const NoteLength> lengths) {
  for (const NoteLength& length : lengths) {
    if (length.note_id == note.id) return length.duration_seconds;
  }
  return note.end_seconds - note.start_seconds;
}

// Adds a timing edit for each note that has only a length edit, using the offset its phrase move
// already gives, so the later steps need to follow a single list of edited notes.
AppResult<std::vector<NoteTiming>> with_lengths(std::span<const SungNote> notes, std::span<const NoteTiming> timing,
                                                std::span<const TimingMove> moves,
                                                std::span<const NoteLength> lengths) {
  std::vector<NoteTiming> expanded(timing.begin(), timing.end());
  std::set<std::string_view> resized;
  for (const NoteLength& length : lengths) {
    const SungNote* note = find_note(notes, length.note_id);
    if (note == nullptr) return refusal(RESIZED_GONE);
    const double analysed = note->end_seconds - note->start_seconds;
    // A note analysed at 0.4 s accepts lengths from 0.2 s to 0.8 s, once per note.
    if (!resized.insert(length.note_id).second || !std::isfinite(length.duration_seconds) ||
        length.duration_seconds < 0.5 * analysed - LENGTH_SLACK_SECONDS ||
        length.duration_seconds > 2.0 * analysed + LENGTH_SLACK_SECONDS) {
      return refusal(LENGTH_RANGE);
    }
    const bool timed = std::any_of(timing.begin(), timing.end(),
                                   [&](const NoteTiming& edit) { return edit.note_id == length.note_id; });
    if (!timed) expanded.push_back({length.note_id, displacement(*note, moves)});
  }
  return expanded;
}

// Fits the requested offsets in two passes: backwards to find the latest place each note may take,
// then forwards to clamp each request between its predecessor's end and that limit. Notes without
// an edit act as fixed walls.
AppResult<std::vector<NoteTiming>> resolve_with_lengths(std::span<const SungNote> notes,
                                                        std::span<const NoteTiming> timing,
                                                        std::span<const TimingMove> moves, double duration_seconds,
                                                        std::span<const NoteLength> lengths) {
  PELMORA_TRY(std::vector<NoteTiming> edits, with_lengths(notes, timing, moves, lengths));
  PELMORA_TRY_VOID(check_edits(notes, edits));
  const std::map<std::string_view, double> requested = offsets_by_id(edits);

  // Sorts indexes rather than notes, so upper stays aligned with the caller's order.
  std::vector<std::size_t> order(notes.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return notes[a].start_seconds < notes[b].start_seconds; });

  std::vector<double> upper(notes.size());
  double next = duration_seconds;
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    const SungNote& note = notes[*it];
    if (requested.contains(note.id)) {
      // For a note from 1.0 s to 1.5 s before a fixed note at 1.6 s, the limit is 1.6 - 1.0 - 0.5
      // = 0.1 s, so a request of 0.3 s becomes 0.1 s.
      const double limit = next - note.start_seconds - length_of(note, lengths);
      upper[*it] = std::isnan(limit) ? MAX_OFFSET_SECONDS : std::min(MAX_OFFSET_SECONDS, limit);
    } else {
      upper[*it] = displacement(note, moves);
    }
    // The latest start of this note bounds the end of the one before it.
    next = note.start_seconds + upper[*it];
  }

  std::map<std::string_view, double> fitted;
  double previous = 0.0;
  for (const std::size_t index : order) {
    const SungNote& note = notes[index];
    double shift = 0.0;
    if (const auto found = requested.find(note.id); found != requested.end()) {
      // The note may not start before the previous one ends, as placed by this pass.
      const double lower = std::max(-MAX_OFFSET_SECONDS, previous - note.start_seconds);
      if (lower > upper[index] + TOUCH_TOLERANCE_SECONDS) return refusal(NO_ROOM);
      // Within the tolerance, upper may lie just below lower; std::clamp needs ordered bounds, so
      // lower wins.
      shift = std::clamp(found->second, lower, std::max(upper[index], lower));
      fitted.emplace(note.id, shift);
    } else {
      shift = displacement(note, moves);
    }
    previous = note.start_seconds + length_of(note, lengths) + shift;
  }
  // Each id is in fitted, because check_edits has matched it to a note and the pass above stored a
  // value for it.
  for (NoteTiming& edit : edits) edit.offset_seconds = fitted[edit.note_id];
  return edits;
}

// Takes offsets as they are and refuses those that do not fit. The buffer must already hold the
// phrase moves, since the source positions include them; on success, moves gains the notes' own
// moves.
AppResult<void> apply_with_lengths(std::span<float> buffer, std::size_t channels, std::uint32_t sample_rate,
                                   std::span<const SungNote> notes, std::span<const NoteTiming> timing,
                                   std::vector<TimingMove>& moves, const CancelFlag& cancelled,
                                   std::span<const NoteLength> lengths) {
  PELMORA_TRY(const std::vector<NoteTiming> edits, with_lengths(notes, timing, moves, lengths));
  if (edits.empty()) return {};
  PELMORA_TRY_VOID(check_edits(notes, edits));
  if (channels == 0 || sample_rate == 0) return refusal(OUTSIDE);
  const std::map<std::string_view, double> offsets = offsets_by_id(edits);

  const std::size_t frames = buffer.size() / channels;
  const double rate = sample_rate;
  const double duration = static_cast<double>(frames) / rate;

  std::vector<double> played_start(notes.size());
  std::vector<double> played_end(notes.size());
  for (std::size_t i = 0; i < notes.size(); ++i) {
    const auto found = offsets.find(notes[i].id);
    const double shift = found != offsets.end() ? found->second : displacement(notes[i], moves);
    played_start[i] = notes[i].start_seconds + shift;
    played_end[i] = played_start[i] + length_of(notes[i], lengths);
  }
  // Only edited notes are tested, each against the others; an overlap between two unedited notes
  // is left alone.
  for (std::size_t i = 0; i < notes.size(); ++i) {
    if (!offsets.contains(notes[i].id)) continue;
    const double a = played_start[i];
    const double b = played_end[i];
    // The negated comparisons also refuse NaN.
    if (!(a >= 0.0) || !(b <= duration) || !(b > a)) return refusal(OUTSIDE);
    for (std::size_t k = 0; k < notes.size(); ++k) {
      if (notes[k].id == notes[i].id) continue;
      if (a < played_end[k] - TOUCH_TOLERANCE_SECONDS && b > played_start[k] + TOUCH_TOLERANCE_SECONDS) {
        return refusal(OVERLAP);
      }
    }
  }

  // Each run reads from this copy, so audio already written for an earlier run never becomes input
  // for a later one.
  const std::vector<float> source(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(frames * channels));
  std::vector<Place> places;
  places.reserve(notes.size());
  for (const SungNote& note : notes) {
    // Where the phrase move has put the note in the buffer, which is where its audio is read from.
    const double from = frame_of(note.start_seconds + displacement(note, moves), rate);
    const double length = frame_of(note.end_seconds - note.start_seconds, rate);
    Place place{from, from + length, from, from + length, false};
    if (const auto found = offsets.find(note.id); found != offsets.end()) {
      const double to = frame_of(note.start_seconds + found->second, rate);
      const double target = frame_of(length_of(note, lengths), rate);
      // Compared in whole frames: an edit that lands on the same frames needs no processing.
      if (to != from || target != length) {
        const auto limit = static_cast<double>(frames);
        // Start and length are rounded separately, so the sum can pass the buffer's end even
        // though the check in seconds succeeded.
        if (from + length > limit || to + target > limit) return refusal(BEYOND_BUFFER);
        place.out_start = to;
        place.out_end = to + target;
        place.changed = true;
      }
    }
    places.push_back(place);
  }
  // retime finds a run's neighbours by index, so the places must be in time order.
  std::stable_sort(places.begin(), places.end(),
                   [](const Place& a, const Place& b) { return a.src_start < b.src_start; });

  for (std::size_t i = 0; i < places.size();) {
    if (!places[i].changed) {
      ++i;
      continue;
    }
    // Changed notes in a row share the gaps between them and have to be solved together.
    std::size_t last = i;
    while (last + 1 < places.size() && places[last + 1].changed) ++last;
    PELMORA_TRY_VOID(check_cancel(cancelled));
    PELMORA_TRY_VOID(retime(source, buffer, channels, sample_rate, places, i, last, cancelled));
    i = last + 1;
  }

  std::vector<TimingMove> note_moves;
  for (const NoteTiming& edit : edits) {
    const SungNote& note = *find_note(notes, edit.note_id);
    // Source is the note's start and target the start plus its offset, so displacement() gives
    // back exactly that offset.
    note_moves.push_back(
        {note.start_seconds, note.end_seconds, note.start_seconds, note.start_seconds + edit.offset_seconds});
  }
  // They go in front because displacement() takes the first match; behind a phrase move they would
  // be hidden by it.
  moves.insert(moves.begin(), note_moves.begin(), note_moves.end());
  return {};
}

// Finds a length factor for each part so that the stretched parts add up to want. Above 1 a part
// gets longer, despite the name speeds. One number, lambda, is shared by all parts and scaled by
// their weights.
std::vector<double> fit(std::span<const Part> parts, double want) {
  std::vector<double> speeds(parts.size(), 1.0);
  const double natural =
      std::accumulate(parts.begin(), parts.end(), 0.0, [](double s, const Part& p) { return s + p.length; });
  if (parts.empty() || std::abs(want - natural) < 1e-9) return speeds;

  // Take two 100-frame parts with weights 1 and 30 and want = 300: lambda is 100 / 3100, about
  // 0.032, so the first grows to about 103 frames and the second to about 197.
  const auto speed = [](double lambda, const Part& p) { return std::clamp(1.0 + lambda * p.weight, p.low, p.high); };
  const auto total = [&](double lambda) {
    double sum = 0.0;
    for (const Part& p : parts) sum += p.length * speed(lambda, p);
    return sum;
  };
  // A huge lambda pushes each weighted part to its limit, which gives the reachable extremes.
  const double lowest = total(-1e9);
  const double highest = total(1e9);
  if (want <= lowest) {
    // Out of reach even at the limits, so all parts shrink beyond them in proportion; a want of 0
    // gives factors of 0.
    for (std::size_t i = 0; i < parts.size(); ++i) speeds[i] = parts[i].low * want / std::max(lowest, 1e-12);
    return speeds;
  }
  if (want >= highest) {
    for (std::size_t i = 0; i < parts.size(); ++i) speeds[i] = parts[i].high * want / highest;
    return speeds;
  }
  double lo = -1000.0;
  double hi = 1000.0;
  // The total never falls as lambda rises, so halving the interval closes in on the wanted length.
  for (int halving = 0; halving < 80; ++halving) {
    const double m = 0.5 * (lo + hi);
    if (total(m) < want) {
      lo = m;
    } else {
      hi = m;
    }
  }
  const double lambda = 0.5 * (lo + hi);
  for (std::size_t i = 0; i < parts.size(); ++i) speeds[i] = speed(lambda, parts[i]);
  return speeds;
}

// Re-times the changed notes from first to last. It lists the spans with an anchor at each end,
// measures the gaps, trades time between spans and gaps that are too tight or too wide, then
// builds the map and renders. Positions are in frames.
AppResult<void> retime(std::span<const float> source, std::span<float> output, std::size_t channels,
                       std::uint32_t sample_rate, std::span<const Place> places, std::size_t first,
                       std::size_t last, const CancelFlag& cancelled) {
  const double rate = sample_rate;
  const auto frames = static_cast<double>(source.size() / channels);
  const double reach = std::round(REACH_SECONDS * rate);
  const double pad = std::round(PAD_SECONDS * rate);
  // At least one frame, or the loops that step by it would not end.
  const double loudness_frame = std::max(std::round(FRAME_SECONDS * rate), 1.0);

  std::vector<Span> spans;
  const double begin = std::min(places[first].src_start, places[first].out_start);
  if (first > 0 && places[first - 1].src_end + reach >= begin) {
    // A close unedited neighbour keeps its onset; only its later half, at most 0.25 s, may
    // give or take time.
    const Place& p = places[first - 1];
    // At 48 kHz a 0.8 s neighbour gives its last 12000 frames, the 0.25 s cap, while a 0.2 s one
    // gives half, 4800.
    const double start = std::round(p.src_end - std::min((p.src_end - p.src_start) / 2.0, 0.25 * rate));
    spans.push_back(Span::make(start, p.src_end, start, p.src_end, 0.5, false));
  } else {
    // With no close neighbour, an empty anchor fixes the point where the output rejoins the
    // unchanged audio, never before frame 0 or the previous note's end.
    double at = std::max(begin - reach, 0.0);
    if (first > 0) at = std::max(at, places[first - 1].src_end);
    spans.push_back(Span::make(at, at, at, at, 0.0, false));
  }
  for (std::size_t i = first; i <= last; ++i) {
    const Place& p = places[i];
    spans.push_back(Span::make(p.src_start, p.src_end, p.out_start, p.out_end, 0.5, true));
  }
  const double end = std::max(places[last].src_end, places[last].out_end);
  double stop = 0.0;
  if (last + 1 < places.size() && places[last + 1].src_start <= end + reach) {
    // The next unedited note keeps its onset, so the work has to end there.
    stop = places[last + 1].src_start;
  } else {
    const double next = last + 1 < places.size() ? places[last + 1].src_start : frames;
    stop = std::min({end + reach, next, frames});
  }
  spans.back().out_end = std::min(spans.back().out_end, stop);
  spans.push_back(Span::make(stop, stop, stop, stop, 0.0, false));

  for (std::size_t j = 1; j < spans.size(); ++j) {
    const Span& prev = spans[j - 1];
    Span& span = spans[j];
    // Rounding may make spans overlap by up to two frames; that is smoothed out below, and more is
    // a real overlap. Afterwards source and output positions never run backwards.
    if (span.out_start < prev.out_end - 2.0) return refusal(OVERLAP);
    span.src_start = std::max(span.src_start, prev.src_end);
    span.src_end = std::max(span.src_end, span.src_start);
    span.out_start = std::max(span.out_start, prev.out_end);
    span.out_end = std::max(span.out_end, span.out_start);
  }

  // The loudest frame in the stretch, against which the gaps are judged. The tiny start value
  // avoids a division by zero in silence.
  double reference = 1e-9;
  for (double t = spans.front().src_start; t < stop; t += loudness_frame) {
    reference = std::max(reference, level(source, channels, t, t + loudness_frame));
  }

  std::vector<std::vector<Part>> gaps;
  for (std::size_t j = 0; j + 1 < spans.size(); ++j) {
    // Entry j lies between spans j and j + 1, and has no parts when they touch.
    gaps.push_back(gap_parts(source, channels, spans[j].src_end, spans[j + 1].src_start, loudness_frame, reference));
  }
  for (std::size_t j = 0; j + 1 < spans.size(); ++j) {
    const double low = total_low(gaps[j]);
    const double high = total_high(gaps[j]);
    const double want = spans[j + 1].out_start - spans[j].out_end;
    if (want < low) {
      // Squeezed transitions keep most of their length: time comes off the earlier span's
      // end first, so the next onset stays where it was placed.
      const double need = low - want;
      // If a gap can shrink to 750 frames but has room for 600, the earlier span gives up to 150
      // of its own frames; the next span's start moves only for what is still missing.
      const double early = std::min(need, spans[j].spare());
      spans[j].out_end -= early;
      spans[j + 1].out_start += std::min(need - early, spans[j + 1].spare());
    } else if (want > high) {
      // The gap cannot stretch far enough, so the earlier span is held longer, up to its limit.
      spans[j].out_end += std::min(want - high, spans[j].room());
    }
  }

  // Pairs of output frame and source frame: both ends of each span, plus the inner borders of the
  // gap parts.
  std::vector<time_stretch::MapPoint> map;
  std::vector<double> onsets;
  for (std::size_t j = 0; j < spans.size(); ++j) {
    const Span& span = spans[j];
    map.push_back({span.out_start, span.src_start});
    map.push_back({span.out_end, span.src_end});
    if (span.note) onsets.push_back(span.out_start);
    if (j + 1 == spans.size()) break;
    const Span& next = spans[j + 1];
    const double a = span.src_end;
    const double b = next.src_start;
    const double want = std::max(next.out_start - span.out_end, 0.0);
    // The sound right beside a note, at most a third of the gap on each side, should move along
    // with it.
    const double carry = std::min(pad, (b - a) / 3.0);
    std::vector<Part> carried = gaps[j];
    double t = a;
    for (Part& part : carried) {
      // Holds only next to a note kept at its original length; beside a stretched one the gap
      // stays elastic.
      if ((t + part.length <= a + carry + 1e-9 && span.rigid()) || (t >= b - carry - 1e-9 && next.rigid())) {
        // Weight 0 and both limits at 1 pin the part to its natural length.
        part = Part{part.length, 0.0, 1.0, 1.0};
      }
      t += part.length;
    }
    // Pinned parts can make the wanted length unreachable; then the fully elastic gap is used
    // instead.
    const std::vector<Part>& parts =
        want >= total_low(carried) && want <= total_high(carried) ? carried : gaps[j];
    const std::vector<double> speeds = fit(parts, want);
    double out = span.out_end;
    double src = a;
    // The last border is left out because the next span's first point supplies it.
    for (std::size_t k = 0; k + 1 < parts.size(); ++k) {
      out += parts[k].length * speeds[k];
      src += parts[k].length;
      map.push_back({out, src});
    }
  }

  // The refinement works on the output that this call has written and uses the same map, so it
  // must come second.
  PELMORA_TRY_VOID(time_stretch::render(source, output, channels, sample_rate, map, onsets, cancelled));
  return time_stretch::refine_voice(source, output, channels, sample_rate, map, cancelled);
}

}  // namespace pelmora::note_timing
