/*
 * Runs a Python script that builds model folders, makes a test tone, packs audio and hints into a
 * request body, and decodes 24-bit mono WAV bytes. A build succeeds only when its command exits
 * with 0. Paths and texts are put between single quotes for the shell, so they must not hold a
 * single quote themselves.
 */
#include "support/rvc_model.hpp"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "support/wav_fixture.hpp"

namespace pelmora::rvc_model {

namespace {

std::string build_command(const std::filesystem::path& folder) {
  return "/usr/bin/python3 " PELMORA_REPO_ROOT "/core/tests/rvc_fixture/make_model_folder.py '" + folder.native() + "'";
}

}  // namespace

bool build(const std::filesystem::path& folder, const std::filesystem::path& marker, const std::string& torchscript) {
  std::string command = build_command(folder);
  // A torchscript text takes precedence and brings the marker along as its second value; a marker
  // alone selects the pickled checkpoint, and with neither the script gets just the folder.
  if (!torchscript.empty()) {
    command += " --torchscript '" + torchscript + "' '" + marker.native() + "'";
  } else if (!marker.empty()) {
    command += " --pickled-checkpoint '" + marker.native() + "'";
  }
  return std::system(command.c_str()) == 0;
}

bool build_forged(const std::filesystem::path& folder, const std::string& forgery) {
  return std::system((build_command(folder) + " --forged '" + forgery + "'").c_str()) == 0;
}

std::vector<double> voice(double seconds, std::uint32_t rate) {
  std::vector<double> samples(static_cast<std::size_t>(seconds * rate));
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = 0.3 * std::sin(2 * M_PI * 220 * i / rate);
  return samples;
}

std::vector<std::uint8_t> request_body(const std::vector<double>& samples, std::uint32_t rate,
                                       const std::string& hints) {
  const auto wav = wav_fixture::wav({.format_tag = 3, .sample_rate = rate, .bits = 32}, samples);
  std::vector<std::uint8_t> body;
  auto put32 = [&](std::size_t value) {
    // Lengths are written low byte first, so 300 becomes 2C 01 00 00, whatever the machine's byte
    // order.
    for (int i = 0; i < 4; ++i) body.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  };
  put32(hints.size());
  body.insert(body.end(), hints.begin(), hints.end());
  put32(wav.size());
  body.insert(body.end(), wav.begin(), wav.end());
  return body;
}

std::vector<double> mono_24bit(const std::vector<std::uint8_t>& wav) {
  std::uint16_t channels = 0, bits = 0;
  for (std::size_t at = 12; at + 8 <= wav.size();) {
    std::uint32_t size;
    std::memcpy(&size, wav.data() + at + 4, 4);
    if (std::memcmp(wav.data() + at, "fmt ", 4) == 0) {
      std::memcpy(&channels, wav.data() + at + 10, 2);
      std::memcpy(&bits, wav.data() + at + 22, 2);
    } else if (std::memcmp(wav.data() + at, "data", 4) == 0) {
      if (channels != 1 || bits != 24) return {};
      std::vector<double> samples;
      // Both the declared size and the real end are checked, so a cut-off file gives only its
      // whole samples.
      for (std::size_t i = at + 8; i + 3 <= at + 8 + size && i + 3 <= wav.size(); i += 3) {
        // The three bytes fill the top of the word, so the shift back carries the sign: FF FF FF
        // gives -1.
        const auto value = static_cast<std::int32_t>(static_cast<std::uint32_t>(wav[i]) << 8 |
                                                     static_cast<std::uint32_t>(wav[i + 1]) << 16 |
                                                     static_cast<std::uint32_t>(wav[i + 2]) << 24) >> 8;
        samples.push_back(value / 8388608.0);
      }
      return samples;
    }
    at += 8 + size + (size & 1u);
  }
  return {};
}

}  // namespace pelmora::rvc_model
