// libFuzzer target for import::decode. Inputs that start with "RIFF" are decoded as they
// are; any other input is turned into a WAV whose header fields come from its first bytes,
// so the fuzzer reaches the sample reading without having to discover the RIFF layout.
// Whatever is accepted must satisfy the asset's invariants.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "processing/import.hpp"

namespace {

// Appends the low `bytes` bytes of the value, lowest first: 0xFFFE in two bytes becomes FE FF.
void put_le(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Builds a WAV whose fmt fields are picked by the first ten input bytes and whose data chunk is
// the remainder. A shorter input leaves the missing choices at zero and the payload empty.
std::vector<std::uint8_t> shaped(const std::uint8_t* data, std::size_t size) {
  std::uint8_t h[10] = {};
  std::memcpy(h, data, size < sizeof h ? size : sizeof h);
  const std::size_t skip = size < sizeof h ? size : sizeof h;
  // The tables mix ordinary values with unusual ones and with rates just outside the accepted 8000
  // to 96000. Their sizes are powers of two matching the masks below, so no index can run past the
  // end.
  static constexpr std::uint16_t TAGS[] = {1, 3, 0xFFFE, 2};
  static constexpr std::uint16_t BITS[] = {8, 16, 24, 32, 12, 64, 0, 20};
  static constexpr std::uint32_t RATES[] = {8000, 7999, 44100, 96000, 96001, 0, 11025, 48000};
  const std::uint16_t tag = TAGS[h[0] & 3];
  const std::uint16_t channels = static_cast<std::uint16_t>(h[1] & 3);
  const std::uint32_t rate = RATES[h[2] & 7];
  const std::uint16_t bits = BITS[h[3] & 7];
  // Bits are rounded up to whole bytes: 2 channels of 12 bits give 2 * ((12 + 7) / 8) = 4. The top
  // bit of h[4] adds one, making an alignment that disagrees with the other fields.
  const std::uint16_t align = static_cast<std::uint16_t>(channels * ((bits + 7) / 8) + ((h[4] & 0x80) ? 1 : 0));
  const std::uint32_t payload = static_cast<std::uint32_t>(size - skip);
  // Usually the real length; sometimes more than the bytes hold.
  const std::uint32_t declared = (h[4] & 1) ? payload + static_cast<std::uint32_t>(h[5] | (h[6] << 8)) : payload;
  const bool extensible = tag == 0xFFFE;
  std::vector<std::uint8_t> out = {'R', 'I', 'F', 'F'};
  put_le(out, 0, 4);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  // The extensible form is 40 bytes: the 16 common ones, the 2-byte extension size and the 22
  // bytes it announces.
  put_le(out, extensible ? 40 : 16, 4);
  put_le(out, tag, 2);
  put_le(out, channels, 2);
  put_le(out, rate, 4);
  put_le(out, rate * align, 4);
  put_le(out, align, 2);
  put_le(out, bits, 2);
  if (extensible) {
    static constexpr std::uint8_t TAIL[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                              0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    put_le(out, 22, 2);
    put_le(out, bits, 2);
    put_le(out, 0, 4);
    // These two bytes and TAIL together make the 16-byte sub-format identifier, where 1 means PCM
    // and 3 means float.
    put_le(out, (h[7] & 1) ? 3 : 1, 2);
    out.insert(out.end(), TAIL, TAIL + 14);
  }
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  put_le(out, declared, 4);
  out.insert(out.end(), data + skip, data + size);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pelmora;
  const bool raw = size >= 4 && std::memcmp(data, "RIFF", 4) == 0;
  std::vector<std::uint8_t> bytes = raw ? std::vector<std::uint8_t>(data, data + size) : shaped(data, size);
  // Taken before the bytes are moved into decode, so the asset's stored bytes can be compared with
  // the input at the end.
  const std::vector<std::uint8_t> copy = bytes;
  CancelFlag cancel{false};
  auto asset = import::decode(std::move(bytes), "fuzz.wav", cancel);
  if (!asset.ok()) {
    // A refusal is a normal outcome, but only with this code and operation; anything else counts
    // as a finding.
    if (asset.error().code != ErrorCode::InvalidInput || asset.error().operation != "import_audio") __builtin_trap();
    return 0;
  }
  const AudioMetadata& m = asset->metadata;
  const std::size_t frames = asset->mono.size();
  if (frames == 0 || (m.channels != 1 && m.channels != 2)) __builtin_trap();
  if (asset->samples.size() != frames * m.channels) __builtin_trap();
  if (m.sample_rate_hz < 8000 || m.sample_rate_hz > 96000) __builtin_trap();
  // The duration is compared exactly, so decode has to compute it by this same division.
  if (m.duration_seconds != static_cast<double>(frames) / m.sample_rate_hz || m.duration_seconds > 600.0) __builtin_trap();
  if (asset->bytes != copy) __builtin_trap();
  for (double v : asset->mono)
    if (!std::isfinite(v) || std::abs(v) > 16.0) __builtin_trap();
  return 0;
}
