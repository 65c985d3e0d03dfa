/*
 * Tests WAV import in two layers: decoding bytes held in memory, and the file half that opens a
 * path, reads it and hands the bytes on. Inputs come from the WAV fixture or a temporary folder,
 * and the refusals are tables of an input and the exact message expected. The message shows which
 * check refused, so the tables also fix the order of the checks. The boundary table runs through
 * both decode and inspect, which have to agree. Asset ids come from a shared counter, which a
 * cancellation test reads to show that a failed decode draws no number.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "file_read.hpp"
#include "processing/import.hpp"
#include "records/ids.hpp"
#include "support/wav_fixture.hpp"
#include "support/temp_dir.hpp"

namespace pelmora::import {
namespace {

using wav_fixture::Layout;
using Bytes = std::vector<std::uint8_t>;

constexpr const char* NOT_RIFF =
    "This is not a supported RIFF/WAVE file. Use uncompressed PCM or 32-bit float WAV.";
constexpr const char* BAD_HEADER = "The WAV header is damaged or uses an unsupported encoding.";
constexpr const char* BAD_LAYOUT = "Use a mono or stereo WAV between 8 kHz and 96 kHz.";
constexpr const char* BAD_ENCODING = "Supported WAV encodings: 8/16/24/32-bit PCM or 32-bit float.";
constexpr const char* BAD_LENGTH =
    "Use a non-empty recording up to 10 minutes and 30 million channel samples.";
constexpr const char* TRUNCATED = "The WAV sample data is truncated or corrupt.";
constexpr const char* EXTREME = "The WAV contains invalid or extreme floating-point samples.";
constexpr const char* INCOMPLETE = "The WAV does not contain complete audio frames.";

// A quiet ramp of `samples` values, all channels counted.
Bytes wav_of(const Layout& layout, std::size_t samples) {
  // Values stay between 0 and 0.099, far from the amplitude limit, so a refusal comes from the
  // layout or the length and not from the samples.
  std::vector<double> values(samples);
  for (std::size_t i = 0; i < samples; ++i) values[i] = 0.001 * static_cast<double>(i % 100);
  return wav_fixture::wav(layout, values);
}

// A file whose data chunk announces `announced` samples but holds only a few bytes: it
// passes every header test up to the sample reading, without a large allocation.
Bytes announcing(const Layout& layout, std::uint64_t announced) {
  const Bytes few = {1, 2, 3, 4};
  // Bits are rounded up to whole bytes: 26,460,000 samples of 8 bits announce 26,460,000 bytes,
  // though only four are present.
  return wav_fixture::file(layout, few, static_cast<std::uint32_t>(announced * ((layout.bits + 7) / 8)));
}

// Takes the length explicitly, because the texts contain NUL bytes, at which a plain C string
// would end.
Bytes bytes_of(const char* text, std::size_t n) { return Bytes(text, text + n); }

// Tag 3 is IEEE float in the WAV format, the one encoding here that can carry infinities, NaN and
// values beyond full scale.
Bytes float_wav(std::vector<double> values, std::uint16_t channels = 1) {
  return wav_fixture::wav(Layout{3, false, channels, 44100, 32}, values);
}

// Turns the result into one string so that accepted and refused inputs share a table. The error
// code and operation are checked here for each refusal that passes through.
std::string decode_message(Bytes bytes) {
  CancelFlag cancel{false};
  auto got = decode(std::move(bytes), "take.wav", cancel);
  if (got.ok()) return "accepted";
  EXPECT_EQ(got.error().code, ErrorCode::InvalidInput);
  EXPECT_EQ(got.error().operation, "import_audio");
  return got.error().message;
}

// The check that keeps the bytes must refuse exactly what decode refuses, and agree on the layout.
std::string inspect_message(const Bytes& bytes) {
  auto got = inspect(bytes);
  if (!got.ok()) return got.error().message;
  CancelFlag cancel{false};
  // Reached only when inspect accepts. Taking the value below relies on decode accepting the same
  // bytes, which the table loop checks first.
  const auto asset = decode(bytes, "take.wav", cancel);
  EXPECT_EQ(got.value().channels, asset.value().metadata.channels);
  EXPECT_EQ(got.value().sample_rate_hz, asset.value().metadata.sample_rate_hz);
  EXPECT_EQ(got.value().duration_seconds, asset.value().metadata.duration_seconds);
  return "accepted";
}

TEST(ImportDecode, RefusesEachBoundaryWithItsMessage) {
  // The first chunk's tag is at byte 12, after the 12-byte RIFF/WAVE header. Overwritten, it makes
  // a data chunk come before any format chunk.
  Bytes fmt_after_data = wav_of(Layout{}, 4);
  // Swap the chunk tags: "data" then comes first.
  std::memcpy(fmt_after_data.data() + 12, "data", 4);
  // Byte 32 is the low byte of the block align: 12 bytes of file header, 8 of chunk header, then
  // 12 into the format fields.
  Bytes misaligned = wav_of(Layout{}, 4);
  misaligned[32] = 3;  // block align of a 16-bit mono file must be 2
  struct Case { const char* name; Bytes bytes; const char* expected; };
  // Which length limit applies depends on the rate. At 8 kHz and 44.1 kHz the 600 seconds end
  // first (600 * 44100 = 26,460,000 samples); at 96 kHz the 30 million samples do, after 312.5 s.
  // An announced length at the limit is expected to fail as truncated, one sample past it as too
  // long. In the last row the first float is a NaN and the second is cut after two bytes; the NaN
  // message wins, because samples are tested in the order they are read.
  const Case cases[] = {
      {"empty", {}, NOT_RIFF},
      {"eleven bytes", bytes_of("RIFF\0\0\0\0WAV", 11), NOT_RIFF},
      {"big-endian RIFX", [] { auto b = wav_of(Layout{}, 4); b[3] = 'X'; return b; }(), NOT_RIFF},
      {"not WAVE", [] { auto b = wav_of(Layout{}, 4); b[11] = 'X'; return b; }(), NOT_RIFF},
      {"no data chunk", bytes_of("RIFF\4\0\0\0WAVE", 12), BAD_HEADER},
      {"data before fmt", fmt_after_data, BAD_HEADER},
      {"ADPCM format tag", wav_of(Layout{2, false, 1, 44100, 16}, 4), BAD_HEADER},
      {"block align disagrees with the channels", misaligned, BAD_HEADER},
      {"7,999 Hz", wav_of(Layout{1, false, 1, 7999, 16}, 4), BAD_LAYOUT},
      {"96,001 Hz", wav_of(Layout{1, false, 1, 96001, 16}, 4), BAD_LAYOUT},
      {"three channels", wav_of(Layout{1, false, 3, 44100, 16}, 6), BAD_LAYOUT},
      {"8,000 Hz", wav_of(Layout{1, false, 1, 8000, 16}, 4), "accepted"},
      {"96,000 Hz", wav_of(Layout{1, false, 1, 96000, 16}, 4), "accepted"},
      {"12-bit integer", wav_of(Layout{1, false, 1, 44100, 12}, 4), BAD_ENCODING},
      {"64-bit float", wav_fixture::file(Layout{3, false, 1, 44100, 64}, Bytes(16, 0)), BAD_ENCODING},
      {"16-bit float", wav_fixture::file(Layout{3, false, 1, 44100, 16}, Bytes(8, 0)), BAD_ENCODING},
      {"8-bit integer", wav_of(Layout{1, false, 1, 44100, 8}, 4), "accepted"},
      {"24-bit integer", wav_of(Layout{1, false, 1, 44100, 24}, 4), "accepted"},
      {"32-bit integer", wav_of(Layout{1, false, 1, 44100, 32}, 4), "accepted"},
      {"32-bit float", wav_of(Layout{3, false, 1, 44100, 32}, 4), "accepted"},
      {"extensible 24-bit", wav_of(Layout{1, true, 2, 48000, 24}, 4), "accepted"},
      {"extensible float", wav_of(Layout{3, true, 1, 48000, 32}, 4), "accepted"},
      {"no samples", wav_of(Layout{}, 0), BAD_LENGTH},
      {"600 s at 8 kHz exactly", wav_of(Layout{1, false, 1, 8000, 8}, 4'800'000), "accepted"},
      {"one sample past 600 s at 8 kHz", wav_of(Layout{1, false, 1, 8000, 8}, 4'800'001), BAD_LENGTH},
      // Past the length tests, these fail only when the missing samples are read.
      {"600 s at 44.1 kHz passes the length test", announcing(Layout{1, false, 1, 44100, 8}, 26'460'000), TRUNCATED},
      {"one sample more at 44.1 kHz", announcing(Layout{1, false, 1, 44100, 8}, 26'460'001), BAD_LENGTH},
      {"30 million samples at 96 kHz pass", announcing(Layout{1, false, 1, 96000, 8}, 30'000'000), TRUNCATED},
      {"one sample more at 96 kHz", announcing(Layout{1, false, 1, 96000, 8}, 30'000'001), BAD_LENGTH},
      {"data chunk cut short", wav_fixture::file(Layout{}, Bytes(10, 0), 20), TRUNCATED},
      {"a sample cut in half", wav_fixture::file(Layout{1, false, 1, 44100, 24}, Bytes(5, 0), 6), TRUNCATED},
      {"stereo with an odd sample count", wav_of(Layout{1, false, 2, 44100, 16}, 3), INCOMPLETE},
      {"float +16.0", float_wav({0.1, 16.0}), "accepted"},
      {"float -16.0", float_wav({-16.0, 0.1}), "accepted"},
      {"float just above 16.0", float_wav({0.1, std::nextafter(16.0f, 17.0f)}), EXTREME},
      {"float infinity", float_wav({std::numeric_limits<double>::infinity()}), EXTREME},
      {"float NaN", float_wav({0.0, std::numeric_limits<double>::quiet_NaN()}), EXTREME},
      {"float NaN before the cut", wav_fixture::file(Layout{3, false, 1, 44100, 32}, Bytes{0, 0, 0xc0, 0x7f, 0, 0}, 12), EXTREME},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_message(c.bytes), c.expected) << c.name;
    EXPECT_EQ(inspect_message(c.bytes), c.expected) << c.name << " (inspect)";
  }
}

TEST(ImportDecode, RefusesMoreThanTheLargestBlockOfBytes) {
  Bytes huge = wav_of(Layout{}, 4);
  // Growing the vector appends zeros and leaves the valid header alone, so the total size is the
  // only reason to refuse. The message is the same as for a wrong RIFF tag.
  huge.resize(MAX_BYTES + 1);
  EXPECT_EQ(decode_message(std::move(huge)), NOT_RIFF);
}

TEST(ImportDecode, ConvertsEveryEncodingToFullScaleOne) {
  struct Case { const char* name; Layout layout; Bytes data; std::vector<double> expected; };
  // The divisor is the size of the negative extreme, so the lowest integer becomes exactly -1 and
  // the highest falls just short of 1. 8-bit data is unsigned around 128: 255 gives (255 - 128) /
  // 128. The wider integers are signed and little-endian: bytes 00 00 40 are 0x400000, and 4194304
  // / 8388608 = 0.5. Bytes ff ff ff must extend to -1, not 16777215.
  const Case cases[] = {
      {"8-bit bytes 0, 128, 255", Layout{1, false, 1, 44100, 8}, {0, 128, 255}, {-1.0, 0.0, 127.0 / 128.0}},
      {"16-bit -32768 and 32767", Layout{1, false, 1, 44100, 16}, {0x00, 0x80, 0xff, 0x7f},
       {-1.0, 32767.0 / 32768.0}},
      {"24-bit sign extension", Layout{1, false, 1, 44100, 24}, {0x00, 0x00, 0x80, 0xff, 0xff, 0xff, 0x00, 0x00, 0x40},
       {-1.0, -1.0 / 8388608.0, 0.5}},
      {"32-bit integer", Layout{1, false, 1, 44100, 32}, {0, 0, 0, 0x80, 0, 0, 0, 0x40}, {-1.0, 0.5}},
      {"32-bit float beyond one stays unscaled", Layout{3, false, 1, 44100, 32},
       wav_fixture::encode(Layout{3, false, 1, 44100, 32}, std::vector<double>{3.5, -0.25}), {3.5, -0.25}},
  };
  for (const auto& c : cases) {
    CancelFlag cancel{false};
    auto asset = decode(wav_fixture::file(c.layout, c.data), "x.wav", cancel);
    ASSERT_TRUE(asset.ok()) << c.name;
    EXPECT_EQ(asset->mono, c.expected) << c.name;
    ASSERT_EQ(asset->samples.size(), c.expected.size()) << c.name;
    for (std::size_t i = 0; i < c.expected.size(); ++i)
      EXPECT_EQ(asset->samples[i], static_cast<float>(c.expected[i])) << c.name;
    EXPECT_EQ(asset->metadata.bit_depth, c.layout.bits) << c.name;
  }
}

TEST(ImportDecode, SkipsAnOddLengthChunkAndItsPadByteBeforeTheData) {
  const std::vector<double> values = {0.5, -0.25, 0.125};
  const Bytes plain = wav_fixture::wav(Layout{}, values);
  // "LIST" of 3 bytes, then its pad byte, between "fmt " (ending at byte 36) and "data".
  const Bytes list = {'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0};
  // A reader that skips only the stated 3 bytes lands on the pad byte, misreads the next tag and
  // does not find the data chunk.
  Bytes padded(plain.begin(), plain.begin() + 36);
  padded.insert(padded.end(), list.begin(), list.end());
  padded.insert(padded.end(), plain.begin() + 36, plain.end());
  // The RIFF size excludes the first 8 bytes. Three 16-bit samples make a 50-byte file and the
  // inserted chunk adds 12, so the field becomes 54.
  const std::uint32_t riff_size = static_cast<std::uint32_t>(padded.size() - 8);
  std::memcpy(padded.data() + 4, &riff_size, 4);
  CancelFlag cancel{false};
  const auto asset = decode(padded, "list.wav", cancel);
  ASSERT_TRUE(asset.ok()) << asset.error().message;
  EXPECT_EQ(asset->mono, decode(plain, "plain.wav", cancel)->mono);
  EXPECT_EQ(asset->mono.size(), values.size());
}

TEST(ImportDecode, MonoIsTheLoudestChannelAndTiesGoToTheLater) {
  struct Case { const char* name; std::vector<double> stereo; std::vector<double> expected_mono; };
  // Mono is one whole channel, not a mix: averaging the opposed pair would give silence. That row
  // also settles the tie, since equal loudness yields the second channel, -0.5 and 0.25; with
  // identical channels the choice cannot be seen. The expected mono values are exact in binary, so
  // the float file returns them unchanged.
  const Case cases[] = {
      {"identical channels", {0.5, 0.5, -0.25, -0.25}, {0.5, -0.25}},
      {"one the negation of the other", {0.5, -0.5, -0.25, 0.25}, {-0.5, 0.25}},
      {"louder first channel", {0.5, 0.1, -0.5, 0.1}, {0.5, -0.5}},
      {"louder second channel", {0.1, 0.5, 0.1, -0.5}, {0.5, -0.5}},
  };
  for (const auto& c : cases) {
    CancelFlag cancel{false};
    auto asset = decode(float_wav(c.stereo, 2), "s.wav", cancel);
    ASSERT_TRUE(asset.ok()) << c.name;
    EXPECT_EQ(asset->mono, c.expected_mono) << c.name;
    EXPECT_EQ(asset->samples, std::vector<float>(c.stereo.begin(), c.stereo.end())) << c.name;
  }
}

TEST(ImportDecode, FillsTheMetadataAndKeepsTheBytes) {
  // Two channels of 4800 frames at 48 kHz last 0.1 s, and the mono signal has one value for each
  // frame.
  const Bytes bytes = wav_of(Layout{1, false, 2, 48000, 24}, 2 * 4800);
  CancelFlag cancel{false};
  auto first = decode(bytes, "My Take.WAV", cancel);
  auto second = decode(bytes, "My Take.WAV", cancel);
  ASSERT_TRUE(first.ok());
  ASSERT_TRUE(second.ok());
  const AudioMetadata& m = first->metadata;
  EXPECT_EQ(m.file_name, "My Take.WAV");
  EXPECT_EQ(m.format, AudioFormat::Wav);
  EXPECT_EQ(m.sample_rate_hz, 48000u);
  EXPECT_EQ(m.channels, 2);
  EXPECT_EQ(m.bit_depth, 24);
  EXPECT_DOUBLE_EQ(m.duration_seconds, 0.1);
  EXPECT_EQ(first->mono.size(), 4800u);
  EXPECT_EQ(first->bytes, bytes);
  EXPECT_EQ(first->samples, second->samples);
  EXPECT_NE(first->metadata.asset_id, second->metadata.asset_id);
  EXPECT_EQ(m.asset_id.rfind("asset-", 0), 0u);
}

// Reads the counter at the end of an id: asset-12 gives 12. An id without digits after its last
// dash makes stoull throw.
std::uint64_t number_of(const std::string& id) { return std::stoull(id.substr(id.rfind('-') + 1)); }

TEST(ImportDecode, CancelledDecodeTakesNoIdentifier) {
  CancelFlag cancel{true};
  // The cancel test at sample 0 comes before that sample's value test.
  auto got = decode(float_wav({std::numeric_limits<double>::quiet_NaN()}), "c.wav", cancel);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), AppError::cancelled());

  // The probe draws a number itself, from the counter that asset ids also use. If the two failed
  // calls draw nothing, the next asset gets exactly the probe's number plus one; anything else
  // drawing an id in between would break the test.
  const auto before = number_of(next_id("probe"));
  EXPECT_FALSE(decode(float_wav({0.5}), "c.wav", cancel).ok());
  EXPECT_FALSE(decode(Bytes{}, "c.wav", cancel).ok());  // refused: takes none either
  cancel = false;
  auto ok = decode(float_wav({0.5}), "c.wav", cancel);
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(number_of(ok->metadata.asset_id), before + 1);
}

// ---- import::run: the file half ----

class ImportRun : public ::testing::Test {
 protected:
  std::string write(const std::string& name, const Bytes& bytes) { return dir.write(name, bytes); }
  std::string sparse(const std::string& name, std::uint64_t length) { return dir.sparse(name, length); }

  // Declared before the reference below, which is initialised from it; members are built in the
  // order of their declaration.
  test_support::TempDir dir{"pelmora-import"};
  const std::string& dir_ = dir.path();
};

TEST_F(ImportRun, RefusesWhatIsNotARegularReadableFileOfAllowedSize) {
  // Opening a FIFO for reading normally blocks until a writer appears, so this case would hang the
  // test if the importer opened it in the ordinary way.
  const std::string fifo = dir_ + "/pipe.wav";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const std::string unreadable = write("locked.wav", wav_of(Layout{}, 4));
  ::chmod(unreadable.c_str(), 0);
  // Root can read a file without permission bits, so the locked file is tested only for other
  // users.
  const bool root = ::geteuid() == 0;
  struct Case { const char* name; std::string path; ErrorCode code; const char* message; };
  // Kept as named strings because the cases store pointers into them; they have to outlive the
  // table.
  const std::string OPEN = "The selected file could not be opened. Check its location and read permissions.";
  const std::string SIZE = "Choose a regular WAV file no larger than 128 MiB.";
  // The NUL case starts with the path of a file that exists: cut off at the NUL it would open, so
  // the refusal shows that the whole string counts. The file of exactly 128 MiB reads as zeros; it
  // gets past the size test and is then refused by the decoder for lacking a RIFF tag.
  const Case cases[] = {
      {"missing file", dir_ + "/absent.wav", ErrorCode::Io, OPEN.c_str()},
      {"a path holding a NUL byte", write("a.wav", wav_of(Layout{}, 4)) + std::string(1, '\0') + "x",
       ErrorCode::Io, OPEN.c_str()},
      {"a folder", dir_, ErrorCode::InvalidInput, SIZE.c_str()},
      {"a FIFO without a writer (never blocks)", fifo, ErrorCode::InvalidInput, SIZE.c_str()},
      {"a character device", "/dev/zero", ErrorCode::InvalidInput, SIZE.c_str()},
      {"one byte past 128 MiB", sparse("big.wav", MAX_BYTES + 1), ErrorCode::InvalidInput, SIZE.c_str()},
      {"exactly 128 MiB passes the file tests", sparse("edge.wav", MAX_BYTES), ErrorCode::InvalidInput, NOT_RIFF},
      {"an empty file passes the file tests", write("empty.wav", {}), ErrorCode::InvalidInput, NOT_RIFF},
  };
  // Counted after the fixtures exist, so a difference at the end is a descriptor left open by a
  // refused import.
  const std::size_t descriptors = test_support::open_descriptor_count();
  for (const auto& c : cases) {
    CancelFlag cancel{false};
    auto got = run(ImportRequest{c.path}, cancel);
    ASSERT_FALSE(got.ok()) << c.name;
    EXPECT_EQ(got.error().code, c.code) << c.name;
    EXPECT_EQ(got.error().operation, "import_audio") << c.name;
    EXPECT_EQ(got.error().message, c.message) << c.name;
  }
  EXPECT_EQ(test_support::open_descriptor_count(), descriptors);  // closed on every failure
  if (!root) {
    CancelFlag cancel{false};
    auto got = run(ImportRequest{unreadable}, cancel);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().message, OPEN);
  }
}

TEST_F(ImportRun, ReadsDecodesAndNamesTheFileByItsLastComponent) {
  const Bytes bytes = wav_of(Layout{1, false, 1, 22050, 16}, 2205);
  const std::string path = write("Lead Vocal (take 2).wav", bytes);
  // The link keeps its own name in the metadata, while its target supplies the bytes.
  const std::string link = dir_ + "/link.wav";
  ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
  struct Case { const char* name; std::string path; const char* file_name; };
  const Case cases[] = {
      {"plain path", path, "Lead Vocal (take 2).wav"},
      {"with a dot component and doubled slashes", dir_ + "//./Lead Vocal (take 2).wav", "Lead Vocal (take 2).wav"},
      {"a link to a regular file", link, "link.wav"},
  };
  for (const auto& c : cases) {
    CancelFlag cancel{false};
    auto asset = run(ImportRequest{c.path}, cancel);
    ASSERT_TRUE(asset.ok()) << c.name;
    EXPECT_EQ(asset->metadata.file_name, c.file_name) << c.name;
    EXPECT_EQ(asset->bytes, bytes) << c.name;
    EXPECT_DOUBLE_EQ(asset->metadata.duration_seconds, 0.1) << c.name;
  }
}

TEST_F(ImportRun, InvalidUtf8InTheFileNameBecomesReplacementCharacters) {
  // 0xff never occurs in UTF-8, and 0xc3 opens a two-byte character that the bracket cannot
  // complete. Each becomes one U+FFFD (EF BF BD), and the bracket itself survives.
  const std::string path = write("take\xff\xc3(.wav", wav_of(Layout{}, 4));
  CancelFlag cancel{false};
  auto asset = run(ImportRequest{path}, cancel);
  ASSERT_TRUE(asset.ok());
  EXPECT_EQ(asset->metadata.file_name, "take\xEF\xBF\xBD\xEF\xBF\xBD(.wav");
}

TEST_F(ImportRun, CancelledAfterReadingTakesNoIdentifier) {
  const std::string path = write("c.wav", wav_of(Layout{}, 4));
  // The file is valid, so the flag alone can stop this run.
  CancelFlag cancel{true};
  auto got = run(ImportRequest{path}, cancel);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), AppError::cancelled());
  const auto before = number_of(next_id("probe"));
  cancel = false;
  auto ok = run(ImportRequest{path}, cancel);
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(number_of(ok->metadata.asset_id), before + 1);
}

}  // namespace
}  // namespace pelmora::import
