// pelmora-sung-wav: writes a synthetic sung phrase as a 16-bit mono 44.1 kHz WAV, for tests
// that need a real file on disk (the desktop end-to-end suite imports one through the app).
// Usage: pelmora-sung-wav <output.wav> [seconds, default 4] [seed, default 1]

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "support/synth.hpp"
#include "support/wav_fixture.hpp"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr, "usage: pelmora-sung-wav <output.wav> [seconds] [seed]\n");
    return 2;
  }
  const double seconds = argc > 2 ? std::strtod(argv[2], nullptr) : 4.0;
  const std::uint64_t seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1;
  if (!(seconds >= 1.0 && seconds <= 600.0)) {
    std::fprintf(stderr, "pelmora-sung-wav: seconds must be between 1 and 600\n");
    return 2;
  }
  using namespace pelmora;
  const auto audio = synth::render(synth::song(seconds, seed));
  const auto bytes = wav_fixture::wav({1, false, 1, audio.sample_rate, 16}, audio.interleaved);
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "pelmora-sung-wav: could not write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
