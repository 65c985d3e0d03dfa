/*
 * Shifts the pitch of a voice by laying its own cycles down again at a new spacing, over a plain
 * copy of the recording. A render walks its range in hops, gathers voiced runs and cuts regions
 * around their shifted hops. In a region it tracks one mark per cycle, plans the output marks,
 * overlap-adds windowed grains and blends them in at matched loudness. The cached path splits the
 * range at unvoiced hops, keeps pieces whose controls are unchanged and renders the rest through
 * an executor. Positions are frames of the whole recording unless an offset is taken off.
 */
#include "processing/voice_shift.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "processing/pitch.hpp"
#include "processing/tuning/points.hpp"
#include "processing/tuning/smoothing.hpp"

namespace pelmora::voice_shift {

namespace {

constexpr double MIN_CONFIDENCE = 0.8;
constexpr double PAIR_SECONDS = 0.04;      // valid frames at most this far apart are interpolated
constexpr double NEAREST_SECONDS = 0.012;  // a lone frame answers only this close to it
// A ratio of 1.5 is about seven semitones.
constexpr double JUMP_RATIO = 1.5;
// The shifter reads the shift once a control step, so its hop is the control grid's.
constexpr double HOP_SECONDS = tuning::CONTROL_SECONDS;
constexpr double GUARD_SECONDS = 0.04;
constexpr double MIN_REGION_SECONDS = 0.05;
constexpr double SHIFT_FLOOR = 0.0001;  // semitones: anything smaller is no shift
// Sets grain widths and loudness windows where the tracker gives no frequency inside a region.
constexpr double FALLBACK_HZ = 220.0;
constexpr double CACHE_MARGIN_SECONDS = 0.04;
constexpr std::size_t POLL_EVERY = 256;
constexpr double PI = std::numbers::pi;

bool valid(const PitchFrame& frame) {
  if (!frame.frequency_hz || frame.confidence < MIN_CONFIDENCE) return false;
  const double hz = *frame.frequency_hz;
  return std::isfinite(hz) && hz >= pitch::MIN_HZ && hz <= pitch::MAX_HZ;
}

// Gives the top of the parabola through three neighbouring values, with i the position of the
// middle one. Values 0, 1 and 0.5 put it about 0.17 after i. The result stays within half a step
// of i, and a nearly straight line returns i itself.
double parabola(double i, double y0, double y1, double y2) {
  const double d = y0 - 2.0 * y1 + y2;
  if (std::abs(d) > 1e-12) return i + std::clamp(0.5 * (y0 - y2) / d, -0.5, 0.5);
  return i;
}

// mono at a fractional position; a negative position extrapolates the first two samples.
double read(std::span<const double> mono, double p) {
  const double base = std::floor(std::max(p, 0.0));
  const auto i = static_cast<std::size_t>(base);
  const double a = i < mono.size() ? mono[i] : 0.0;
  // At the last sample the value is held; beyond it both ends read zero.
  const double b = i + 1 < mono.size() ? mono[i + 1] : a;
  return a + (b - a) * (p - base);
}

double shift_at(std::span<const tuning::Control> controls, double seconds) {
  return tuning::at(controls, seconds).shift;
}

double ramp(double x) { return 0.5 - 0.5 * std::cos(PI * std::clamp(x, 0.0, 1.0)); }

// The integral of a raised-cosine pulse over 0 … u.
double pulse_integral(double u) {
  // The whole pulse has an area of 0.5, so two finished pulses add up to exactly 1, which
  // synthesis_marks relies on.
  u = std::clamp(u, 0.0, 1.0);
  return u / 2.0 - std::sin(2.0 * PI * u) / (4.0 * PI);
}

// Frames lo … hi − 1, counted from the start of the recording, not of the rendered range.
struct Region {
  std::size_t lo;
  std::size_t hi;
};

// Bundles references for one render call and owns none of what they name, so it must not outlive
// that call. out begins at frame start, which has to be taken off when writing.
struct Span {
  const AudioAsset& asset;
  const PitchAnalysis& analysis;
  std::span<const tuning::Control> controls;
  double rate;
  std::size_t channels;
  std::size_t hop;
  std::size_t start;
  std::vector<float>& out;
  const CancelFlag& cancelled;
  std::span<const TrackedMarks> known;  // marks an earlier render tracked in this span
  std::vector<TrackedMarks>& tracked;   // every region's marks, as this render has them

  std::optional<double> hz_at(double frame) const { return frequency(analysis, frame / rate); }
  double shift(double frame) const { return shift_at(controls, frame / rate); }
  double source(std::size_t frame, std::size_t c) const {
    return asset.samples[frame * channels + c];
  }
};

bool any_shift(const Span& s, Region r) {
  for (std::size_t i = r.lo; i < r.hi; i += s.hop)
    if (std::abs(s.shift(double(i))) > SHIFT_FLOOR) return true;
  return false;
}

// Pitch marks of the region, or fewer than 4 when the voice cannot be tracked there.
AppResult<std::vector<double>> track_marks(const Span& s, Region r, double period) {
  const std::span<const double> mono = s.asset.mono;
  const double lo = double(r.lo);
  const double hi = double(r.hi);
  // The first mark is the highest sample of the region's first period.
  std::vector<double> marks{peak(mono, lo + period / 2.0, period / 2.0, lo, hi - 1.0)};
  for (;;) {
    if (marks.size() % POLL_EVERY == 0) PELMORA_TRY_VOID(check_cancel(s.cancelled));
    const double last = marks.back();
    const auto hz = s.hz_at(last);
    // Losing the pitch ends the tracking but keeps the marks found so far.
    if (!hz) break;
    const double p = s.rate / *hz;
    // A further mark needs more than 1.3 periods of room: with a period of 200 and hi at 10000, a
    // mark at 9740 is the last.
    if (last + p + 0.3 * p >= hi) break;
    // The template spans the distance actually measured between the last two marks; the first time
    // there is only the tracker's period.
    const double previous = marks.size() > 1 ? last - marks[marks.size() - 2] : p;
    const double next = next_mark(mono, last, p, previous, hi - 1.0);
    // Marks must keep rising by more than half a period. Without this the loop could stall, and
    // the divisions by mark distances further on need rising marks.
    if (next <= last + 0.5 * p) break;
    marks.push_back(next);
  }
  return marks;
}

// Gives the mean square of the signal around each mark, from halfway to the previous mark to
// halfway to the next. The outer marks have only one such half.
std::vector<double> grain_powers(std::span<const double> mono, std::span<const double> marks,
                                 Region r) {
  const std::size_t n = marks.size();
  std::vector<double> powers(n, 0.0);
  for (std::size_t k = 0; k < n; ++k) {
    const double left = k > 0 ? (marks[k - 1] + marks[k]) / 2.0 : marks[k];
    const double right = k + 1 < n ? (marks[k] + marks[k + 1]) / 2.0 : marks[k];
    const double lo = double(r.lo);
    const double hi = double(r.hi);
    const double from = std::clamp(std::floor(left), lo, hi);
    // At least one frame is measured unless the region ends first; the power then stays 0.
    const double to = std::min(std::max(std::ceil(right), from + 1.0), hi);
    if (!(to > from)) continue;
    double sum = 0.0;
    for (auto i = std::size_t(from); i < std::size_t(to); ++i) sum += mono[i] * mono[i];
    powers[k] = sum / (to - from);
  }
  return powers;
}

// The last note (searching from the end) that is still sounding within 60 ms of hi.
const SungNote* tail_note(const PitchAnalysis& analysis, double hi_seconds) {
  for (auto it = analysis.notes.rbegin(); it != analysis.notes.rend(); ++it)
    if (it->start_seconds < hi_seconds && it->end_seconds > hi_seconds - 0.06) return &*it;
  return nullptr;
}

// Writes one region into the output. Where it returns early without an error, the output keeps the
// dry samples it was filled with.
AppResult<void> synthesise(const Span& s, Region r) {
  const std::size_t min_frames = std::size_t(s.rate * MIN_REGION_SECONDS);
  if (r.hi - r.lo < min_frames || !any_shift(s, r)) return {};
  // The first mark's period comes from the frequency at lo. lo is either the run's first hop
  // or a guard before a shifted hop, which need not lie on the hop grid, so the tracker may
  // answer none there: the region then stays dry.
  const auto start_hz = s.hz_at(double(r.lo));
  if (!start_hz) return {};
  const double period = s.rate / *start_hz;
  // Marks depend on the recording, its analysis and the region's bounds but not on the controls,
  // so those of an earlier render hold for the same lo and hi.
  const auto same = std::find_if(s.known.begin(), s.known.end(),
                                 [r](const TrackedMarks& m) { return m.lo == r.lo && m.hi == r.hi; });
  if (same != s.known.end()) {
    s.tracked.push_back(*same);
  } else {
    PELMORA_TRY(auto found, track_marks(s, r, period));
    s.tracked.push_back({r.lo, r.hi, std::move(found)});
  }
  // Both branches append, so the last entry is this region's. The reference stays valid because
  // nothing more is appended during this call.
  const std::vector<double>& marks = s.tracked.back().marks;
  const std::size_t count = marks.size();
  if (count < 4) return {};
  const std::span<const double> mono = s.asset.mono;
  const auto powers = grain_powers(mono, marks, r);

  const double lo = double(r.lo);
  const double hi = double(r.hi);
  // Fades last 20 ms, or a quarter of a short region, so that entrance and release cannot overlap.
  const double fade = std::min(0.02 * s.rate, (hi - lo) / 4.0);
  // The attack takes two periods, at least 5 ms and never more than the fade: at 48 kHz and 200 Hz
  // that is 480 frames, or 10 ms.
  const double attack = std::min(std::max(2.0 * period, 0.005 * s.rate), fade);
  const SungNote* tail = tail_note(s.analysis, hi / s.rate);
  // The long release is only for regions of at least 0.3 s whose closing note, if there is one, is
  // also that long; others let go as fast as they enter.
  const bool sustained = hi - lo >= std::round(0.3 * s.rate) &&
                         (tail == nullptr || tail->end_seconds - tail->start_seconds >= 0.3);
  const double release = sustained ? fade : attack;
  const auto targets = synthesis_marks(marks, s.controls, s.rate, hi, release);

  const std::size_t frames = r.hi - r.lo;
  const std::size_t channels = s.channels;
  std::vector<double> sums(frames * channels, 0.0);
  std::vector<double> weights(frames, 0.0);
  for (std::size_t q = 0; q < targets.size(); ++q) {
    if (q % POLL_EVERY == 0) PELMORA_TRY_VOID(check_cancel(s.cancelled));
    const double t = targets[q];
    const auto after = std::upper_bound(marks.begin(), marks.end(), t) - marks.begin();
    // The cap at count − 2 keeps mark j + 1 valid for targets at or past the last mark.
    const std::size_t j = std::min<std::size_t>(after > 0 ? std::size_t(after - 1) : 0, count - 2);
    // Places the target among the source marks: between marks 100 and 300, a target at 150 lies at
    // 0.25 of the cell.
    const double phase = double(j) + (t - marks[j]) / (marks[j + 1] - marks[j]);
    const std::size_t k = std::min<std::size_t>(std::size_t(std::max(std::floor(phase), 0.0)), count - 2);
    double frac = std::clamp(phase - double(k), 0.0, 1.0);
    // A syllable attack or release is not averaged with a much quieter neighbouring cycle.
    const double louder = std::max(powers[k], powers[k + 1]);
    const double quieter = std::min(powers[k], powers[k + 1]);
    // When one cycle has more than twice the power of the other, the nearer one is used alone:
    // powers 1 and 0.3 turn a fraction of 0.4 into 0.
    if (louder > 2.0 * quieter + 1e-15) frac = frac < 0.5 ? 0.0 : 1.0;
    const std::pair<std::size_t, double> grains[] = {{k, 1.0 - frac}, {k + 1, frac}};
    for (const auto& [mark, weight] : grains) {
      if (!(weight > 0.0)) continue;
      const double centre = marks[mark];
      double half;
      if (mark > 0 && mark + 1 < count) {
        // The grain reaches one average local period to each side, so neighbouring grains overlap;
        // an outer mark lacks a neighbour and takes the tracked period.
        half = (marks[mark + 1] - marks[mark - 1]) / 2.0;
      } else {
        half = s.rate / s.hz_at(centre).value_or(FALLBACK_HZ);
      }
      const double first = std::ceil(std::max(t - half, lo));
      const double last = std::floor(std::min(t + half, hi - 1.0));
      for (double i = first; i <= last; i += 1.0) {
        const double delta = i - t;
        const double source = centre + delta;
        // Grains take nothing from outside the region, and the interpolation also needs the sample
        // after the source position.
        if (source < lo || source >= hi - 1.0) continue;
        const double w = weight * (0.5 + 0.5 * std::cos(PI * delta / half));
        const auto local = std::size_t(i) - r.lo;
        // Grains are spaced unevenly, so their windows do not add up to 1; the collected weight is
        // divided out later.
        weights[local] += w;
        for (std::size_t c = 0; c < channels; ++c)
          sums[local * channels + c] += sample(s.asset, source, c) * w;
      }
    }
  }

  // Short-time energy of the source and of the shifted signal, as prefix sums.
  std::vector<double> dry_energy(frames + 1, 0.0);
  std::vector<double> wet_energy(frames + 1, 0.0);
  for (std::size_t l = 0; l < frames; ++l) {
    double dry = 0.0;
    double wet = 0.0;
    for (std::size_t c = 0; c < channels; ++c) {
      const double x = s.source(r.lo + l, c);
      // Where hardly any grain reaches, dividing by the weight would magnify noise, so the source
      // stands in for the energy measure.
      const double y = weights[l] > 0.1 ? sums[l * channels + c] / weights[l] : x;
      dry += x * x;
      wet += y * y;
    }
    // Entry l + 1 holds the energy of frames 0 … l, so any window's sum is one subtraction.
    dry_energy[l + 1] = dry_energy[l] + dry;
    wet_energy[l + 1] = wet_energy[l] + wet;
  }
  // The window is cut at the region's ends and divided by the frames really in it, which is never
  // zero because frame l itself is inside.
  const auto mean = [frames](const std::vector<double>& prefix, std::size_t l, long radius) {
    const auto from = std::size_t(std::max<long>(long(l) - radius, 0));
    const auto to = std::min<std::size_t>(l + std::size_t(radius) + 1, frames);
    return (prefix[to] - prefix[from]) / double(to - from);
  };

  long source_radius = 0;
  long target_radius = 0;
  for (std::size_t l = 0; l < frames; ++l) {
    const std::size_t i = r.lo + l;
    if (l % s.hop == 0) {
      // The loudness windows follow one local pitch cycle of the source and of the output.
      const double hz = s.hz_at(double(i)).value_or(FALLBACK_HZ);
      // Twelve semitones double the frequency: at 48 kHz, 200 Hz shifted up an octave gives a
      // source radius of 120 frames and a target radius of 60.
      const double ratio = std::exp2(s.shift(double(i)) / 12.0);
      source_radius = long(std::round(s.rate / hz / 2.0));
      target_radius = long(std::round(s.rate / (hz * ratio) / 2.0));
    }
    // Frames with too little grain weight keep the dry sample already in the output.
    if (weights[l] < 0.1) continue;
    // The blend is 0 at the region's first and last frame, so the region joins the dry signal on
    // both sides without a step.
    const double blend = ramp(double(l) / attack) * ramp((hi - 1.0 - double(i)) / release);
    const double dry = mean(dry_energy, l, source_radius);
    const double wet = mean(wet_energy, l, target_radius);
    // The tiny terms keep silence from giving 0 / 0, and the limits let the gain at most halve or
    // double the grains.
    const double gain = std::clamp(std::sqrt((dry + 1e-15) / (wet + 1e-15)), 0.5, 2.0);
    for (std::size_t c = 0; c < channels; ++c) {
      const double x = s.source(i, c);
      const double y = sums[l * channels + c] / weights[l];
      s.out[(i - s.start) * channels + c] = float(x * (1.0 - blend) + y * gain * blend);
    }
  }
  return {};
}

// Synthesis regions of one voiced run: every shifted hop with a join guard around it, kept
// inside the run; islands closer than the guard merge so a vibrato's zero crossings never
// switch to dry audio.
std::vector<Region> run_regions(const Span& s, std::size_t voiced_start, std::size_t voiced_end) {
  const auto guard = std::size_t(std::round(s.rate * GUARD_SECONDS));
  std::vector<Region> regions;
  for (std::size_t i = voiced_start; i < voiced_end; i += s.hop) {
    if (!(std::abs(s.shift(double(i))) > SHIFT_FLOOR)) continue;
    // The comparison comes before the subtraction because an unsigned difference below zero would
    // wrap to a huge frame number.
    const std::size_t lo = std::max(i > guard ? i - guard : 0, voiced_start);
    const std::size_t hi = std::min(i + s.hop + guard, voiced_end);
    // Hops come in rising order, so only the latest region can touch the new one. At 48 kHz a
    // shifted hop at 4800 covers 2880 … 6960, and another shifted hop up to 8880 joins it.
    if (!regions.empty() && regions.back().hi >= lo) {
      regions.back().hi = hi;
    } else {
      regions.push_back({lo, hi});
    }
  }
  return regions;
}

// At least one frame, or the loops that advance by a hop would never end.
std::size_t hop_frames(double rate) { return std::max<std::size_t>(std::size_t(std::round(rate * HOP_SECONDS)), 1); }

}  // namespace

// Tries the two frames around t first and then the nearest frame alone. Frames must be in time
// order.
std::optional<double> frequency(const PitchAnalysis& analysis, double t) {
  const auto& frames = analysis.frames;
  const std::size_t n = frames.size();
  // r is the first frame at or after t, so frame r − 1 lies strictly earlier and the interpolation
  // never divides by zero.
  const auto r = std::size_t(
      std::partition_point(frames.begin(), frames.end(),
                           [t](const PitchFrame& f) { return f.time_seconds < t; }) -
      frames.begin());
  if (r > 0 && r < n) {
    const PitchFrame& a = frames[r - 1];
    const PitchFrame& b = frames[r];
    if (valid(a) && valid(b) && b.time_seconds - a.time_seconds <= PAIR_SECONDS) {
      const double fa = *a.frequency_hz;
      const double fb = *b.frequency_hz;
      // A register change or an octave jump of the tracker is not a sweep through the
      // frequencies between: the voiced island ends there.
      if (std::max(fa, fb) / std::min(fa, fb) > JUMP_RATIO) return std::nullopt;
      return fa + (fb - fa) * (t - a.time_seconds) / (b.time_seconds - a.time_seconds);
    }
  }
  if (n == 0) return std::nullopt;
  // Also reached when one of the pair is not valid or the two lie too far apart. Only the nearest
  // frame is asked: an invalid one 3 ms away gives none even if a valid one lies 7 ms away.
  const std::size_t nearest =
      r > 0 && (r == n || t - frames[r - 1].time_seconds < frames[r].time_seconds - t) ? r - 1 : r;
  const PitchFrame& frame = frames[nearest];
  if (std::abs(frame.time_seconds - t) > NEAREST_SECONDS || !valid(frame)) return std::nullopt;
  return *frame.frequency_hz;
}

// Finds the highest sample within radius of pred and inside lo … hi, refined to a fraction of a
// sample. An empty range or signal gives pred back.
double peak(std::span<const double> mono, double pred, double radius, double lo, double hi) {
  const double first = std::min(std::ceil(std::max(pred - radius, lo)), hi);
  const double last = std::min(std::floor(pred + radius), hi);
  if (first > last || mono.empty()) return pred;
  const auto from = std::size_t(std::max(first, 0.0));
  const auto to = std::min(std::size_t(std::max(last, 0.0)), mono.size() - 1);
  // The comparison below accepts equals, so the last of several equal samples wins.
  std::size_t best = from;
  for (std::size_t i = from; i <= to; ++i)
    if (mono[i] >= mono[best]) best = i;
  // At either end of the signal a neighbour is missing, so the whole position is returned
  // unrefined.
  if (best == 0 || best + 1 >= mono.size()) return double(best);
  return parabola(double(best), mono[best - 1], mono[best], mono[best + 1]);
}

// Finds the next cycle by shape: the cycle around the last mark becomes a template, and the
// position whose surroundings resemble it most wins.
double next_mark(std::span<const double> mono, double last, double period, double previous_period,
                 double hi) {
  constexpr int POINTS = 32;
  double templ[POINTS];
  double power = 0.0;
  for (int j = 0; j < POINTS; ++j) {
    // The points run from −0.5 to +0.5 of a period. Template and candidate each use their own
    // period, so the shapes are comparable even while the pitch moves.
    templ[j] = read(mono, last + (j / 31.0 - 0.5) * previous_period);
    power += templ[j] * templ[j];
  }
  const auto score = [&](double x) {
    double cross = 0.0;
    double energy = 0.0;
    for (int j = 0; j < POINTS; ++j) {
      const double y = read(mono, x + (j / 31.0 - 0.5) * period);
      cross += templ[j] * y;
      energy += y * y;
    }
    // Dividing by both energies makes the score independent of loudness, so a swelling note is
    // tracked like a steady one. The floor gives silence a score of 0.
    return cross / std::max(std::sqrt(power * energy), 1e-15);
  };
  // Searches 0.8 to 1.2 periods ahead: with the last mark at 1000 and a period of 200, whole
  // positions 1160 … 1240.
  const double first = std::ceil(last + 0.8 * period);
  const double final = std::min(std::floor(last + 1.2 * period), hi);
  // If hi leaves no candidate, the first position still serves as the result, refined below.
  double best = first;
  double best_score = -INFINITY;
  for (double x = first; x <= final; x += 1.0) {
    const double value = score(x);
    if (value >= best_score) {
      best_score = value;
      best = x;
    }
  }
  return parabola(best, score(best - 1.0), score(best), score(best + 1.0));
}

// Answers where the output cycles go. It counts how many output cycles have passed at each source
// mark, rounds that count at the hand-back, then places a pulse at every whole number. Marks must
// be rising.
std::vector<double> synthesis_marks(std::span<const double> m, std::span<const tuning::Control> controls,
                                    double rate, double hi, double fade) {
  const std::size_t n = m.size();
  if (n < 2) return {};
  // The clock is planned before overlap-add: a last-moment phase catch-up can add several
  // semitones to a short note's release. A whole number of cycles is chosen at the hand-back
  // mark and the fractional error spread over the entrance and release.
  const double settle_from = hi - 2.0 * fade;
  // Starting at 1 keeps the goal behind the first mark, so the duration below is above zero.
  std::size_t goal = 1;
  for (std::size_t k = 2; k < n; ++k)
    if (std::abs(m[k] - (hi - fade)) < std::abs(m[goal] - (hi - fade))) goal = k;

  std::vector<double> phase(n, 0.0);
  for (std::size_t k = 1; k <= goal; ++k) {
    const double mid = (m[k - 1] + m[k]) / 2.0;
    const double release =
        std::clamp((m[goal] - mid) / std::max(m[goal] - settle_from, 1.0), 0.0, 1.0);
    // The shift fades out between settle_from and the goal, so the pitch is back at the source's
    // own when the dry signal takes over.
    const double taper = 0.5 - 0.5 * std::cos(PI * release);
    // One source cycle adds as many output cycles as the frequency ratio: 2 for an octave up, 1
    // for no shift.
    phase[k] = phase[k - 1] + std::exp2(shift_at(controls, mid / rate) * taper / 12.0);
  }
  // At most half a cycle either way: a phase of 17.3 at the goal gives −0.3.
  const double error = std::round(phase[goal]) - phase[goal];
  const double duration = m[goal] - m[0];
  const double width = std::min(0.06 * rate, duration / 2.0);
  for (std::size_t k = 0; k <= goal; ++k) {
    const double t = m[k] - m[0];
    double correction;
    // Up to 120 ms there is no steady middle to spare, so the error is spread over the whole
    // length.
    if (duration <= 0.12 * rate) {
      const double u = t / duration;
      correction = u * u * (3.0 - 2.0 * u);
    } else {
      // One half of the error goes into the first 60 ms and the other into the last 60 ms before
      // the goal; between them the correction stays at 0.5 and the pitch is not bent.
      correction = pulse_integral(t / width) + pulse_integral((t - duration + width) / width);
    }
    phase[k] += error * correction;
  }
  // From the hand-back on, the wet and the dry follow the identical source pulses.
  for (std::size_t k = goal + 1; k < n; ++k) phase[k] = phase[goal] + double(k - goal);

  std::vector<double> pulses;
  const double total = std::floor(phase[n - 1]);
  for (double q = 0.0; q < total; q += 1.0) {
    const auto after = std::upper_bound(phase.begin(), phase.end(), q) - phase.begin();
    const std::size_t k = std::min<std::size_t>(after > 0 ? std::size_t(after - 1) : 0, n - 2);
    // Turns a cycle number back into a position: with phases 0 and 2 at marks 100 and 300, pulse 1
    // falls at 200.
    pulses.push_back(m[k] + (q - phase[k]) / (phase[k + 1] - phase[k]) * (m[k + 1] - m[k]));
  }
  return pulses;
}

// One channel at a fractional frame position. Everything before the first and after the last frame
// reads as zero, and so does a recording without channels.
double sample(const AudioAsset& asset, double pos, std::size_t channel) {
  const std::size_t channels = asset.metadata.channels;
  const std::size_t frames = channels == 0 ? 0 : asset.samples.size() / channels;
  const double base = std::floor(pos);
  if (base < 0.0) return 0.0;
  const auto i = std::size_t(base);
  const double x = i < frames ? asset.samples[i * channels + channel] : 0.0;
  const double y = i + 1 < frames ? asset.samples[(i + 1) * channels + channel] : 0.0;
  return x + (y - x) * (pos - base);
}

namespace {

// Does the work of both render paths. known offers marks from an earlier render and may be empty;
// tracked receives the marks of this one.
AppResult<std::vector<float>> render_tracking(const AudioAsset& asset, const PitchAnalysis& analysis,
                                              std::span<const tuning::Control> controls,
                                              std::size_t start, std::size_t end,
                                              const CancelFlag& cancelled,
                                              std::span<const TrackedMarks> known,
                                              std::vector<TrackedMarks>& tracked) {
  const std::size_t channels = asset.metadata.channels;
  const double rate = asset.metadata.sample_rate_hz;
  // The output starts as the dry recording, so unvoiced and unshifted stretches need no further
  // work.
  std::vector<float> out(asset.samples.begin() + std::ptrdiff_t(start * channels),
                         asset.samples.begin() + std::ptrdiff_t(end * channels));
  const Span s{asset, analysis, controls, rate, channels, hop_frames(rate), start, out, cancelled,
               known, tracked};
  std::size_t pos = start;
  while (pos < end) {
    PELMORA_TRY_VOID(check_cancel(cancelled));
    // Voicing is tested once a hop, counted from start; a different start can therefore place the
    // run boundaries differently.
    if (!s.hz_at(double(pos))) {
      pos = std::min(pos + s.hop, end);
      continue;
    }
    const std::size_t voiced_start = pos;
    do {
      // The hop at pos is already known to be voiced, so the run takes it before testing the next.
      // The last hop may be cut short by end.
      pos = std::min(pos + s.hop, end);
    } while (pos < end && s.hz_at(double(pos)));
    for (const Region& region : run_regions(s, voiced_start, pos))
      PELMORA_TRY_VOID(synthesise(s, region));
  }
  return out;
}

}  // namespace

AppResult<std::vector<float>> render(const AudioAsset& asset, const PitchAnalysis& analysis,
                                     std::span<const tuning::Control> controls, std::size_t start,
                                     std::size_t end, const CancelFlag& cancelled) {
  std::vector<TrackedMarks> tracked;
  return render_tracking(asset, analysis, controls, start, end, cancelled, {}, tracked);
}

// Gives the range as consecutive pieces, each with its samples, marks and the controls it was made
// from, so that the result can serve as previous next time.
AppResult<CachedRender> render_cached(const AudioAsset& asset, const PitchAnalysis& analysis,
                                      std::span<const tuning::Control> controls, std::size_t start,
                                      std::size_t end, std::span<const CachedRegion> previous,
                                      const CancelFlag& cancelled, Executor& executor) {
  const double rate = asset.metadata.sample_rate_hz;
  const std::size_t hop = hop_frames(rate);
  // Cuts at the first unvoiced hop after each voiced run, on the section's own hop grid: the
  // shifter resets its synthesis there, so the pieces join into exactly the whole render.
  std::vector<std::size_t> bounds{start};
  bool was_voiced = false;
  for (std::size_t pos = start; pos < end; pos += hop) {
    // This must use the same hop grid and voicing test as render_tracking, or the cuts could fall
    // inside a voiced run.
    const bool voiced = frequency(analysis, double(pos) / rate).has_value();
    // Cutting only where voice ends gives each piece at most one voiced run, with any unvoiced
    // lead-in before it.
    if (was_voiced && !voiced) bounds.push_back(pos);
    was_voiced = voiced;
  }
  // An empty range leaves a single bound and so no pieces.
  if (bounds.back() != end) bounds.push_back(end);

  CachedRender result;
  std::vector<std::size_t> fresh;  // the regions no earlier render holds
  for (std::size_t b = 0; b + 1 < bounds.size(); ++b) {
    const std::size_t lo = bounds[b];
    const std::size_t hi = bounds[b + 1];
    // The compared controls reach 40 ms past both ends: a piece from 1 s to 2 s is checked over
    // 0.96 … 2.04 s, so a change just outside also renders it again.
    const std::size_t to = std::min(
        tuning::ceil_index((double(hi) / rate + CACHE_MARGIN_SECONDS)) + 1, controls.size());
    // The cap at to keeps the window valid, if empty, when the curve ends before the piece.
    const std::size_t from = std::min(
        tuning::floor_index(std::max(double(lo) / rate - CACHE_MARGIN_SECONDS, 0.0)), to);
    const std::span<const tuning::Control> window = controls.subspan(from, to - from);
    std::shared_ptr<const std::vector<float>> samples;
    std::shared_ptr<const std::vector<TrackedMarks>> marks;
    for (const CachedRegion& old : previous) {
      if (old.start != lo || old.end != hi) continue;
      // Taken over even if the controls differ: the piece is then rendered again but its marks
      // need not be tracked again.
      marks = old.marks;
      // Window lengths are compared too, and one point that differs in any field is enough for a
      // new render.
      if (std::equal(old.controls.begin(), old.controls.end(), window.begin(), window.end())) {
        samples = old.samples;
      }
      break;
    }
    if (!samples) {
      // Indexes are kept instead of references because the list of regions is still growing and
      // may move.
      fresh.push_back(result.regions.size());
      result.processed_seconds += double(hi - lo) / rate;
    }
    result.regions.push_back({lo, hi, {window.begin(), window.end()}, std::move(samples), std::move(marks)});
  }

  // Regions depend only on the arguments, so they render side by side.
  PELMORA_TRY_VOID(run_all(executor, fresh.size(), [&](std::size_t k) -> AppResult<void> {
    // The list has its final size by now, so this reference stays valid. Each task writes only to
    // its own region, which is why no lock is needed.
    CachedRegion& region = result.regions[fresh[k]];
    PELMORA_TRY_VOID(check_cancel(cancelled));
    const std::span<const TrackedMarks> known =
        region.marks ? std::span<const TrackedMarks>(*region.marks) : std::span<const TrackedMarks>();
    std::vector<TrackedMarks> tracked;
    PELMORA_TRY(auto rendered, render_tracking(asset, analysis, controls, region.start, region.end,
                                               cancelled, known, tracked));
    region.samples = std::make_shared<const std::vector<float>>(std::move(rendered));
    // New vectors are made and the old ones left unchanged, as earlier renders may still share
    // them.
    region.marks = std::make_shared<const std::vector<TrackedMarks>>(std::move(tracked));
    return {};
  }));
  return result;
}

// Joins the pieces in list order. Each must hold its samples, and out must have room for all of
// them together.
void copy_regions(std::span<const CachedRegion> regions, std::span<float> out) {
  auto at = out.begin();
  for (const CachedRegion& region : regions) at = std::copy(region.samples->begin(), region.samples->end(), at);
}

// Copies only frames from … to − 1, with out beginning at frame from. Parts of out that no region
// covers are left as they are.
void copy_regions_part(std::span<const CachedRegion> regions, std::size_t channels, std::size_t from,
                       std::size_t to, std::span<float> out) {
  for (const CachedRegion& region : regions) {
    const std::size_t lo = std::max(region.start, from);
    const std::size_t hi = std::min(region.end, to);
    if (lo >= hi) continue;
    // Frame numbers become sample offsets here: for a stereo region 1000 … 3000 and the part 2000
    // … 4000, 2000 samples are copied from offset 2000 to the start of out.
    const auto first = region.samples->begin() + std::ptrdiff_t((lo - region.start) * channels);
    std::copy(first, first + std::ptrdiff_t((hi - lo) * channels), out.begin() + std::ptrdiff_t((lo - from) * channels));
  }
}

}  // namespace pelmora::voice_shift
