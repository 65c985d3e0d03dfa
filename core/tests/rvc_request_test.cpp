// The checks of a conversion request before any work: the framed body's sizes, the region
// hints, the job identity and its registration and cancel, and the WAV checks.

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "rvc/job.hpp"
#include "rvc/request.hpp"
#include "rvc/state.hpp"
#include "support/wav_fixture.hpp"

namespace pelmora::rvc {
namespace {

using Bytes = std::vector<std::uint8_t>;

// What a refused conversion tells the user, word for word.
constexpr std::string_view NO_AUDIO = "Expected native harmony audio.";
constexpr std::string_view TOO_LARGE = "The harmony is too large for RVC.";
constexpr std::string_view INCOMPLETE = "Incomplete RVC request.";
constexpr std::string_view TOO_MANY_GUIDES = "Too many RVC guides.";
constexpr std::string_view INVALID_GUIDES = "Invalid RVC guides.";
constexpr std::string_view INVALID_TIMELINE = "Invalid RVC timeline guides.";
constexpr std::string_view TRAILING_DATA = "Unexpected RVC request data.";
constexpr std::string_view MISSING_IDENTITY = "Missing RVC job identity.";
constexpr std::string_view INVALID_IDENTITY = "Invalid RVC job identity.";
constexpr std::string_view DUPLICATE_JOB = "RVC job already exists.";
constexpr std::string_view CANCELLED = "RVC rendering cancelled. Native harmony is available.";
constexpr std::string_view NOT_WAV = "RVC audio is not a valid WAV.";
constexpr std::string_view WRONG_SHAPE = "RVC returned audio with the wrong duration, rate or channels.";
constexpr std::string_view INVALID_SAMPLES = "RVC audio contains invalid samples.";

// The lowest byte goes first, so 9 becomes 9, 0, 0, 0, the same order as the hand-written bodies
// in the framing test.
void put32(Bytes& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Format tag 3 is floating point in a WAV. The sample checks need it, because whole-number samples
// could not hold 1.5 or a NaN.
Bytes mono_wav(std::vector<double> samples, std::uint32_t rate = 16000) {
  return wav_fixture::wav({.format_tag = 3, .sample_rate = rate, .bits = 32}, samples);
}

// Builds the frame that read_rvc_request expects: a 4-byte hints length, the hints, a 4-byte WAV
// length and the WAV. The third parameter makes the stated WAV length differ from the real one,
// and the last adds zero bytes that no length accounts for.
Bytes body(const std::string& hints, const Bytes& wav, int wav_length_change = 0, std::size_t trailing = 0) {
  Bytes out;
  put32(out, static_cast<std::uint32_t>(hints.size()));
  out.insert(out.end(), hints.begin(), hints.end());
  put32(out, static_cast<std::uint32_t>(static_cast<int>(wav.size()) + wav_length_change));
  out.insert(out.end(), wav.begin(), wav.end());
  out.resize(out.size() + trailing, 0);
  return out;
}

// Folds success and refusal into one text, so a table can list "ok" beside the messages. The bytes
// are only viewed. A temporary passed in the same expression lives long enough.
std::string message_of(std::span<const std::uint8_t> bytes) {
  auto read = read_rvc_request(bytes);
  return read.ok() ? "ok" : read.error().message;
}

// A zero-filled body that costs no memory until touched: the checks read only its framing.
class LargeBody {
 public:
  explicit LargeBody(std::size_t size) : size_(size) {
    // Anonymous pages read as zero, so the first four bytes give a hints length of 0. The mapping
    // is read-only and asks for no reserved swap, which lets a body of the full limit exist
    // without filling memory.
    data_ = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  }
  ~LargeBody() { ::munmap(data_, size_); }
  // The span points into the mapping and ends with this object, so it must be used within the same
  // expression when the object is a temporary.
  std::span<const std::uint8_t> bytes() const { return {static_cast<const std::uint8_t*>(data_), size_}; }

 private:
  std::size_t size_;
  void* data_;
};

TEST(RvcRequest, BodySizeBoundary) {
  // J = 0 parses as no hints at all: past the size check, the empty text is refused.
  EXPECT_EQ(message_of(LargeBody(MAX_BODY).bytes()), INVALID_GUIDES);
  // The zero bytes would fail on the empty hints as before. Getting the size message instead shows
  // that the total size is checked first.
  EXPECT_EQ(message_of(LargeBody(MAX_BODY + 1).bytes()), TOO_LARGE);
}

TEST(RvcRequest, HintsLengthBoundary) {
  const Bytes wav = mono_wav({0.1, 0.2});
  std::string hints = "{}";
  // Spaces after the closing brace are valid JSON, so the text grows to exactly the limit without
  // changing its meaning.
  hints.resize(MAX_HINTS, ' ');
  EXPECT_EQ(message_of(body(hints, wav)), "ok");
  hints.push_back(' ');
  // The hints would still parse, so this refusal rests on their length alone.
  EXPECT_EQ(message_of(body(hints, wav)), TOO_MANY_GUIDES);
}

TEST(RvcRequest, Framing) {
  const Bytes wav = mono_wav({0.1, 0.2});
  // One byte is left over after the stated WAV length.
  EXPECT_EQ(message_of(body("{}", wav, 0, 1)), TRAILING_DATA);
  // The stated length is one byte more than what follows, so the frame counts as cut off and not
  // as bad audio.
  EXPECT_EQ(message_of(body("{}", wav, 1)), INCOMPLETE);
  // Two bytes cannot hold the first 4-byte length.
  EXPECT_EQ(message_of(Bytes{1, 0}), INCOMPLETE);
  // The length promises 9 bytes of hints and just 2 follow.
  EXPECT_EQ(message_of(Bytes{9, 0, 0, 0, '{', '}'}), INCOMPLETE);
  Bytes no_audio_length;
  put32(no_audio_length, 2);
  // The hints are whole, but the WAV length breaks off after two of its four bytes.
  no_audio_length.insert(no_audio_length.end(), {'{', '}', 0, 0});
  EXPECT_EQ(message_of(no_audio_length), INCOMPLETE);
  const Bytes framed = body("{}", wav);
  const auto read = read_rvc_request(framed);
  ASSERT_TRUE(read.ok());
  EXPECT_TRUE(std::equal(read->wav.begin(), read->wav.end(), wav.begin(), wav.end()));
}

TEST(RvcRequest, HintTable) {
  const Bytes wav = mono_wav({0.1});
  // Two messages are told apart here. Well-formed values that break a rule, such as a time outside
  // -60 to 660 or a note that does not end after its start, give the timeline message. Wrong
  // types, unknown or repeated fields and a note with three numbers give the guides message, as
  // does 1e999, which is too large for a double. The hints may also come as an array in field
  // order, even an empty one.
  const std::pair<std::string, std::string_view> cases[] = {
      {"{}", "ok"},
      {R"({"markers":[-60,660],"chords":[0],"guides":[1.5],"notes":[[1,2]],"layoutKey":"lead|h1"})", "ok"},
      {R"(["k",[1],[2],[3],[[1,2]]])", "ok"},
      {R"({"markers":[660.5]})", INVALID_TIMELINE},
      {R"({"guides":[-60.01]})", INVALID_TIMELINE},
      {R"({"notes":[[2,2]]})", INVALID_TIMELINE},
      {R"({"notes":[[1,2,3]]})", INVALID_GUIDES},
      {R"({"markers":[1],"extra":[]})", INVALID_GUIDES},
      {R"({"markers":[1],"markers":[2]})", INVALID_GUIDES},
      {R"({"markers":["1"]})", INVALID_GUIDES},
      {R"({"markers":[1e999]})", INVALID_GUIDES},
      {"[]", "ok"},
      {"null", INVALID_GUIDES},
      {"{", INVALID_GUIDES},
  };
  for (const auto& [hints, expected] : cases) EXPECT_EQ(message_of(body(hints, wav)), expected) << hints;
  // The layout key has a length limit too, and 513 characters are over it.
  std::string long_key = R"({"layoutKey":")" + std::string(513, 'k') + R"("})";
  EXPECT_EQ(message_of(body(long_key, wav)), INVALID_TIMELINE);
  std::string markers = R"({"markers":[0)";
  // The list already starts with 0, so 4000 more entries make 4001, one above the limit for
  // markers.
  for (int i = 0; i < 4000; ++i) markers += ",1";
  EXPECT_EQ(message_of(body(markers + "]}", wav)), INVALID_TIMELINE);
}

// Each list of the hints may be full; one entry more refuses the whole request.
TEST(RvcRequest, GuideCountsUpToTheirLimits) {
  const Bytes wav = mono_wav({0.1});
  struct Row {
    const char* field;
    std::size_t most;
    const char* entry;
  };
  const Row rows[] = {
      {"markers", 4'000, "1"},
      {"chords", 8'000, "1"},
      {"guides", 12'000, "1"},
      {"notes", 10'000, "[1,2]"},
  };
  for (const Row& row : rows) {
    // Testing the limit and the next count in one loop pins the exact boundary. For markers that
    // is 4000 accepted and 4001 refused.
    for (const std::size_t count : {row.most, row.most + 1}) {
      std::string hints = std::string(R"({")") + row.field + R"(":[)";
      // The comma goes before every entry but the first, since a trailing comma would be refused
      // as bad JSON and hide the count check.
      for (std::size_t i = 0; i < count; ++i) hints += (i == 0 ? "" : ",") + std::string(row.entry);
      hints += "]}";
      EXPECT_EQ(message_of(body(hints, wav)), count == row.most ? "ok" : INVALID_TIMELINE)
          << count << " " << row.field;
    }
  }
}

TEST(RvcRequest, GuideValuesThatJsonCannotCarry) {
  // JSON has no NaN or infinity, so the check is called directly. 660.5 is an ordinary number just
  // past the upper bound and must be refused in the same way.
  for (const double bad : {std::nan(""), std::numeric_limits<double>::infinity(), 660.5}) {
    RegionHints chord;
    chord.chords = {bad};
    // The result is true when there is something to refuse, so EXPECT_TRUE means a bad guide and
    // EXPECT_FALSE an accepted one.
    EXPECT_TRUE(check_rvc_guides(chord));
    RegionHints note;
    // The bad value is the end of the note while its start is valid, so both numbers of a note
    // have to be checked.
    note.notes = {{0, bad}};
    EXPECT_TRUE(check_rvc_guides(note));
  }
  // Both bounds are inclusive, and a note may span the whole range from -60 to 660.
  RegionHints edges;
  edges.markers = {-60, 660};
  edges.notes = {{-60, 660}};
  EXPECT_FALSE(check_rvc_guides(edges));
}

TEST(RvcJobs, IdentityTable) {
  const RvcState state = RvcState::fresh();
  // An id has 1 to 80 characters from letters, digits and hyphens. An underscore or a space is
  // enough to refuse it.
  const std::pair<std::string, bool> cases[] = {
      {std::string(80, 'a'), true}, {std::string(81, 'a'), false}, {"", false},
      {"job_1", false}, {"0f9e-AB-z", true}, {"a b", false},
  };
  for (const auto& [id, valid] : cases) {
    auto registered = register_rvc_job(state, id);
    EXPECT_EQ(registered.ok(), valid) << id;
    if (!valid) {
      EXPECT_EQ(registered.error().message, INVALID_IDENTITY);
    }
    // The cancel command applies the same id check as registration. For a valid id the job is
    // still registered here, because the result lives until the end of the loop body.
    EXPECT_EQ(cancel_rvc(state, {id}).ok(), valid) << id;
  }
}

TEST(RvcJobs, DuplicateIdRefusedWhileRegistered) {
  const RvcState state = RvcState::fresh();
  {
    // The returned value holds the registration, and the id stays taken for as long as it lives.
    auto first = register_rvc_job(state, "job");
    ASSERT_TRUE(first.ok());
    auto second = register_rvc_job(state, "job");
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error().message, DUPLICATE_JOB);
  }
  // Leaving the inner block destroyed the first registration, which frees the id for a new job.
  EXPECT_TRUE(register_rvc_job(state, "job").ok());
}

TEST(RvcJobs, EarlyCancelsKeepTheNewest128) {
  const RvcState state = RvcState::fresh();
  // No job is registered yet, so the cancels wait for their jobs. With 129 ids and room for 128,
  // the oldest one, "job-0", is dropped.
  for (int i = 0; i < 129; ++i) ASSERT_TRUE(cancel_rvc(state, {"job-" + std::to_string(i)}).ok());
  auto first = register_rvc_job(state, "job-0");
  auto second = register_rvc_job(state, "job-1");
  auto last = register_rvc_job(state, "job-128");
  ASSERT_TRUE(first.ok() && second.ok() && last.ok());
  // Its early cancel was dropped, so this job starts as not cancelled. "job-1" is the oldest
  // cancel still kept and finds its flag already set.
  EXPECT_FALSE(first->cancelled->load());
  EXPECT_TRUE(second->cancelled->load());
  EXPECT_TRUE(last->cancelled->load());
  // A registered job is cancelled directly; its id never waits in the queue.
  ASSERT_TRUE(cancel_rvc(state, {"job-0"}).ok());
  EXPECT_TRUE(first->cancelled->load());
}

TEST(RvcHarmony, CancelledBeforeArrivalEndsAtRegistration) {
  const RvcState state = RvcState::fresh();
  ASSERT_TRUE(cancel_rvc(state, {"early"}).ok());
  // The audio and the hints are valid, so the cancelled answer cannot be a refusal of the request
  // itself.
  const Bytes request = body("{}", mono_wav({0.1}));
  const RvcApp app{"", "", [](std::string) {}};
  auto answer = rvc_harmony(app, &request, {{"x-rvc-job", "early"}, {"x-rvc-model", "rvc1-0"}}, state);
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().code, ErrorCode::Cancelled);
  EXPECT_EQ(answer.error().message, CANCELLED);
}

TEST(RvcHarmony, RefusalsBeforeRegistration) {
  const RvcState state = RvcState::fresh();
  const RvcApp app{"", "", [](std::string) {}};
  const Bytes request = body("{}", mono_wav({0.1}));
  // The headers are missing as well, so the message shows that the body is checked before them.
  EXPECT_EQ(rvc_harmony(app, nullptr, {}, state).error().message, NO_AUDIO);
  EXPECT_EQ(rvc_harmony(app, &request, {{"x-rvc-job", "a"}}, state).error().message, MISSING_IDENTITY);
  // A control character in the model header is answered in the same way as an absent header.
  EXPECT_EQ(rvc_harmony(app, &request, {{"x-rvc-job", "a"}, {"x-rvc-model", "m\x01"}}, state).error().message,
            MISSING_IDENTITY);
  // Both headers are present, so the request passes the presence check, and the underscore is
  // refused with the message that registration also gives for a bad id.
  EXPECT_EQ(rvc_harmony(app, &request, {{"x-rvc-job", "a_b"}, {"x-rvc-model", "m"}}, state).error().message,
            INVALID_IDENTITY);
}

TEST(RvcOutput, ShapeAndSampleChecks) {
  // 1.5 is finite but beyond full scale, which separates the two uses of read_rvc_output. Without
  // a shape it checks incoming audio, and with one it checks what the worker returned.
  const Bytes loud = mono_wav({0.5, 1.5});
  EXPECT_TRUE(read_rvc_output(loud).ok()) << "input samples only need to be finite";
  EXPECT_EQ(read_rvc_output(loud, WavShape{16000, 2}).error().message, INVALID_SAMPLES);
  EXPECT_EQ(read_rvc_output(mono_wav({0.5, std::nan("")})).error().message, INVALID_SAMPLES);
  // The value -1.0 is exactly full scale and must pass even in the stricter check.
  const Bytes good = mono_wav({0.5, -1.0});
  const auto shape = read_rvc_output(good, WavShape{16000, 2});
  ASSERT_TRUE(shape.ok());
  EXPECT_EQ(shape->frames, 2u);
  EXPECT_EQ(read_rvc_output(good, WavShape{16000, 3}).error().message, WRONG_SHAPE);
  EXPECT_EQ(read_rvc_output(good, WavShape{44100, 2}).error().message, WRONG_SHAPE);
  // Two samples in two channels make one frame. The shape asked for below therefore fits in rate
  // and length, and the channel count alone is wrong.
  const Bytes stereo = wav_fixture::wav({.channels = 2, .sample_rate = 16000, .bits = 24}, std::vector<double>{0.1, 0.2});
  EXPECT_TRUE(read_rvc_output(stereo).ok());
  EXPECT_EQ(read_rvc_output(stereo, WavShape{16000, 1}).error().message, WRONG_SHAPE);
  // The lowest rate taken is 8000, which the ten-minute test uses, so 7999 is just below it.
  EXPECT_EQ(read_rvc_output(mono_wav({0.1}, 7999)).error().message, WRONG_SHAPE);
  // One 64-bit zero is a harmless value, so the refusal comes from the sample format and not from
  // its content.
  const Bytes doubles = wav_fixture::file({.format_tag = 3, .sample_rate = 16000, .bits = 64}, Bytes(8, 0));
  EXPECT_EQ(read_rvc_output(doubles).error().message, INVALID_SAMPLES);
  EXPECT_EQ(read_rvc_output(Bytes{'R', 'I', 'F', 'F'}).error().message, NOT_WAV);
  const Bytes cut = wav_fixture::file({.sample_rate = 16000}, std::vector<std::uint8_t>{1, 2}, 8);
  EXPECT_EQ(read_rvc_output(cut).error().code, ErrorCode::Io);
}

// Ten minutes of audio at the file's own rate is the longest the worker takes or may return.
TEST(RvcOutput, TenMinutesAtMost) {
  for (const std::uint32_t rate : {8'000u, 16'000u}) {
    // The limit in frames depends on the rate: 8000 gives 4,800,000 and 16,000 gives 9,600,000. A
    // fixed frame count would pass at one rate and fail at the other.
    const std::uint64_t ten_minutes = std::uint64_t{rate} * 600;
    for (const std::uint64_t frames : {ten_minutes, ten_minutes + 1}) {
      // With 8 bits in one channel a frame is one byte, which keeps these long files small. The
      // value 128 is silence, because 8-bit WAV samples are unsigned.
      const Bytes wav = wav_fixture::file({.sample_rate = rate, .bits = 8}, Bytes(frames, 128));
      const bool fits = frames == ten_minutes;
      const auto taken = read_rvc_output(wav);
      // The shape asks for exactly the frames in the file, so the refusal of the longer one comes
      // from the time limit and not from a mismatch.
      const auto returned = read_rvc_output(wav, WavShape{rate, frames});
      EXPECT_EQ(taken.ok() ? "ok" : taken.error().message, fits ? "ok" : WRONG_SHAPE) << frames << " at " << rate;
      EXPECT_EQ(returned.ok() ? "ok" : returned.error().message, fits ? "ok" : WRONG_SHAPE)
          << frames << " at " << rate;
    }
  }
}

}  // namespace
}  // namespace pelmora::rvc
