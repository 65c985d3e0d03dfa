/*
 * Turns a recording into pitch frames, sung notes and ranked keys. Frames are measured
 * independently in parallel blocks, then cut into notes wherever the pitch leaves the note's first
 * frame or the voice stops. That cut splits wide vibrato, so two passes mend it: one works on the
 * notes' target semitones, the other on the frame contour. Both take notes in time order and
 * return a new, renumbered list. Keys are ranked last, from the mended notes.
 */
#include "processing/analysis.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>

#include "processing/common/fft.hpp"
#include "processing/common/total_order.hpp"
#include "processing/pitch.hpp"
#include "processing/tuning/settings.hpp"
#include "records/ids.hpp"

namespace pelmora::analysis {
namespace {

constexpr double SEGMENT_TOLERANCE_SEMITONES = 0.8;
constexpr std::size_t MIN_NOTE_FRAMES = 4;
// Slack for comparing times, so that rounding in the last digits does not move a frame or note
// across a boundary.
constexpr double TIME_EPSILON = 1e-9;
// Frames one measuring task takes: about 2.5 s of audio, enough to outweigh its detector's set-up.
constexpr std::size_t FRAMES_PER_TASK = 128;

constexpr std::size_t MIN_VIBRATO_FRAMES = 15;
constexpr double TURN_SEMITONES = 0.25;
constexpr double MIN_SWING_SECONDS = 0.04;
constexpr double MAX_SWING_SECONDS = 0.22;
constexpr double MIN_SWING_DEPTH = 0.35;
constexpr double MAX_SWING_DEPTH = 3.0;
constexpr double MOVING_STEP_SHARE = 0.05;
constexpr double MIN_MOVING_SHARE = 0.6;
constexpr double CENTRE_DRIFT_SEMITONES = 0.35;
constexpr double RADIUS_MARGIN_SEMITONES = 0.15;
constexpr std::size_t MAX_EDGE_FRAMES = 10;

// Key weights are seconds of singing times confidence: 0.5 is half a second at full confidence, or
// one second at confidence 0.5.
constexpr double MIN_KEY_WEIGHT = 0.5;
constexpr double MIN_CLASS_WEIGHT = 0.05;
constexpr std::size_t MIN_KEY_CLASSES = 3;
constexpr std::size_t MAX_KEY_CANDIDATES = 4;
constexpr std::array<int, 7> MAJOR_OFFSETS = {0, 2, 4, 5, 7, 9, 11};
constexpr std::array<int, 7> MINOR_OFFSETS = {0, 2, 3, 5, 7, 8, 10};

const char* const MONOPHONIC_WARNING =
    "Experimental monophonic analysis (60\u20131200 Hz). Confidence measures periodicity, not correctness "
    "or musical intention.";
const char* const ESTIMATE_WARNING =
    "Suggested notes are nearest-semitone estimates. Key scores are scale-fit heuristics, not "
    "probabilities; no key is selected automatically.";
const char* const STEREO_WARNING =
    "Stereo analysis uses the channel with the most energy; original playback retains both channels.";
const char* const NO_NOTES_WARNING = "No stable voiced notes found. Try a clean isolated vocal with less noise.";

// The frame must be voiced: the frequency is read without a test.
double midi_of(const PitchFrame& f) { return tuning::midi(*f.frequency_hz); }

// Sorted in total order, the element at index count / 2: an even count takes the higher
// of the middle two.
double upper_median(std::vector<double> values) {
  // Needs at least one value, since an empty list has no element 0. For 60, 61, 62, 63 the index
  // is 2 and the result 62.
  sort_total(values);
  return values[values.size() / 2];
}

// Halves round away from zero; the result is clamped to the MIDI range.
std::uint8_t suggestion(double midi) {
  // Clamped before the cast, because converting a double outside the target type's range is
  // undefined.
  return static_cast<std::uint8_t>(std::clamp(std::round(midi), 0.0, 127.0));
}

int target_of(const SungNote& note) { return note.suggested_midi ? *note.suggested_midi : -1; }

// Ids follow list position, so every pass that merges notes ends with this. An id taken before a
// pass may name another note after it.
void renumber(std::vector<SungNote>& notes, std::string_view analysis_id) {
  for (std::size_t k = 0; k < notes.size(); ++k)
    notes[k].id = std::string(analysis_id) + "-note-" + std::to_string(k);
}

// One frame from its raw window, which it centres on zero.
void measure_one(pitch::Detector& detector, std::vector<double>& window, std::uint32_t rate, double time,
                 PitchFrame& frame) {
  double sum = 0.0;
  for (double v : window) sum += v;
  const double mean = sum / static_cast<double>(window.size());
  for (double& v : window) v -= mean;
  frame.time_seconds = time;
  // Without a detection the frame keeps just its time and stays unvoiced. The window was changed
  // in place, so the caller fills it afresh for each measured frame.
  if (const auto found = detector.detect(window, rate)) {
    frame.frequency_hz = found->hz;
    frame.confidence = found->clarity;
  }
}

}  // namespace

FrameGeometry frame_geometry(std::uint32_t sample_rate) {
  const auto hop = static_cast<std::size_t>(std::llround(static_cast<double>(sample_rate) * HOP_SECONDS));
  // The window covers at least 40 ms: at 44100 Hz, 1764 samples grow to 2048. The hop is kept at 1
  // or more because measure divides by it.
  return FrameGeometry{fft::next_power_of_two(sample_rate / 25), std::max<std::size_t>(hop, 1)};
}

namespace {

// Whether samples [lo, hi) meet one of the changed spans (sorted, disjoint).
bool meets(std::span<const Span> changed, std::size_t lo, std::size_t hi) {
  // Finds the first span ending after lo; with sorted, disjoint spans no later one can begin
  // sooner, so one test settles it. For changes [100, 200) and [500, 600), samples [200, 500) meet
  // neither: the first ends at 200, and the second begins at hi.
  const auto after = std::upper_bound(changed.begin(), changed.end(), lo,
                                      [](std::size_t at, const Span& s) { return at < s.end; });
  return after != changed.end() && after->begin < hi;
}

// Samples: a random-access channel of the recording (size() and operator[]).
template <class Samples>
AppResult<std::vector<PitchFrame>> measure(const Samples& mono, std::uint32_t rate,
                                           const CancelFlag& cancelled, std::span<const PitchFrame> old_frames,
                                           std::span<const Span> changed, Executor& executor) {
  const double sr = static_cast<double>(rate);
  // Plain names, not a structured binding: the tasks below capture them.
  const std::size_t w = frame_geometry(rate).window;
  const std::size_t hop = frame_geometry(rate).hop;
  // One frame for each hop that lands inside the recording, sample 0 included: 1000 samples at a
  // hop of 441 give 3 frames, at 0, 441 and 882. The empty case is split off because size() - 1
  // would wrap.
  const std::size_t count = mono.size() == 0 ? 0 : (mono.size() - 1) / hop + 1;
  std::vector<PitchFrame> out(count);
  // Every frame is measured alone from the recording, so blocks of frames run as separate
  // tasks that each fill their own slots: the lists come out the same whoever ran them.
  const std::size_t blocks = (count + FRAMES_PER_TASK - 1) / FRAMES_PER_TASK;
  std::atomic<bool> stopped = false;
  // The tasks hold references to locals of this function, so run must not return before all of
  // them have ended.
  executor.run(blocks, [&](std::size_t block) {
    std::optional<pitch::Detector> detector;  // made on the block's first detection
    std::vector<double> window(w);
    const std::size_t last = std::min(count, (block + 1) * FRAMES_PER_TASK);
    for (std::size_t index = block * FRAMES_PER_TASK; index < last; ++index) {
      // One poll a frame, and none once any task saw the cancel.
      if (stopped.load(std::memory_order_relaxed) || cancelled.load()) {
        stopped = true;
        return;
      }
      const std::size_t centre = index * hop;
      const double time = static_cast<double>(centre) / sr;
      // Centred on the frame's time; the recording's edges are zero-padded.
      const std::size_t lo = centre >= w / 2 ? centre - w / 2 : 0;
      const std::size_t hi = std::min(centre + (w - w / 2), mono.size());
      // An old frame is reused only if it has the same index and time and its whole window misses
      // every change. The window decides, not the hop, because an edit up to half a window away
      // still alters the measurement. With no old frames, everything is measured.
      if (index < old_frames.size() && std::abs(old_frames[index].time_seconds - time) < TIME_EPSILON &&
          !meets(changed, lo, hi)) {
        out[index] = old_frames[index];
        continue;
      }
      for (std::size_t j = 0; j < w; ++j) {
        // Adding before subtracting keeps the unsigned index from wrapping. At centre 0 with a
        // window of 2048, j below 1024 reads as 0.0 and j = 1024 reads sample 0.
        const std::size_t from_start = centre + j;
        const bool inside = from_start >= w / 2 && from_start - w / 2 < mono.size();
        window[j] = inside ? mono[from_start - w / 2] : 0.0;
      }
      if (!detector) detector.emplace(w);
      measure_one(*detector, window, rate, time, out[index]);
    }
  });
  // A stopped run leaves slots unfilled, so the partial list is dropped. The check after it
  // catches a cancel that came too late for the tasks to see.
  if (stopped) return AppError::cancelled();
  PELMORA_TRY_VOID(check_cancel(cancelled));
  return out;
}

}  // namespace

AppResult<std::vector<PitchFrame>> measure_frames(const AudioAsset& asset, const CancelFlag& cancelled,
                                                  Executor& executor) {
  return measure(std::span<const double>(asset.mono), asset.metadata.sample_rate_hz, cancelled, {}, {}, executor);
}

AppResult<std::vector<PitchFrame>> measure_frames_outside(const import::Pcm24Channel& mono, std::uint32_t rate,
                                                          const CancelFlag& cancelled,
                                                          std::span<const PitchFrame> old_frames,
                                                          std::span<const Span> changed, Executor& executor) {
  return measure(mono, rate, cancelled, old_frames, changed, executor);
}

std::vector<SungNote> segment_notes(std::span<const PitchFrame> f, double duration_seconds,
                                    std::string_view analysis_id) {
  std::vector<SungNote> notes;
  std::size_t start = 0;
  while (start < f.size()) {
    if (!f[start].frequency_hz) {
      ++start;
      continue;
    }
    // Measured against the run's first frame, not a running centre: ordinary vibrato stays
    // in one note while gaps and transitions split notes.
    const double anchor = midi_of(f[start]);
    // With frames at 60.0, 60.3, 60.7 and 60.9, the last lies 0.9 from the anchor and ends the
    // run, though it is only 0.2 from its neighbour. It then becomes the anchor of the next run.
    std::size_t end = start + 1;
    while (end < f.size() && f[end].frequency_hz &&
           std::abs(midi_of(f[end]) - anchor) <= SEGMENT_TOLERANCE_SEMITONES)
      ++end;
    // A shorter run yields no note, and its frames are left out of the list unless a later pass
    // covers them.
    if (end - start >= MIN_NOTE_FRAMES) {
      std::vector<double> midis;
      double confidence = 0.0;
      for (std::size_t i = start; i < end; ++i) {
        midis.push_back(midi_of(f[i]));
        confidence += f[i].confidence;
      }
      SungNote note;
      note.start_seconds = f[start].time_seconds;
      // A frame stands for one hop, so the note lasts a hop beyond its last frame, but not past
      // the end of the recording.
      note.end_seconds = std::min(f[end - 1].time_seconds + HOP_SECONDS, duration_seconds);
      note.measured_midi = upper_median(std::move(midis));
      note.suggested_midi = suggestion(note.measured_midi);
      note.confidence = confidence / static_cast<double>(end - start);
      notes.push_back(std::move(note));
    }
    start = end;
  }
  renumber(notes, analysis_id);
  return notes;
}

SungNote measure_note(std::span<const PitchFrame> frames, double start, double end) {
  std::vector<double> midis;
  double confidence = 0.0;
  for (const auto& f : frames) {
    // Both bounds shift by the same slack: a frame at start belongs to this note, and one at end
    // to the next, so touching notes share no frame.
    if (!f.frequency_hz || f.time_seconds < start - TIME_EPSILON || f.time_seconds >= end - TIME_EPSILON) continue;
    midis.push_back(midi_of(f));
    confidence += f.confidence;
  }
  SungNote note;
  note.start_seconds = start;
  note.end_seconds = end;
  if (midis.empty()) return note;  // callers pass spans holding voiced frames
  note.confidence = confidence / static_cast<double>(midis.size());
  note.measured_midi = upper_median(std::move(midis));
  note.suggested_midi = suggestion(note.measured_midi);
  return note;
}

SungNote joined(std::span<const SungNote> pieces, std::span<const PitchFrame> frames) {
  // Measured again from the frames, not averaged from the pieces, so voiced frames between the
  // pieces count too. There must be at least one piece.
  return measure_note(frames, pieces.front().start_seconds, pieces.back().end_seconds);
}

// Tries each note in [lo, hi) as a centre, keeps the run lasting longest, then searches the notes
// before and after it in the same way. The spans are therefore disjoint but not in time order. A
// run takes at least three notes, so every recursive range is shorter than its parent and the
// search ends.
void plan_vibrato(std::span<const SungNote> notes, std::size_t lo, std::size_t hi, std::vector<Span>& spans) {
  std::optional<Span> best;
  double best_length = 0.0;
  for (std::size_t c = lo; c < hi; ++c) {
    const int centre = target_of(notes[c]);
    auto fits = [&](const SungNote& n) {
      const int t = target_of(n);
      // A note on the centre may last any time; one a semitone away must be short enough to be a
      // swing, so a held neighbouring note ends the run.
      return std::abs(t - centre) <= 1 &&
             (t == centre || n.end_seconds - n.start_seconds <= VIBRATO_SWING_SECONDS);
    };
    std::size_t a = lo;
    while (a < hi) {
      if (!fits(notes[a])) {
        ++a;
        continue;
      }
      std::size_t b = a;
      while (b < hi && fits(notes[b])) ++b;
      if (b - a >= 3) {
        // The path drops repeats: targets 60, 60, 61, 60 give 60, 61, 60, whose first and third
        // agree, so the voice went there and back. A plain climb of 60, 61, 62 has no such pair
        // and is refused.
        std::vector<int> path;
        for (std::size_t i = a; i < b; ++i)
          if (path.empty() || path.back() != target_of(notes[i])) path.push_back(target_of(notes[i]));
        bool there_and_back = false;
        for (std::size_t i = 0; i + 2 < path.size(); ++i) there_and_back |= path[i] == path[i + 2];
        // Centred: no target holds longer, summed over the run, than the centre itself.
        std::array<double, 3> held{};  // centre − 1, centre, centre + 1
        // fits() admits only targets within one of the centre, so the index stays between 0 and 2.
        for (std::size_t i = a; i < b; ++i)
          held[static_cast<std::size_t>(target_of(notes[i]) - centre + 1)] +=
              notes[i].end_seconds - notes[i].start_seconds;
        const bool centred = held[0] <= held[1] && held[2] <= held[1];
        const double length = notes[b - 1].end_seconds - notes[a].start_seconds;
        if (there_and_back && centred && (!best || length > best_length)) {
          best = Span{a, b};
          best_length = length;
        }
      }
      a = b;
    }
  }
  if (!best) return;
  spans.push_back(*best);
  plan_vibrato(notes, lo, best->begin, spans);
  plan_vibrato(notes, best->end, hi, spans);
}

std::vector<SungNote> rejoin_vibrato(std::span<const SungNote> notes, std::span<const PitchFrame> frames,
                                     std::string_view analysis_id) {
  std::vector<Span> spans;
  std::size_t run_start = 0;
  // k runs one past the last note to close the final group. A gap longer than TOUCHING_SECONDS
  // ends a group, so notes are not joined across it.
  for (std::size_t k = 1; k <= notes.size(); ++k) {
    if (k == notes.size() || notes[k].start_seconds - notes[k - 1].end_seconds > TOUCHING_SECONDS) {
      plan_vibrato(notes, run_start, k, spans);
      run_start = k;
    }
  }
  // The single forward copy below needs the spans in time order, which plan_vibrato does not give.
  std::sort(spans.begin(), spans.end());
  std::vector<SungNote> out;
  std::size_t next = 0;
  for (const Span& s : spans) {
    if (s.begin >= s.end) continue;
    for (; next < s.begin; ++next) out.push_back(notes[next]);
    out.push_back(joined(notes.subspan(s.begin, s.end - s.begin), frames));
    next = s.end;
  }
  for (; next < notes.size(); ++next) out.push_back(notes[next]);
  renumber(out, analysis_id);
  return out;
}

// Works on one voiced stretch: every contour entry in [lo, hi) must hold a value. It first lists
// the turning points, then gathers consecutive swings between them into groups and adds a frame
// span for each. Spans of neighbouring groups may overlap, and the caller merges them.
void find_vibrato(const Contour& contour, std::vector<Span>& spans, std::size_t lo, std::size_t hi) {
  if (hi - lo < MIN_VIBRATO_FRAMES) return;
  auto p = [&](std::size_t i) { return *contour[i]; };

  // Turns, with hysteresis: an extreme counts once the contour has come back from it by a
  // quarter semitone. The last extreme is never a turn.
  std::vector<std::size_t> turns;
  std::size_t extreme = lo;
  int direction = 0;
  for (std::size_t i = lo + 1; i < hi; ++i) {
    // For 60, 60.5, 61, 60.9, 60.6 the extreme climbs to 61; 60.9 is only 0.1 back and changes
    // nothing, while 60.6 is 0.4 back, which makes 61 a turn and flips the direction.
    const double step = p(i) - p(extreme);
    if (direction == 0) {
      if (std::abs(step) >= TURN_SEMITONES) {
        direction = step > 0 ? 1 : -1;
        extreme = i;
      }
    } else if (direction * step >= 0) {
      extreme = i;
    } else if (-direction * step >= TURN_SEMITONES) {
      turns.push_back(extreme);
      direction = -direction;
      extreme = i;
    }
  }

  // A swing runs from one turn to the next, half a cycle. The width limits of 0.04 to 0.22 s thus
  // admit about 2.3 to 12.5 cycles a second.
  auto qualifies = [&](std::size_t a, std::size_t b) {
    const double width = static_cast<double>(b - a) * HOP_SECONDS;
    const double depth = std::abs(p(b) - p(a));
    if (width < MIN_SWING_SECONDS || width > MAX_SWING_SECONDS) return false;
    if (depth < MIN_SWING_DEPTH || depth > MAX_SWING_DEPTH) return false;
    // A sung step is a plateau and a brief move; vibrato keeps moving through its swing.
    std::size_t moving = 0;
    for (std::size_t i = a + 1; i <= b; ++i)
      if (std::abs(p(i) - p(i - 1)) > MOVING_STEP_SHARE * depth) ++moving;
    return static_cast<double>(moving) >= MIN_MOVING_SHARE * static_cast<double>(b - a);
  };

  std::size_t k = 0;
  // A group needs at least four turns, which is three swings in a row; m ends one past its last
  // turn.
  while (k + 3 < turns.size()) {
    double centre_sum = 0.0;
    std::size_t centres = 0;
    std::size_t m = k + 1;
    while (m < turns.size() && qualifies(turns[m - 1], turns[m])) {
      const double centre = (p(turns[m - 1]) + p(turns[m])) * 0.5;
      // Each swing's midpoint is held against the mean of those before it, so swings riding on a
      // glide stop belonging together.
      if (centres > 0 && std::abs(centre - centre_sum / static_cast<double>(centres)) > CENTRE_DRIFT_SEMITONES) break;
      centre_sum += centre;
      ++centres;
      ++m;
    }
    if (m - k < 4) {
      ++k;
      continue;
    }
    const double centre = centre_sum / static_cast<double>(centres);
    double radius = 0.0;
    for (std::size_t j = k; j < m; ++j) radius = std::max(radius, std::abs(p(turns[j]) - centre));
    radius += RADIUS_MARGIN_SEMITONES;
    // At most one partial swing, and never more than 10 frames, is taken on either side.
    std::size_t start = turns[k];
    std::size_t end = turns[m - 1] + 1;
    const std::size_t left = std::min(turns[k + 1] - turns[k], MAX_EDGE_FRAMES);
    // end is exclusive and already one past the last turn, so the <= on the right and the < on the
    // left admit the same number of extra frames.
    const std::size_t right = std::min(turns[m - 1] - turns[m - 2], MAX_EDGE_FRAMES);
    while (start > lo && turns[k] - start < left && std::abs(p(start - 1) - centre) <= radius) --start;
    while (end < hi && end - turns[m - 1] <= right && std::abs(p(end) - centre) <= radius) ++end;
    spans.push_back(Span{start, end});
    k = m - 1;  // the group's last turn may start the next one
  }
}

std::vector<SungNote> rejoin_frame_vibrato(std::span<const SungNote> notes, std::span<const PitchFrame> frames,
                                           double duration_seconds, std::string_view analysis_id) {
  // Reaches vibrato the note pass cannot: that one takes targets within a semitone of the centre,
  // while a swing here may be up to 3 semitones deep.
  Contour contour(frames.size());
  for (std::size_t i = 0; i < frames.size(); ++i)
    if (frames[i].frequency_hz) contour[i] = midi_of(frames[i]);

  std::vector<Span> spans;
  for (std::size_t lo = 0; lo < frames.size();) {
    if (!contour[lo]) {
      ++lo;
      continue;
    }
    std::size_t hi = lo;
    while (hi < frames.size() && contour[hi]) ++hi;
    find_vibrato(contour, spans, lo, hi);
    lo = hi;
  }

  struct Region {
    double start;
    double end;
  };
  std::vector<Region> regions;
  for (const Span& s : spans) {
    Region r{frames[s.begin].time_seconds,
             std::min(frames[s.end - 1].time_seconds + HOP_SECONDS, duration_seconds)};
    // Widens the region to whole notes, so none is cut in two. A region of 1.00 to 1.60 s meeting
    // notes at 0.80 to 1.10 and 1.55 to 1.90 becomes 0.80 to 1.90.
    for (const auto& n : notes) {
      if (n.end_seconds > r.start + TIME_EPSILON && n.start_seconds < r.end - TIME_EPSILON) {
        r.start = std::min(r.start, n.start_seconds);
        r.end = std::max(r.end, n.end_seconds);
      }
    }
    // Two groups can share a turn or reach into the same note; their regions then become one, and
    // a single note replaces them.
    if (!regions.empty() && r.start < regions.back().end - TIME_EPSILON)
      regions.back().end = std::max(regions.back().end, r.end);
    else
      regions.push_back(r);
  }

  std::vector<SungNote> out;
  std::size_t next = 0;
  for (const Region& r : regions) {
    for (; next < notes.size() && notes[next].end_seconds <= r.start + TIME_EPSILON; ++next)
      out.push_back(notes[next]);
    while (next < notes.size() && notes[next].start_seconds < r.end - TIME_EPSILON) ++next;
    // One new note stands for all those just skipped. A region that met no note still adds one, as
    // fast, wide vibrato can leave only runs too short for segment_notes.
    out.push_back(measure_note(frames, r.start, r.end));
  }
  for (; next < notes.size(); ++next) out.push_back(notes[next]);
  renumber(out, analysis_id);
  return out;
}

std::vector<KeyCandidate> rank_keys(std::span<const SungNote> notes) {
  std::array<double, 12> histogram{};
  for (const auto& n : notes) {
    // Folds octaves together: 60 and 72 both land in class 0. Adding 12 before the second
    // remainder keeps a negative pitch in range, so -1 gives 11.
    const auto rounded = static_cast<long long>(std::round(n.measured_midi));
    histogram[static_cast<std::size_t>(((rounded % 12) + 12) % 12)] +=
        (n.end_seconds - n.start_seconds) * n.confidence;
  }
  double total = 0.0;
  std::size_t classes = 0;
  for (double h : histogram) {
    total += h;
    if (h > MIN_CLASS_WEIGHT) ++classes;
  }
  // A sustained single note, or two, cannot establish a scale.
  if (total < MIN_KEY_WEIGHT || classes < MIN_KEY_CLASSES) return {};

  std::vector<KeyCandidate> candidates;
  for (int tonic = 0; tonic < 12; ++tonic) {
    for (const Scale scale : {Scale::Major, Scale::Minor}) {
      const auto& offsets = scale == Scale::Major ? MAJOR_OFFSETS : MINOR_OFFSETS;
      // Summed in pitch-class order, not offset order: a major key and its relative minor hold
      // the same classes, and only the same order of additions makes their scores equal.
      std::array<bool, 12> in_scale{};
      for (int offset : offsets) in_scale[static_cast<std::size_t>((tonic + offset) % 12)] = true;
      double fit = 0.0;
      for (std::size_t c = 0; c < 12; ++c)
        if (in_scale[c]) fit += histogram[c];
      // The score is the share of the weight that lies in the scale, 1.0 when every note fits. The
      // early return above guarantees that total is not zero.
      candidates.push_back(KeyCandidate{MusicalKey{static_cast<PitchClass>(tonic), scale}, fit / total});
    }
  }
  // Stable: on equal scores the lower tonic, then major, stays first (C major before A minor).
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const KeyCandidate& a, const KeyCandidate& b) { return a.confidence > b.confidence; });
  // Cuts the 24 ranked keys down to the best few, so the sort must come first.
  candidates.resize(MAX_KEY_CANDIDATES);
  return candidates;
}

AppResult<PitchAnalysis> run(const AudioAsset& asset, const CancelFlag& cancelled, Executor& executor) {
  PELMORA_TRY(std::vector<PitchFrame> frames, measure_frames(asset, cancelled, executor));
  // Taken only once the frames are measured: an analysis cancelled during measurement uses none.
  PitchAnalysis analysis;
  analysis.analysis_id = next_id("analysis");
  analysis.asset_id = asset.metadata.asset_id;
  const double duration = asset.metadata.duration_seconds;
  auto notes = segment_notes(frames, duration, analysis.analysis_id);
  notes = rejoin_vibrato(notes, frames, analysis.analysis_id);
  notes = rejoin_frame_vibrato(notes, frames, duration, analysis.analysis_id);
  analysis.key_candidates = rank_keys(notes);
  analysis.warnings = {MONOPHONIC_WARNING, ESTIMATE_WARNING};
  if (asset.metadata.channels == 2) analysis.warnings.emplace_back(STEREO_WARNING);
  if (notes.empty()) analysis.warnings.emplace_back(NO_NOTES_WARNING);
  // Frames and notes are moved out only here, after the last step that reads them.
  analysis.frames = std::move(frames);
  analysis.notes = std::move(notes);
  // A cancel that arrives while notes and keys are worked out still discards the finished result.
  PELMORA_TRY_VOID(check_cancel(cancelled));
  return analysis;
}

}  // namespace pelmora::analysis
