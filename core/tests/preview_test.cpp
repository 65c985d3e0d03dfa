/*
 * Checks the two steps of an audio preview: accepts_path judges a path by its text, and run reads
 * the whole file or returns an error with a code, an operation and a message. The fixture supplies
 * real files in a temporary directory, including a folder, a FIFO and files at the size limit.
 * Together the tests fix the order of the checks: cancellation first, then the path, then the file
 * itself.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "file_read.hpp"
#include "processing/preview.hpp"
#include "support/temp_dir.hpp"

namespace pelmora::preview {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr const char* BAD_PATH = "Choose a local WAV, MP3, M4A, AAC, FLAC, Ogg, Opus or AIFF file.";
constexpr const char* BAD_FILE = "Choose a non-empty audio file no larger than 128 MiB.";

TEST(PreviewPath, AcceptsAbsolutePathsWithTheNineExtensionsInAnyCase) {
  struct Case { const char* path; bool accepted; };
  // None of these paths is created here, so acceptance cannot depend on the file existing. Only
  // the last name counts: "/m.wav/take" has its dot in a directory. A leading dot alone starts a
  // hidden name, not an extension, so "/m/.wav" fails while "/m/..wav" passes. A final "/." is
  // ignored, but a final "/.." is not.
  const Case cases[] = {
      {"/music/take.MP3", true},       {"/music/take.wav", true},   {"/m/a.aif", true},
      {"/m/a.aiff", true},             {"/m/a.FlAc", true},         {"/m/a.opus", true},
      {"/m/a.m4a", true},              {"/m/a.aac", true},          {"/m/a.ogg", true},
      {"/m/..wav", true},              {"/m/take.wav/.", true},     {"/m/.wav", false},
      {"/m/take", false},              {"take.wav", false},         {"./take.wav", false},
      {"/m/take.", false},             {"/m/take.wav/..", false},   {"/", false},
      {"", false},                     {"/m/a.wave", false},        {"/m/a.mp4", false},
      {"/m/a.m4b", false},             {"/m/a.oga", false},         {"/m/a.webm", false},
      {"/m/a.wma", false},             {"/m.wav/take", false},
  };
  for (const auto& c : cases) EXPECT_EQ(accepts_path(c.path), c.accepted) << c.path;
}

class PreviewRun : public ::testing::Test {
 protected:
  std::string write(const std::string& name, const Bytes& bytes) { return dir.write(name, bytes); }
  // Takes only a length, so a test can ask for 128 MiB without building that many bytes in memory.
  std::string sparse(const std::string& name, std::uint64_t length) { return dir.sparse(name, length); }

  test_support::TempDir dir{"pelmora-preview"};
  // Refers into dir and must stay declared after it, since members are initialised in declaration
  // order.
  const std::string& dir_ = dir.path();
};

TEST_F(PreviewRun, RefusesEachFailureWithItsCodeAndMessage) {
  // The FIFO and the folder carry accepted extensions so that they pass the path check and are
  // refused for what they are. A plain blocking open of a FIFO for reading would wait for a writer
  // and hang the test.
  const std::string fifo = dir_ + "/pipe.ogg";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const std::string folder = dir_ + "/folder.wav";
  std::filesystem::create_directory(folder);
  struct Case { const char* name; std::string path; ErrorCode code; const char* message; };
  const Case cases[] = {
      {"relative path", "take.wav", ErrorCode::InvalidInput, BAD_PATH},
      {"unknown extension", write("take.txt", {1}), ErrorCode::InvalidInput, BAD_PATH},
      {"missing file", dir_ + "/absent.mp3", ErrorCode::Io, "The selected audio could not be opened."},
      {"a folder", folder, ErrorCode::InvalidInput, BAD_FILE},
      {"a FIFO without a writer (never blocks)", fifo, ErrorCode::InvalidInput, BAD_FILE},
      {"an empty file", write("empty.flac", {}), ErrorCode::InvalidInput, BAD_FILE},
      {"one byte past 128 MiB", sparse("big.wav", MAX_BYTES + 1), ErrorCode::InvalidInput, BAD_FILE},
  };
  // Counted after the case files are made, so a difference at the end can only come from the runs.
  const std::size_t descriptors = test_support::open_descriptor_count();
  for (const auto& c : cases) {
    CancelFlag cancel{false};
    auto got = run(c.path, cancel);
    ASSERT_FALSE(got.ok()) << c.name;
    EXPECT_EQ(got.error().code, c.code) << c.name;
    EXPECT_EQ(got.error().operation, "preview_audio") << c.name;
    EXPECT_EQ(got.error().message, c.message) << c.name;
  }
  EXPECT_EQ(test_support::open_descriptor_count(), descriptors);  // closed on every failure
}

TEST_F(PreviewRun, ReturnsTheBytesUnchangedWhateverTheyHold) {
  Bytes pattern(100'000);  // 65,536 + 34,464: two chunks, then the end
  // i * 7 alone repeats after 256 bytes, which would make both chunks start alike. The i / 251
  // term shifts the pattern: byte 0 is 0 and byte 65,536 is 5, so a repeated or swapped chunk
  // shows up.
  for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  // Content is not examined: plain text passes when its name ends in .wav.
  const Bytes text = {'n', 'o', 't', ' ', 'a', 'u', 'd', 'i', 'o'};
  struct Case { const char* name; std::string path; Bytes expected; };
  const Case cases[] = {
      {"100,000 bytes across chunks", write("take.MP3", pattern), pattern},
      {"a text file named .wav", write("notes.wav", text), text},
  };
  for (const auto& c : cases) {
    CancelFlag cancel{false};
    auto got = run(c.path, cancel);
    ASSERT_TRUE(got.ok()) << c.name;
    EXPECT_EQ(*got, c.expected) << c.name;
  }
}

TEST_F(PreviewRun, ReadsAFileOfExactly128MiBWhole) {
  // The limit is inclusive; the refusal table above covers one byte more.
  const std::string path = sparse("edge.aiff", MAX_BYTES);
  CancelFlag cancel{false};
  auto got = run(path, cancel);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got->size(), MAX_BYTES);
}

TEST_F(PreviewRun, ASetCancelFlagWinsBeforeThePathIsExamined) {
  CancelFlag cancel{true};
  // This path is relative and has an unknown extension, so it would be refused as invalid input if
  // the flag were not checked first.
  auto got = run("not even absolute.xyz", cancel);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), AppError::cancelled());
}

}  // namespace
}  // namespace pelmora::preview
