/*
 * Writes melodies and turns them into sound. song and runs draw notes from a seeded Random into a
 * Phrase; render then steps through the samples, asks voice_at for pitch, vibrato and loudness,
 * and adds up harmonics weighted by the vowel's formants, with noise on top. Results repeat
 * because each function owns its Random and draws in a fixed order, so an added, removed or moved
 * draw changes the output for existing seeds.
 */
#include "support/synth.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace pelmora::synth {
namespace {

// Semitones above the octave's C for the seven scale steps. scale_midi indexes it with degree % 7,
// so a degree must not be negative; degree 7 gives 48 + 12 + 0 = 60.
constexpr int C_MAJOR[] = {0, 2, 4, 5, 7, 9, 11};

// C4 plus scale steps above it, up to two octaves.
double scale_midi(int degree) { return 48.0 + 12.0 * (degree / 7) + C_MAJOR[degree % 7]; }

// A phrase of this length, rate and seed with no notes yet.
Phrase unsung(double seconds, std::uint64_t seed, std::uint32_t sample_rate) {
  Phrase p;
  p.sample_rate = sample_rate;
  p.seed = seed;
  p.duration_seconds = seconds;
  return p;
}

constexpr double TWO_PI = 2.0 * std::numbers::pi;
constexpr double ATTACK_SECONDS = 0.03;
constexpr double RELEASE_SECONDS = 0.04;
constexpr double HIGHEST_HARMONIC_HZ = 5000.0;
constexpr std::size_t AMPLITUDE_BLOCK = 32;

struct Formant {
  double hz;
  double bandwidth_hz;
  double gain;
};

std::array<Formant, 3> formants(Vowel vowel) {
  switch (vowel) {
    case Vowel::A: return {{{800, 80, 1.0}, {1150, 90, 0.6}, {2900, 120, 0.25}}};
    case Vowel::E: return {{{400, 70, 1.0}, {2100, 100, 0.5}, {2800, 120, 0.25}}};
    case Vowel::I: return {{{280, 60, 1.0}, {2250, 100, 0.4}, {2900, 120, 0.25}}};
    case Vowel::O: return {{{450, 70, 1.0}, {800, 80, 0.6}, {2830, 120, 0.2}}};
    case Vowel::U: return {{{325, 60, 1.0}, {700, 80, 0.4}, {2530, 120, 0.15}}};
  }
  return {};
}

// The vocal tract's gain at a frequency: a floor plus three resonances.
double tract_gain(const std::array<Formant, 3>& fs, double hz) {
  double g = 0.08;
  for (const auto& f : fs) {
    // Distance from the centre in half bandwidths: a resonance adds its full gain at its centre
    // and half of it at x = 1, which for the first formant of A is 840 Hz.
    const double x = (hz - f.hz) / (0.5 * f.bandwidth_hz);
    g += f.gain / (1.0 + x * x);
  }
  return g;
}

class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {  // splitmix64
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // The top 53 bits, as many as a double holds exactly, scaled by 2^-53: 0 is possible, 1 is not.
  // centred therefore lies in [-1, 1).
  double uniform() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
  double centred() { return 2.0 * uniform() - 1.0; }

 private:
  std::uint64_t state_;
};

double smoothstep(double x) {
  // The clamp lets callers pass times outside a ramp: before it they get 0, after it 1.
  x = std::clamp(x, 0.0, 1.0);
  return x * x * (3.0 - 2.0 * x);
}

// The tolerance absorbs rounding in times that were added up; overlapping notes count as touching
// too.
bool touching(const Note& a, const Note& b) { return b.start_seconds - a.end_seconds <= 1e-9; }

// Pitch (fractional MIDI, vibrato excluded), vibrato depth and loudness at time t.
struct Voice {
  double midi;
  double vibrato_cents;
  double vibrato_hz;
  double envelope;
};

// Needs at least one note, and calls with rising t that share one cursor, since the cursor never
// steps back. During a rest it stays on the note before, so the pitch holds while the envelope is
// 0.
Voice voice_at(const Phrase& p, double t, std::size_t& cursor) {
  const auto& notes = p.notes;
  while (cursor + 1 < notes.size() && t >= notes[cursor + 1].start_seconds) ++cursor;
  const Note& n = notes[cursor];
  auto sung = [](const Note& x) { return x.midi + x.detune_cents / 100.0; };
  Voice v{sung(n), n.vibrato_cents, n.vibrato_hz, 0.0};

  const bool legato_in = cursor > 0 && touching(notes[cursor - 1], n);
  const bool legato_out = cursor + 1 < notes.size() && touching(n, notes[cursor + 1]);
  if (t >= n.start_seconds && t < n.end_seconds) {
    // A legato side gets no ramp, so loudness does not dip at the boundary. Elsewhere the voice is
    // at half strength 15 ms after the start and 20 ms before the end.
    const double attack = legato_in ? 1.0 : smoothstep((t - n.start_seconds) / ATTACK_SECONDS);
    const double release = legato_out ? 1.0 : smoothstep((n.end_seconds - t) / RELEASE_SECONDS);
    v.envelope = std::min(attack, release);
  }
  const double half = 0.5 * p.glide_seconds;
  auto blend = [&](const Note& from, const Note& to, double boundary) {
    // w reaches 0.5 exactly at the boundary, where the cursor moves to the next note. Both notes
    // blend over the same window, so the pitch has no jump there: with a glide of 0.05 and a
    // boundary at 1.0 it runs from 0.975 to 1.025.
    const double w = smoothstep((t - (boundary - half)) / p.glide_seconds);
    v.midi = sung(from) + (sung(to) - sung(from)) * w;
    v.vibrato_cents = from.vibrato_cents + (to.vibrato_cents - from.vibrato_cents) * w;
  };
  if (legato_in && t < n.start_seconds + half) blend(notes[cursor - 1], n, n.start_seconds);
  if (legato_out && t >= n.end_seconds - half) blend(n, notes[cursor + 1], n.end_seconds);
  return v;
}

}  // namespace

double midi_to_hz(double midi) { return 440.0 * std::pow(2.0, (midi - 69.0) / 12.0); }

Audio render(const Phrase& p) {
  const double sr = static_cast<double>(p.sample_rate);
  double duration = p.duration_seconds;
  if (duration <= 0.0) duration = (p.notes.empty() ? 0.0 : p.notes.back().end_seconds) + 0.25;
  const auto frames = static_cast<std::size_t>(std::llround(duration * sr));
  Audio out{p.sample_rate, p.channels, std::vector<double>(frames * p.channels, 0.0)};

  Random random(p.seed);
  const auto tract = formants(p.vowel);
  // Staying below half the sample rate keeps harmonics from folding back as false tones: 3600 Hz
  // at a rate of 8000, 5000 Hz at 44100.
  const double top_hz = std::min(HIGHEST_HARMONIC_HZ, 0.45 * sr);
  std::vector<double> amplitudes;
  // Phases are accumulated sample by sample, so a changing pitch bends the wave without a click.
  // The fmod keeps them small and thus precise over long phrases.
  double phase = 0.0, vibrato_phase = 0.0;
  std::size_t cursor = 0;
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / sr;
    double voice = 0.0, envelope = 0.0;
    if (!p.notes.empty()) {
      const Voice v = voice_at(p, t, cursor);
      const double midi = v.midi + v.vibrato_cents / 100.0 * std::sin(vibrato_phase);
      const double f0 = midi_to_hz(midi);
      vibrato_phase = std::fmod(vibrato_phase + TWO_PI * v.vibrato_hz / sr, TWO_PI);
      phase = std::fmod(phase + TWO_PI * f0 / sr, TWO_PI);
      envelope = v.envelope;
      // The harmonic weights change slowly, so they are worked out once per block. Sample 0 starts
      // a block, which fills them before their first use.
      if (i % AMPLITUDE_BLOCK == 0) {
        // At 220 Hz and a 5000 Hz limit this is 22 harmonics. At least one is kept even when f0
        // lies above the limit, so power is not 0 in the division below.
        const auto count = static_cast<std::size_t>(std::max(1.0, std::floor(top_hz / f0)));
        amplitudes.assign(count, 0.0);
        double power = 0.0;
        for (std::size_t k = 1; k <= count; ++k) {
          amplitudes[k - 1] = tract_gain(tract, f0 * static_cast<double>(k)) / static_cast<double>(k);
          // A sine of amplitude a has a mean square of a²/2, and harmonics of different frequency
          // simply add.
          power += 0.5 * amplitudes[k - 1] * amplitudes[k - 1];
        }
        // Unit RMS whatever the pitch and vowel, so `level` is the voice's RMS.
        for (auto& a : amplitudes) a /= std::sqrt(power);
      }
      if (envelope > 0.0) {
        // sin(kφ) by the Chebyshev recurrence: one sin/cos per sample for every harmonic.
        const double s1 = std::sin(phase), c2 = 2.0 * std::cos(phase);
        // Starts from sin(0) and sin(φ); each step uses sin((k+1)φ) = 2cos(φ)sin(kφ) −
        // sin((k−1)φ).
        double previous = 0.0, current = s1;
        for (double a : amplitudes) {
          voice += a * current;
          const double next = c2 * current - previous;
          previous = current;
          current = next;
        }
        voice *= p.level * envelope;
      }
    }
    for (std::uint16_t c = 0; c < p.channels; ++c) {
      const double gain = c < p.channel_gains.size() ? p.channel_gains[c] : 1.0;
      // Drawn afresh for each channel, voiced or not, so the noise differs between channels and
      // its draws do not depend on the notes. At the default level it peaks near 0.002 in rests
      // and 0.006 under the full voice.
      const double breath = p.breath_level * (1.0 + 2.0 * envelope) * random.centred();
      out.interleaved[i * p.channels + c] = gain * voice + breath;
    }
  }
  return out;
}

std::vector<double> sine(double hz, std::uint32_t sample_rate, std::size_t count, double amplitude) {
  std::vector<double> out(count);
  for (std::size_t i = 0; i < count; ++i)
    out[i] = amplitude * std::sin(TWO_PI * hz * static_cast<double>(i) / static_cast<double>(sample_rate));
  return out;
}

Phrase song(double seconds, std::uint64_t seed, std::uint32_t sample_rate) {
  Random random(seed);
  Phrase p = unsung(seconds, seed, sample_rate);
  double t = 0.3;
  int degree = 7;  // C4 + one octave of scale steps around it
  while (true) {
    const int notes_in_phrase = 3 + static_cast<int>(random.next() % 6);
    for (int k = 0; k < notes_in_phrase; ++k) {
      const bool held = random.uniform() < 0.2;
      const double length = held ? 0.8 + random.uniform() : 0.18 + 0.3 * random.uniform();
      // The only way out of the loop: the first note that would run into the last 0.3 s ends the
      // song. Below about 0.78 s not even the shortest note fits and the phrase stays empty.
      if (t + length > seconds - 0.3) return p;
      // Moves by -2 to 2 steps, 0 included, and the clamp keeps the notes within MIDI 48 to 71.
      degree = std::clamp(degree + static_cast<int>(random.next() % 5) - 2, 0, 13);
      Note n;
      n.start_seconds = t;
      n.end_seconds = t + length;
      n.midi = scale_midi(degree);
      n.detune_cents = 30.0 * random.centred();
      n.vibrato_cents = held ? 40.0 + 30.0 * random.uniform() : 0.0;
      p.notes.push_back(n);
      const bool legato = random.uniform() < 0.5;
      // A legato note starts at exactly the previous end, which ideal_analysis compares with ==.
      t = n.end_seconds + (legato ? 0.0 : 0.05 + 0.1 * random.uniform());
    }
    t += 0.4 + 0.8 * random.uniform();
  }
}

Phrase runs(double seconds, std::uint64_t seed, std::uint32_t sample_rate) {
  Random random(seed);
  Phrase p = unsung(seconds, seed, sample_rate);
  double t = 0.3;
  int degree = 7;
  while (true) {
    const int notes_in_run = 16 + static_cast<int>(random.next() % 16);
    for (int k = 0; k < notes_in_run; ++k) {
      const double length = 0.14 + 0.08 * random.uniform();
      if (t + length > seconds - 0.3) return p;
      // Never the same pitch twice in a row, so touching notes stay two notes.
      const int step = 1 + static_cast<int>(random.next() % 2);
      // Goes down only if that stays at 0 or above, and must go down if up would pass 13. From 12
      // with a step of 2 it drops to 10; from 0 it always rises.
      const bool down = degree - step >= 0 && (degree + step > 13 || random.uniform() < 0.5);
      degree += down ? -step : step;
      Note n;
      n.start_seconds = t;
      n.end_seconds = t + length;
      n.midi = scale_midi(degree);
      n.detune_cents = 30.0 * random.centred();
      p.notes.push_back(n);
      t = n.end_seconds;
    }
    t += 0.15 + 0.15 * random.uniform();
  }
}

}  // namespace pelmora::synth
