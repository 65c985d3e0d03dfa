/*
 * Checks the session file format from both sides: what write_session_file puts on disk and what
 * read_session_file accepts or refuses, down to the message and error code. Expected files are
 * built independently with the fixture's container(), so a matching mistake in writer and reader
 * would still show. Malformed files are made by overriding the header's lengths, count or magic
 * while leaving the contents alone. The writer tests also list the folder after a save, because a
 * refused or failed one must leave the target as it was and no temporary beside it.
 */
#include "sessions/container.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "json/reader.hpp"
#include "json/record.hpp"
#include "records/session_codec.hpp"
#include "support/read_only_folder.hpp"
#include "support/session_fixture.hpp"
#include "support/temp_dir.hpp"

namespace pelmora::sessions {
namespace {

using session_fixture::append_u64;
using session_fixture::Bytes;
using session_fixture::container;
using session_fixture::text_bytes;
using test_support::ReadOnlyFolder;
using test_support::TempDir;

// The one message here that goes with ErrorCode::Io; the reader's other refusals carry
// InvalidInput. It also covers files too short to hold the magic or the lengths.
constexpr std::string_view IO =
    "Could not read or save the session. Check the location, permissions and free space.";
// Answers what is refused before its contents count: links, folders, FIFOs, devices and files over
// the size limit. BAD_MAGIC is for a file that was opened and begins with the wrong eight bytes.
constexpr std::string_view NOT_SUPPORTED = "This is not a supported session file.";
constexpr std::string_view BAD_MAGIC = "Not a supported Pelmora session version.";
constexpr std::string_view DAMAGED = "The session is incomplete or damaged.";
constexpr std::string_view TOO_LARGE = "Session data is too large.";
constexpr std::string_view BAD_MANIFEST = "The session details are damaged or unsupported.";
constexpr std::string_view NEWER = "This session needs a different version of Pelmora.";
constexpr std::string_view BAD_VOCALS = "The additional vocal tracks are invalid.";
constexpr std::string_view BAD_HARMONY =
    "The imported harmony audio in this session is incomplete or damaged.";

Bytes read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Sorted because directory iteration has no set order. Names with a leading dot are included, and
// the writer's temporaries have one, so a leftover shows up in the comparison.
std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The expected files take their manifest section from the same JSON writer that serves the
// session, so the byte comparison is about the container's layout and not the wording of the
// manifest.
std::string manifest_text(const Manifest& manifest) { return json::write_text(manifest); }

// Both optional parts start empty. A vocal without a render must come with empty corrected bytes,
// so a test that passes corrected audio sets `render` as well.
VocalManifest vocal(std::string id) {
  return VocalManifest{std::move(id), session_fixture::metadata("asset-7", 0.5), std::nullopt,
                       std::nullopt};
}

// The container does not decode audio, so short readable text will do. The contents differ from
// one another, which makes swapped sections visible in a byte comparison.
const Bytes LEAD = text_bytes("LEAD");
const Bytes RENDER = text_bytes("RENDERED");
const Bytes BACKING = text_bytes("BACK");
const Bytes HARMONY = text_bytes("HARM");
const Bytes SINGER = text_bytes("SING");

// The three kinds, byte for byte: the magic, the count only for 02 and 03, the lengths and the
// sections straight after, in section order.
TEST(SessionContainer, WritesTheThreeKindsByteForByte) {
  TempDir dir("session-golden");
  struct Case {
    const char* kind;
    Manifest manifest;
    std::vector<Bytes> harmony;
    std::vector<std::pair<Bytes, Bytes>> vocals;
    std::string_view magic;
    bool counted;
  };
  Manifest plain = session_fixture::manifest();
  Manifest harmony = plain;
  harmony.harmony_files = {"lead"};
  Manifest vocals = plain;
  vocals.vocals = {vocal("Lead")};
  Manifest most = plain;
  std::vector<Bytes> most_harmony;
  std::vector<std::pair<Bytes, Bytes>> most_vocals;
  // The file ids only have to be distinct and well formed; the digit in each content shows whether
  // the order of the sections is kept.
  for (int i = 0; i < 8; ++i) {
    most.harmony_files.push_back("file-" + std::to_string(i));
    most_harmony.push_back(text_bytes("HARM" + std::to_string(i)));
  }
  for (int i = 0; i < 15; ++i) {
    most.vocals.push_back(vocal("singer-" + std::to_string(i)));
    // Odd vocals carry a render and its bytes, even ones neither: 7 rendered and 8 not. Manifest
    // and audio have to agree on this for each vocal, or the writer refuses the save.
    const bool rendered = i % 2 == 1;
    if (rendered) most.vocals.back().render = session_fixture::render("render-" + std::to_string(i), "asset-7", 0.5);
    most_vocals.push_back({text_bytes("SING" + std::to_string(i)), rendered ? RENDER : Bytes{}});
  }
  // The count n is 4 fixed sections, plus one per harmony file, plus two per vocal: 4 + 1 = 5, 4 +
  // 2 = 6, and 4 + 8 + 15 × 2 = 42 for the fullest session.
  const Case cases[] = {
      {"lead only: 40-byte header, no count", plain, {}, {}, "QIMSES01", false},
      {"one harmony file: n = 5", harmony, {HARMONY}, {}, "QIMSES02", true},
      {"one vocal: n = 6", vocals, {}, {{SINGER, {}}}, "QIMSES03", true},
      {"the most a session holds, 8 harmony files and 15 vocals: n = 42", most, most_harmony, most_vocals, "QIMSES03",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const std::string path = dir.path() + "/song.pmsession";
    std::filesystem::remove(path);
    // Manifest, lead, an empty section, then backing, in the order of the writer's arguments. An
    // empty section keeps its place with length 0, so the positions of later sections do not
    // depend on what is present.
    std::vector<Bytes> sections{text_bytes(manifest_text(c.manifest)), LEAD, {}, BACKING};
    sections.insert(sections.end(), c.harmony.begin(), c.harmony.end());
    std::vector<VocalAudio> vocal_audio;
    // Each vocal takes two neighbouring sections, recording then corrected, and the second stays
    // in place even when it is empty.
    for (const auto& [recording, corrected] : c.vocals) {
      sections.push_back(recording);
      sections.push_back(corrected);
      vocal_audio.push_back(VocalAudio{recording, corrected});
    }
    std::vector<session_fixture::Bytes> harmony_files = c.harmony;
    // The spans only point into harmony_files, so that vector must stay alive and unchanged until
    // the write returns.
    std::vector<std::span<const std::uint8_t>> harmony_spans(harmony_files.begin(), harmony_files.end());
    ASSERT_TRUE(write_session_file(path, c.manifest, LEAD, {}, BACKING, harmony_spans, vocal_audio).ok());
    const Bytes expected =
        container(c.magic, c.counted ? std::optional<std::uint64_t>(sections.size()) : std::nullopt, sections);
    EXPECT_EQ(read_all(path), expected);
    // The fixed header is 8 bytes of magic and four 8-byte lengths, 40 in all. The final 8 bytes
    // are LEAD and BACK, 4 each; the section between them is empty.
    if (!c.counted) {
      EXPECT_EQ(expected.size(), 40 + sections[0].size() + 8);
    }

    auto read = read_session_file(path);
    ASSERT_TRUE(read.ok()) << read.error().message;
    EXPECT_EQ(read->magic, c.magic);
    EXPECT_EQ(read->manifest, c.manifest);
    EXPECT_EQ(read->sections, sections);
  }
}

TEST(SessionContainer, ManifestLeavesOutEmptyListsAndKeepsUiContentWithSortedKeys) {
  Manifest manifest = session_fixture::manifest();
  const std::string text = manifest_text(manifest);
  EXPECT_EQ(text.find("harmonyFiles"), std::string::npos);
  EXPECT_EQ(text.find("vocals"), std::string::npos);
  // `version` is written first. ReaderAnswersEachMessageAtItsBoundary relies on that when it cuts
  // the field off the front of the text.
  EXPECT_TRUE(text.starts_with(R"({"version":1,"audio":{)")) << text;

  TempDir dir("session-ui");
  // `ui` may be any JSON value, so null, a number, a string, a nested array and an object each
  // have to come back equal.
  for (const char* ui : {"null", "3.5", R"("text")", "[1,[2]]", R"({"b":1,"a":{"d":0,"c":[]}})"}) {
    SCOPED_TRACE(ui);
    manifest.ui = *json::parse(ui);
    const std::string path = dir.path() + "/ui.pmsession";
    std::filesystem::remove(path);
    ASSERT_TRUE(write_session_file(path, manifest, LEAD, {}, {}, {}, {}).ok());
    auto read = read_session_file(path);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read->manifest.ui, manifest.ui);
  }
  // Read as written by another writer: empty lists and an object in its own key order.
  auto read = json::read_text<Manifest>(
      R"({"version":1,"audio":)" + json::write_text(manifest.audio) +
      R"(,"ui":{"b":1,"a":2},"harmonyFiles":[],"vocals":[]})");
  ASSERT_TRUE(read.ok());
  // Keys are sorted on the way out whatever order they were read in: b, a becomes a, b.
  EXPECT_EQ(json::write_text(read->ui), R"({"a":2,"b":1})");
}

struct ReadCase {
  const char* proves;
  Bytes file;
  std::string_view message;  // empty: reads
};

// Builds a file with `manifest` as its first section and `rest` after it. Without `count` the
// header has no count field. `lengths` replaces the true lengths in the header while the contents
// stay as they are, so a header can claim sizes the file does not hold. `trailing` goes after the
// last section.
Bytes with_manifest(std::string_view magic, std::optional<std::uint64_t> count,
                    const std::string& manifest, std::vector<Bytes> rest,
                    const std::optional<std::vector<std::uint64_t>>& lengths = std::nullopt,
                    const Bytes& trailing = {}) {
  rest.insert(rest.begin(), text_bytes(manifest));
  return container(magic, count, rest, lengths, trailing);
}

TEST(SessionContainer, ReaderAnswersEachMessageAtItsBoundary) {
  Manifest lead = session_fixture::manifest();
  const std::string m = manifest_text(lead);
  Manifest harmony_manifest = lead;
  harmony_manifest.harmony_files = {"lead"};
  const std::string mh = manifest_text(harmony_manifest);
  Manifest vocal_manifest = lead;
  vocal_manifest.vocals = {vocal("singer-1")};
  const std::string mv = manifest_text(vocal_manifest);
  // "lead" is a well-formed id but is reserved: a vocal may not use it, while a harmony file may.
  Manifest lead_vocal = lead;
  lead_vocal.vocals = {vocal("lead")};
  Manifest twice = lead;
  twice.vocals = {vocal("a"), vocal("a")};
  // Nine files make 4 + 9 = 13 sections, well under the ceiling of 42. The count check lets them
  // through, so the refusal has to come from the limit of 8 harmony files.
  Manifest nine_files = lead;
  std::vector<Bytes> after_nine_files = {LEAD, {}, {}};
  for (int i = 0; i < 9; ++i) {
    nine_files.harmony_files.push_back("file-" + std::to_string(i));
    after_nine_files.push_back(HARMONY);
  }
  // Sixteen vocals make 4 + 32 = 36 sections, again within 42, so only the limit of 15 vocals can
  // refuse them.
  Manifest sixteen_vocals = lead;
  std::vector<Bytes> after_sixteen_vocals = {LEAD, {}, {}};
  for (int i = 0; i < 16; ++i) {
    sixteen_vocals.vocals.push_back(vocal("singer-" + std::to_string(i)));
    after_sixteen_vocals.insert(after_sixteen_vocals.end(), {SINGER, {}});
  }
  Manifest version_two = lead;
  version_two.version = 2;
  std::string no_version = m;
  // Removes the leading version field and puts the opening brace back. The rest stays valid JSON,
  // so the case is about the absent field alone.
  no_version.replace(0, std::string(R"({"version":1,)").size(), "{");
  const Bytes whole = with_manifest("QIMSES01", {}, m, {LEAD, {}, {}});
  // 30 bytes are the magic, two whole lengths and 6 bytes of the third (8 + 16 + 6), so the header
  // itself is incomplete.
  Bytes cut_header(whole.begin(), whole.begin() + 30);
  // The last two sections are empty, so the byte removed belongs to the lead: the header claims 4
  // bytes and 3 are there.
  Bytes cut_section(whole.begin(), whole.end() - 1);
  Bytes short_magic = text_bytes("QIMSES");
  std::vector<std::uint64_t> lengths_4 = {m.size(), 4, 0, 0};

  // Limits come in pairs. A length of exactly the maximum passes the length check and fails later
  // as DAMAGED, because the file holds no such bytes; one more is TOO_LARGE. Counts 4 and 43 lie
  // just outside 5 to 42. QIMSES03 may come without vocals, but QIMSES02 may not have any. A vocal
  // with one section instead of two is reported as a harmony fault, since its count of 5 does not
  // match the 6 the manifest calls for.
  const ReadCase cases[] = {
      {"a whole lead-only file", whole, ""},
      {"shorter than the magic", short_magic, IO},
      {"cut inside the lengths", cut_header, IO},
      {"cut inside a section", cut_section, DAMAGED},
      {"one byte after the last section", with_manifest("QIMSES01", {}, m, {LEAD, {}, {}}, {}, Bytes{0}), DAMAGED},
      {"another magic", with_manifest("QIMSES04", {}, m, {LEAD, {}, {}}), BAD_MAGIC},
      {"count 4", with_manifest("QIMSES02", 4, m, {LEAD, {}, {}}), DAMAGED},
      {"count 43", with_manifest("QIMSES03", 43, m, {LEAD, {}, {}}), DAMAGED},
      {"manifest of exactly the limit passes the length check",
       with_manifest("QIMSES01", {}, m, {LEAD, {}, {}}, std::vector<std::uint64_t>{MAX_MANIFEST_BYTES, 4, 0, 0}), DAMAGED},
      {"manifest one byte over the limit",
       with_manifest("QIMSES01", {}, m, {LEAD, {}, {}}, std::vector<std::uint64_t>{MAX_MANIFEST_BYTES + 1, 4, 0, 0}), TOO_LARGE},
      {"a section of exactly the limit passes the length check",
       with_manifest("QIMSES01", {}, m, {LEAD, {}, {}}, std::vector<std::uint64_t>{m.size(), 4, 0, MAX_SECTION_BYTES}), DAMAGED},
      {"a section one byte over the limit",
       with_manifest("QIMSES01", {}, m, {LEAD, {}, {}}, std::vector<std::uint64_t>{m.size(), MAX_SECTION_BYTES + 1, 0, 0}), TOO_LARGE},
      {"the manifest followed by a line feed", with_manifest("QIMSES01", {}, m + "\n", {LEAD, {}, {}}), ""},
      {"the manifest followed by another character", with_manifest("QIMSES01", {}, m + "x", {LEAD, {}, {}}), BAD_MANIFEST},
      {"malformed JSON", with_manifest("QIMSES01", {}, "{", {LEAD, {}, {}}), BAD_MANIFEST},
      {"version 2", with_manifest("QIMSES01", {}, manifest_text(version_two), {LEAD, {}, {}}), NEWER},
      {"no version", with_manifest("QIMSES01", {}, no_version, {LEAD, {}, {}}), BAD_MANIFEST},
      {"a harmony file in QIMSES02", with_manifest("QIMSES02", 5, mh, {LEAD, {}, {}, HARMONY}), ""},
      {"a harmony file in QIMSES03 without vocals", with_manifest("QIMSES03", 5, mh, {LEAD, {}, {}, HARMONY}), ""},
      {"an empty harmony section", with_manifest("QIMSES02", 5, mh, {LEAD, {}, {}, {}}), BAD_HARMONY},
      {"a harmony section the manifest does not list", with_manifest("QIMSES02", 5, m, {LEAD, {}, {}, HARMONY}), BAD_HARMONY},
      {"a vocal in QIMSES03", with_manifest("QIMSES03", 6, mv, {LEAD, {}, {}, SINGER, {}}), ""},
      {"a vocal in QIMSES02", with_manifest("QIMSES02", 6, mv, {LEAD, {}, {}, SINGER, {}}), BAD_VOCALS},
      {"a vocal named lead", with_manifest("QIMSES03", 6, manifest_text(lead_vocal), {LEAD, {}, {}, SINGER, {}}), BAD_VOCALS},
      {"one vocal id twice", with_manifest("QIMSES03", 8, manifest_text(twice), {LEAD, {}, {}, SINGER, {}, SINGER, {}}), BAD_VOCALS},
      {"a vocal without its sections", with_manifest("QIMSES03", 5, mv, {LEAD, {}, {}, SINGER}), BAD_HARMONY},
      {"nine harmony files", with_manifest("QIMSES02", 13, manifest_text(nine_files), after_nine_files), BAD_HARMONY},
      {"sixteen vocals", with_manifest("QIMSES03", 36, manifest_text(sixteen_vocals), after_sixteen_vocals), BAD_VOCALS},
  };
  TempDir dir("session-read");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.proves);
    const std::string path = dir.write("case.pmsession", c.file);
    auto read = read_session_file(path);
    if (c.message.empty()) {
      EXPECT_TRUE(read.ok()) << read.error().message;
      continue;
    }
    // An assertion that ends the test, because error() on the next lines needs a failed result.
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().message, c.message);
    EXPECT_EQ(read.error().operation, "session");
    // Only a failure to read counts as Io. A file that was read and found wrong is InvalidInput,
    // damage and truncated sections included.
    EXPECT_EQ(read.error().code, c.message == IO ? ErrorCode::Io : ErrorCode::InvalidInput);
  }
}

TEST(SessionContainer, TheSizeLimitHoldsOnASparseFile) {
  TempDir dir("session-sparse");
  // The two lengths sit on either side of the limit. Both files have an unknown magic, so the one
  // within the limit gets as far as the magic check and the larger one is refused for its size
  // before that.
  for (const std::uint64_t length : {MAX_SESSION_BYTES, MAX_SESSION_BYTES + 1}) {
    const std::string path = dir.sparse("big.pmsession", length);
    const int fd = ::open(path.c_str(), O_WRONLY);
    // Writes the magic over the first eight bytes without changing the length; the rest of the
    // file remains a hole that takes no disk space.
    ASSERT_EQ(::pwrite(fd, "QIMSES09", 8, 0), 8);
    ::close(fd);
    auto read = read_session_file(path);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().message, length == MAX_SESSION_BYTES ? BAD_MAGIC : NOT_SUPPORTED);
  }
}

// What the process has read from files so far: the kernel's count of bytes read.
std::uint64_t bytes_read_so_far() {
  std::ifstream io("/proc/self/io");
  std::string name;
  std::uint64_t value = 0;
  // Each line of the file is a name ending in a colon and a number, so reading them in pairs walks
  // the list.
  while (io >> name >> value) {
    // rchar counts the bytes passed to read calls, whether they came from disk or from the page
    // cache, so a cached file cannot hide a read. Reading this list adds to the counter too, which
    // makes a difference slightly larger than what the reader took.
    if (name == "rchar:") return value;
  }
  return 0;
}

// A large file whose manifest does not pass is refused having read its header and manifest
// alone: no audio section is read, nor a buffer made for one.
TEST(SessionContainer, AManifestThatFailsIsRefusedBeforeTheAudioIsRead) {
  TempDir dir("session-manifest-first");
  // 64 MiB, or 67,108,864 bytes, for each of two sections. Reading even one would exceed the
  // 65,536 allowed below 1,024 times over.
  constexpr std::uint64_t AUDIO_BYTES = 64 << 20;
  Manifest version_two = session_fixture::manifest();
  version_two.version = 2;
  Manifest listing_harmony = session_fixture::manifest();
  listing_harmony.harmony_files = {"lead"};
  // One manifest for each stage of refusal: text that does not parse, a version that is not
  // supported, and a valid manifest whose harmony list does not match the sections.
  const std::pair<std::string, std::string_view> cases[] = {
      {"{\"not\": \"a manifest\"", BAD_MANIFEST},
      {manifest_text(version_two), NEWER},
      {manifest_text(listing_harmony), BAD_HARMONY},
  };
  for (const auto& [manifest, message] : cases) {
    SCOPED_TRACE(manifest);
    const std::vector<std::uint64_t> lengths{manifest.size(), AUDIO_BYTES, AUDIO_BYTES, 0};
    // Only the manifest is passed as contents, though the lengths describe four sections. The
    // result is the 40-byte header and the manifest; the sparse file supplies the audio as a hole.
    Bytes head = container("QIMSES01", std::nullopt, {text_bytes(manifest)}, lengths);
    // The file is as long as its header claims, head plus 128 MiB, so it cannot be refused as
    // damaged and the manifest has to decide.
    const std::string path = dir.sparse("big.pmsession", head.size() + 2 * AUDIO_BYTES);
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_EQ(::pwrite(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
    ::close(fd);
    const std::uint64_t before = bytes_read_so_far();
    auto read = read_session_file(path);
    const std::uint64_t read_bytes = bytes_read_so_far() - before;
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().message, message);
    EXPECT_LT(read_bytes, 65536u) << "the reader read into the audio sections";
  }
}

TEST(SessionContainer, ReaderRefusesLinksFoldersAndFifosAtOnce) {
  TempDir dir("session-kinds");
  const std::string file = dir.write("real.pmsession", with_manifest("QIMSES01", {}, manifest_text(session_fixture::manifest()), {LEAD, {}, {}}));
  // The file behind the link must read well by itself; otherwise the refusal of the link below
  // would prove nothing about links.
  ASSERT_TRUE(read_session_file(file).ok());
  const std::string link = dir.path() + "/link.pmsession";
  ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);
  const std::string folder = dir.path() + "/folder.pmsession";
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  const std::string fifo = dir.path() + "/fifo.pmsession";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  // /dev/zero is a device that never ends, so a reader that went by content would find no end of
  // file there.
  for (const auto& path : {link, folder, fifo, std::string("/dev/zero")}) {
    SCOPED_TRACE(path);
    auto read = read_session_file(path);  // a FIFO without a writer would block a plain open
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().message, NOT_SUPPORTED);
  }
  // A file of the process table claims no length and holds text.
  auto table = read_session_file("/proc/self/status");
  // The process table's file passes as a regular file although its stated size is 0. It is
  // therefore judged by its first bytes, which are not a magic.
  ASSERT_FALSE(table.ok());
  EXPECT_EQ(table.error().message, BAD_MAGIC);
  // An absent file is a failure to read, not an unsupported file, so it gets the message about
  // location and permissions.
  auto missing = read_session_file(dir.path() + "/missing.pmsession");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, IO);
}

struct WriteCase {
  const char* proves;
  Manifest manifest;
  std::vector<Bytes> harmony;
  // Recording and corrected bytes, in that order. The corrected part must be empty exactly when
  // the manifest gives the vocal no render.
  std::vector<std::pair<Bytes, Bytes>> vocals;
  std::string path;  // relative to the folder unless absolute
  std::string_view message;
};

TEST(SessionContainer, WriterChecksRunInOrderBeforeTheDiskIsTouched) {
  TempDir dir("session-write-checks");
  const Manifest lead = session_fixture::manifest();
  Manifest one_vocal = lead;
  one_vocal.vocals = {vocal("singer-1")};
  // The manifest promises a render here, and the case using it passes no corrected bytes: the
  // reverse of corrected bytes without a render.
  Manifest rendered_vocal = one_vocal;
  rendered_vocal.vocals[0].render = session_fixture::render("render-3", "asset-7", 0.5);
  Manifest lead_vocal = lead;
  lead_vocal.vocals = {vocal("lead")};
  Manifest same_twice = lead;
  same_twice.vocals = {vocal("a"), vocal("a")};
  Manifest sixteen = lead;
  for (int i = 0; i < 16; ++i) sixteen.vocals.push_back(vocal("s" + std::to_string(i)));
  Manifest with_harmony = lead;
  with_harmony.harmony_files = {"lead"};
  Manifest harmony_twice = lead;
  harmony_twice.harmony_files = {"x", "x"};
  Manifest nine_files = lead;
  for (int i = 0; i < 9; ++i) nine_files.harmony_files.push_back("file-" + std::to_string(i));
  // Wrong in two ways at once: a vocal with the reserved id, and a listed harmony file for which
  // no audio is passed. Getting the vocals message shows that the vocals are checked first.
  Manifest harmony_and_lead_vocal = lead_vocal;
  harmony_and_lead_vocal.harmony_files = {"x"};
  Manifest non_finite = lead;
  non_finite.analysis = session_fixture::analysis("analysis-2", "asset-1", 0.5);
  // JSON has no form for NaN, so this value stops the save while the details are being written as
  // text.
  non_finite.analysis->notes[0].measured_midi = std::nan("");
  // Caught only by reading the text back: no restore check looks at a note's confidence, and
  // the reader refuses text that is not UTF-8.
  Manifest unwritable_confidence = lead;
  unwritable_confidence.analysis = session_fixture::analysis("analysis-2", "asset-1", 0.5);
  unwritable_confidence.analysis->notes[0].confidence = std::numeric_limits<double>::infinity();
  Manifest not_utf8 = lead;
  not_utf8.analysis = session_fixture::analysis("analysis-2", "asset-1", 0.5);
  // 0xC3 opens a two-byte UTF-8 sequence, but "(" is not a continuation byte, so the string is
  // malformed.
  not_utf8.analysis->warnings = {"\xC3("};
  Manifest note_past_end = lead;
  note_past_end.analysis = session_fixture::analysis("analysis-2", "asset-1", 0.5);
  // 0.61 lies past the 0.5 the fixture was given for the recording, so the restore checks would
  // refuse the session on opening. The writer applies them too, so that it does not save what
  // cannot be reopened.
  note_past_end.analysis->notes.back().end_seconds = 0.61;

  const std::string_view vocals_msg = "The additional vocal tracks could not be saved.";
  const std::string_view harmony_msg = "The imported harmony audio could not be saved.";
  const std::string_view name_msg = "Choose a session filename ending in .pmsession.";
  // As many pairs as the manifest lists, so the two agree and only the limit of 15 is left to
  // refuse the save.
  std::vector<std::pair<Bytes, Bytes>> sixteen_pairs(16, {SINGER, {}});
  // The same message answers an unwritable number, text that fails on reading back and a note out
  // of range, since for the user they have one outcome: the session would not reopen. The last
  // case is the one that succeeds; the extension is matched without regard to case.
  const WriteCase cases[] = {
      {"a vocal pair the manifest does not list", lead, {}, {{SINGER, {}}}, "a.pmsession", vocals_msg},
      {"sixteen vocals", sixteen, {}, sixteen_pairs, "a.pmsession", vocals_msg},
      {"a vocal named lead, before the harmony check", harmony_and_lead_vocal, {}, {{SINGER, {}}}, "a.pmsession", vocals_msg},
      {"a vocal id twice", same_twice, {}, {{SINGER, {}}, {SINGER, {}}}, "a.pmsession", vocals_msg},
      {"an empty vocal recording", one_vocal, {}, {{{}, {}}}, "a.pmsession", vocals_msg},
      {"corrected bytes without a render", one_vocal, {}, {{SINGER, RENDER}}, "a.pmsession", vocals_msg},
      {"a render without corrected bytes", rendered_vocal, {}, {{SINGER, {}}}, "a.pmsession", vocals_msg},
      {"a harmony file the manifest does not list", lead, {HARMONY}, {}, "a.pmsession", harmony_msg},
      {"an empty harmony file", with_harmony, {Bytes{}}, {}, "a.pmsession", harmony_msg},
      {"a harmony id twice", harmony_twice, {HARMONY, HARMONY}, {}, "a.pmsession", harmony_msg},
      {"nine harmony files", nine_files, std::vector<Bytes>(9, HARMONY), {}, "a.pmsession", harmony_msg},
      {"a harmony file, then a bad name", with_harmony, {HARMONY}, {}, "a.wav", name_msg},
      {"a relative path", lead, {}, {}, "relative.pmsession", name_msg},
      {"a name of only the extension", lead, {}, {}, ".pmsession", name_msg},
      {"a number that cannot be written", non_finite, {}, {}, "a.pmsession",
       "The session details could not be saved in a form that reopens. Analyse the vocals again, then save."},
      {"a number only the read-back finds", unwritable_confidence, {}, {}, "a.pmsession",
       "The session details could not be saved in a form that reopens. Analyse the vocals again, then save."},
      {"text only the read-back finds", not_utf8, {}, {}, "a.pmsession",
       "The session details could not be saved in a form that reopens. Analyse the vocals again, then save."},
      {"a note past the end of its recording", note_past_end, {}, {}, "a.pmsession",
       "The session details could not be saved in a form that reopens. Analyse the vocals again, then save."},
      {"the extension in mixed case", lead, {}, {}, "b.PmSession", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.proves);
    // The relative name is passed as it stands. The others are put into the test's folder, where a
    // stray file would be found by the listing at the end.
    const std::string path = c.path == "relative.pmsession" ? c.path : dir.path() + "/" + c.path;
    std::vector<std::span<const std::uint8_t>> harmony(c.harmony.begin(), c.harmony.end());
    std::vector<VocalAudio> vocals;
    for (const auto& [recording, corrected] : c.vocals) vocals.push_back(VocalAudio{recording, corrected});
    auto written = write_session_file(path, c.manifest, LEAD, {}, {}, harmony, vocals);
    if (c.message.empty()) {
      EXPECT_TRUE(written.ok()) << written.error().message;
      continue;
    }
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().message, c.message);
    EXPECT_EQ(written.error().code, ErrorCode::InvalidInput);
  }
  // One file after all the cases: no refused save left a target or a temporary, and the accepted
  // name keeps the user's spelling.
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"b.PmSession"});
}

TEST(SessionContainer, OversizedSectionsAreRefusedBeforeTheDiskIsTouched) {
  TempDir dir("session-oversize");
  // The writer takes the audio from memory, so unlike the reader's tests this one needs a real
  // buffer one byte over the limit.
  const Bytes big(MAX_SECTION_BYTES + 1, 0);
  auto written = write_session_file(dir.path() + "/a.pmsession", session_fixture::manifest(), LEAD,
                                    {}, big, {}, {});
  ASSERT_FALSE(written.ok());
  // The writer has its own wording for this; TOO_LARGE is what the reader says of a header that
  // claims too much.
  EXPECT_EQ(written.error().message, "This session exceeds the supported size.");
  EXPECT_TRUE(names_in(dir.path()).empty());
}

// What may be at the target, and what the writer does with it: nothing there or a session is
// replaced; anything else is refused and left exactly as it was, with no temporary left.
TEST(SessionContainer, WriterNeverOverwritesWhatIsNotASession) {
  TempDir dir("session-targets");
  const Manifest manifest = session_fixture::manifest();
  // Its manifest is "{}", which the reader would refuse for lack of a version. Replacing a session
  // must therefore not depend on the old one still being readable.
  const Bytes old_session = with_manifest("QIMSES02", 5, "{}", {LEAD, {}, {}, HARMONY});
  struct Case {
    const char* proves;
    // Puts the case's object at the path it is given; the case with nothing there leaves the path
    // empty.
    std::function<void(const std::string&)> make;
    std::string_view message;
    bool replaced;
  };
  const std::string elsewhere = dir.write("elsewhere.pmsession", old_session);
  // An empty file and one of seven bytes cannot hold the 8-byte magic, so they fail as unreadable.
  // The text file is long enough to be read and recognised as something else.
  const Case cases[] = {
      {"nothing there", [](const std::string&) {}, "", true},
      {"an older kind of session", [&](const std::string& p) { std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(old_session.data()), static_cast<std::streamsize>(old_session.size())); }, "", true},
      {"a text file", [](const std::string& p) { std::ofstream(p) << "my notes, keep them\n"; }, "That file is not a Pelmora session and will not be overwritten.", false},
      {"an empty file", [](const std::string& p) { std::ofstream{p}; }, IO, false},
      {"seven bytes of a magic", [](const std::string& p) { std::ofstream(p) << "QIMSES0"; }, IO, false},
      {"a link to a session", [&](const std::string& p) { ASSERT_EQ(::symlink(elsewhere.c_str(), p.c_str()), 0); }, "Choose a regular session file, not a link or folder.", false},
      {"a folder", [](const std::string& p) { ASSERT_EQ(::mkdir(p.c_str(), 0755), 0); }, "Choose a regular session file, not a link or folder.", false},
      {"a FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }, "Choose a regular session file, not a link or folder.", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.proves);
    const std::string path = dir.path() + "/target.pmsession";
    // remove_all also clears the folder case. For a link it removes the link itself and not the
    // session it points to, which later checks still need.
    std::filesystem::remove_all(path);
    c.make(path);
    // lstat describes the link itself, so the inode comparison below would notice a link replaced
    // by a file.
    struct stat before {};
    ::lstat(path.c_str(), &before);
    // Only a regular file is read, judged without following links. Opening the FIFO here would
    // block, since nothing writes to it.
    const Bytes old = std::filesystem::is_regular_file(std::filesystem::symlink_status(path)) ? read_all(path) : Bytes{};
    auto written = write_session_file(path, manifest, LEAD, {}, {}, {}, {});
    if (c.replaced) {
      ASSERT_TRUE(written.ok()) << written.error().message;
      auto read = read_session_file(path);
      ASSERT_TRUE(read.ok());
      // The old session was a QIMSES02 file, so this magic shows that the new content took its
      // place.
      EXPECT_EQ(read->magic, "QIMSES01");
    } else {
      ASSERT_FALSE(written.ok());
      EXPECT_EQ(written.error().message, c.message);
      struct stat after {};
      ::lstat(path.c_str(), &after);
      // An unchanged inode shows the target was left in place and not recreated with the same
      // contents.
      EXPECT_EQ(after.st_ino, before.st_ino);
      if (S_ISREG(after.st_mode)) {
        EXPECT_EQ(read_all(path), old);
      }
    }
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"elsewhere.pmsession", "target.pmsession"}));
  }
  // The link case pointed here, so this also shows that the writer did not save through the link.
  EXPECT_EQ(read_all(elsewhere), old_session);
}

TEST(SessionContainer, WriterFailuresLeaveNoTemporaryBehind) {
  TempDir dir("session-write-fail");
  const Manifest manifest = session_fixture::manifest();
  // A folder that does not exist, and one of the process table: the temporary cannot be made.
  for (const std::string& path : {dir.path() + "/gone/a.pmsession", std::string("/proc/self/a.pmsession")}) {
    auto missing = write_session_file(path, manifest, LEAD, {}, {}, {}, {});
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().message, IO);
    EXPECT_EQ(missing.error().code, ErrorCode::Io);
  }

  // A file that appears at an absent target while the new one is written is kept.
  const std::string path = dir.path() + "/race.pmsession";
  // The target is absent when the save begins and appears once the new file is flushed but not yet
  // in place. The last step must therefore refuse to replace a file, as a plain rename would
  // overwrite the other one.
  auto raced = write_session_file(path, manifest, LEAD, {}, {}, {}, {}, [&](WriteStage stage) {
    if (stage == WriteStage::Flushed) std::ofstream(path) << "someone else's";
  });
  ASSERT_FALSE(raced.ok());
  EXPECT_EQ(raced.error().message, IO);
  EXPECT_EQ(read_all(path), text_bytes("someone else's"));
  // Only the other writer's file remains; the finished temporary was removed although its contents
  // were complete.
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"race.pmsession"});
}

TEST(SessionContainer, AFolderThatTakesNoFileRefusesTheSaveAndKeepsNothing) {
  TempDir dir("session-read-only");
  const ReadOnlyFolder locked(dir.path() + "/locked");
  // Some environments cannot provide such a folder: a privileged process, for example, is not held
  // back by permission bits.
  if (!locked.problem().empty()) GTEST_SKIP() << "no read-only folder here: " << locked.problem();
  auto refused = write_session_file(locked.path() + "/a.pmsession", session_fixture::manifest(), LEAD, {}, {}, {}, {});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code, ErrorCode::Io);
  EXPECT_EQ(refused.error().message, IO);
  EXPECT_TRUE(names_in(locked.path()).empty());
}

TEST(SessionContainer, NewFilesTakeTheUsualPermissions) {
  TempDir dir("session-mode");
  // The umask belongs to the whole process, so the test fixes it to make the result predictable
  // and restores it afterwards.
  const mode_t old_mask = ::umask(022);
  const std::string path = dir.path() + "/a.pmsession";
  ASSERT_TRUE(write_session_file(path, session_fixture::manifest(), LEAD, {}, {}, {}, {}).ok());
  ::umask(old_mask);
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // 0666 with the mask 022 taken off is 0644. The & 0777 drops the file type bits that st_mode
  // also holds.
  EXPECT_EQ(info.st_mode & 0777, 0644u);
}

// A save over a session keeps the permissions the user gave it, also while the new file is
// written; one the user made read-only is refused and kept as it was.
TEST(SessionContainer, ASaveOverASessionKeepsItsPermissionsAndKeepsAReadOnlyOne) {
  TempDir dir("session-keep-mode");
  const Manifest manifest = session_fixture::manifest();
  const mode_t old_mask = ::umask(022);
  struct Case {
    mode_t mode;
    bool replaced;
  };
  // 0664 shows that the mode is copied and not left to creation: the mask 022 would turn it into
  // 0644. In the two refused modes the owner has no write bit.
  for (const Case c : {Case{0600, true}, Case{0640, true}, Case{0664, true}, Case{0444, false}, Case{0400, false}}) {
    SCOPED_TRACE(c.mode);
    const std::string path = dir.path() + "/song.pmsession";
    // Works for the read-only files as well, because removing a file depends on the permissions of
    // its folder and not on its own.
    std::filesystem::remove(path);
    ASSERT_TRUE(write_session_file(path, manifest, text_bytes("OLD"), {}, {}, {}, {}).ok());
    ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
    const Bytes old = read_all(path);
    mode_t while_written = 0;
    // The hook looks at the folder in the middle of a section, when the temporary exists with part
    // of its contents. It finds it by the leading dot, as the test does not know the full name.
    auto written = write_session_file(path, manifest, LEAD, {}, {}, {}, {}, [&](WriteStage stage) {
      if (stage != WriteStage::MidSection) return;
      for (const auto& name : names_in(dir.path())) {
        struct stat info {};
        if (name.starts_with(".") && ::stat((dir.path() + "/" + name).c_str(), &info) == 0) while_written = info.st_mode;
      }
    });
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // Checked in both outcomes: a replaced session keeps its mode, and a refused one has not been
    // made writable.
    EXPECT_EQ(info.st_mode & 0777, c.mode);
    if (c.replaced) {
      ASSERT_TRUE(written.ok()) << written.error().message;
      // The temporary already has the final mode, so a session the user made private with 0600 is
      // not open to others while it is being saved.
      EXPECT_EQ(while_written & 0777, c.mode);
      // Section 1 is the lead, which held "OLD" before, so finding LEAD shows that the contents
      // changed while the mode did not.
      EXPECT_EQ(read_session_file(path)->sections[1], LEAD);
    } else {
      ASSERT_FALSE(written.ok());
      // Renaming over a read-only file succeeds when the folder is writable, so this refusal needs
      // a check of the file's own mode.
      EXPECT_EQ(written.error().message, "That session file is read-only and will not be overwritten.");
      EXPECT_EQ(written.error().code, ErrorCode::InvalidInput);
      EXPECT_EQ(read_all(path), old);
    }
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"song.pmsession"});
  }
  ::umask(old_mask);
}

TEST(SessionContainer, IdRules) {
  // Both kinds of id share one alphabet, letters, digits, hyphen and underscore, and a length of 1
  // to 64: 64 characters pass and 65 do not.
  const std::vector<std::string> good = {"a", "Lead", "lead2", "singer-1_x", std::string(64, 'a')};
  // The fourth entry ends in a letter encoded as two UTF-8 bytes, so letters outside ASCII do not
  // count as letters here.
  const std::vector<std::string> bad = {"", "a b", "a.b", "s\xC3\xA9", std::string(65, 'a')};
  for (const std::string& id : good) {
    EXPECT_TRUE(valid_vocal_id(id)) << id;
    EXPECT_TRUE(valid_harmony_file_id(id)) << id;
  }
  for (const std::string& id : bad) {
    EXPECT_FALSE(valid_vocal_id(id)) << id;
    EXPECT_FALSE(valid_harmony_file_id(id)) << id;
  }
  // The single difference between the two rules. It is exact about case: "Lead" is among the good
  // ids above.
  EXPECT_FALSE(valid_vocal_id("lead"));
  EXPECT_TRUE(valid_harmony_file_id("lead"));
}

}  // namespace
}  // namespace pelmora::sessions
