#pragma once
// Synthetic sung phrases with known notes, for engine tests and benchmarks: a harmonic
// source shaped by vowel formants, vibrato, glides between legato notes, breath noise and
// chosen detuning, mono or stereo at any rate. Deterministic for a given seed.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pelmora::synth {

struct Note {
  double start_seconds = 0.0;
  double end_seconds = 0.0;
  double midi = 60.0;          // the note meant
  double detune_cents = 0.0;   // how far off the singer holds it
  double vibrato_cents = 0.0;  // peak deviation of the vibrato, 0 for none
  double vibrato_hz = 5.5;
};

enum class Vowel { A, E, I, O, U };

struct Phrase {
  std::vector<Note> notes;  // in time order, not overlapping; touching notes are sung legato
  std::uint32_t sample_rate = 44100;
  std::uint16_t channels = 1;
  double duration_seconds = 0.0;   // 0: the last note's end plus 0.25 s
  double level = 0.1;              // RMS of the held voice
  double glide_seconds = 0.05;     // pitch glide across a legato boundary
  double breath_level = 0.002;     // noise level, everywhere, a little louder under the voice
  Vowel vowel = Vowel::A;
  std::vector<double> channel_gains = {1.0, 0.6};  // the voice's gain per channel
  std::uint64_t seed = 1;
};

struct Audio {
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  std::vector<double> interleaved;

  std::size_t frames() const { return channels == 0 ? 0 : interleaved.size() / channels; }
};

double midi_to_hz(double midi);

Audio render(const Phrase& phrase);

// A plain sine of count samples, starting at phase 0.
std::vector<double> sine(double hz, std::uint32_t sample_rate, std::size_t count, double amplitude = 0.5);

// A song-like melody in C major of about the given length: phrases of notes with rests
// between them, some held notes with vibrato, some legato steps. Same seed, same song.
Phrase song(double seconds, std::uint64_t seed, std::uint32_t sample_rate = 44100);

// Fast runs in C major of about the given length: legato notes of 0.14 to 0.22 s, each a scale
// step or two from the last, with a short breath every 16 to 31 notes; about five notes a
// second, the density of a busy song. Same seed, same runs.
Phrase runs(double seconds, std::uint64_t seed, std::uint32_t sample_rate = 44100);

}  // namespace pelmora::synth
