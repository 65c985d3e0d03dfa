/*
 * Runs write_export_file against a real temporary folder to pin which destinations it accepts,
 * that the bytes arrive whole, and that a refusal, a cancel or a rival file leaves nothing of its
 * own behind. Tests reach into the middle of a write through the optional probe callback, which
 * receives a Stage; from there they count pieces, set the cancel flag or create a file at the
 * destination. Exact error values tell which check refused the write, and a sorted listing of the
 * folder would show a leftover temporary as an extra name.
 */
#include "export_write.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/file_operations_log.hpp"
#include "support/temp_dir.hpp"

namespace pelmora::export_write {
namespace {

using test_support::TempDir;

constexpr std::array<std::string_view, 1> WAV = {"wav"};
constexpr std::array<std::string_view, 2> WAV_OR_MP3 = {"wav", "mp3"};

// This text and the two below are compared as part of whole AppError values, so a change of
// wording in the exporter has to be made here too.
const std::string EXISTS =
    "That file already exists. Choose a new name; existing recordings are never overwritten.";
const std::string SAVE_FAILED =
    "Could not save the file. Check the folder, free space and write permissions; choose a new "
    "filename.";
const std::string COMMIT_FAILED =
    "Could not commit the new file. The destination may already exist; choose a new name.";

std::vector<std::uint8_t> audio_of(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  // i * 7 alone would repeat every 256 bytes. Adding i / 251 shifts the pattern, so byte 0 is 0
  // but byte 256 is 1, and data displaced by 256 bytes no longer matches.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return bytes;
}

// A missing file reads as an empty vector, so comparing with nonempty bytes also proves that the
// file is there.
std::vector<std::uint8_t> contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every name in the folder: a failed or finished write leaves no temporary file behind.
std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no fixed order, so the tests rely on this sort and list their expected
  // names in ascending order.
  std::sort(names.begin(), names.end());
  return names;
}

// GoogleTest builds a new fixture for each test, so folder and flag start fresh. A loop inside one
// test shares both and has to reset what an earlier row left.
class ExportWriteTest : public ::testing::Test {
 protected:
  TempDir dir{"pelmora-export"};
  CancelFlag cancelled{false};
  std::string at(const std::string& name) const { return dir.path() + "/" + name; }
};

TEST_F(ExportWriteTest, WritesTheBytesExactlyInPiecesAndLeavesOnlyTheDestination) {
  // Two full chunks and 1000 bytes over make three pieces, so the short last piece is covered as
  // well.
  const auto audio = audio_of(2 * EXPORT_CHUNK_BYTES + 1000);
  int pieces = 0;
  const auto written = write_export_file(at("Take.WAV"), audio, WAV, cancelled, [&](Stage stage) {
    if (stage == Stage::Piece) ++pieces;
  });
  ASSERT_TRUE(written.ok()) << written.error().message;
  EXPECT_EQ(contents(at("Take.WAV")), audio);
  EXPECT_EQ(pieces, 3);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"Take.WAV"});
}

// The order that makes an export crash-safe, which no file shows afterwards: the whole
// temporary beside the destination written and flushed, then moved onto it, then the folder
// flushed so the new name survives a power cut.
TEST_F(ExportWriteTest, TheDataIsFlushedBeforeTheMoveAndTheFolderAfterIt) {
  // Declared before the write and read after it, so that the export's calls fall within the log's
  // lifetime.
  test_support::FileOperationsLog log;
  ASSERT_TRUE(write_export_file(at("take.wav"), audio_of(2 * EXPORT_CHUNK_BYTES + 1000), WAV, cancelled).ok());
  const auto calls = log.calls();
  EXPECT_EQ(test_support::describe(calls), test_support::crash_safe_order(calls, at("take.wav")));
}

struct DestinationCase {
  const char* proves;
  std::string path;  // "@" stands for the test's folder
  bool mixed;        // the wav-or-mp3 list, else wav alone
  bool accepted;
};

// The third row reuses mix.mp3, which the second row has just created, and still expects the
// extension message. The path is therefore checked before anything is looked up at the
// destination.
TEST_F(ExportWriteTest, DestinationMustBeAbsoluteWithAnAllowedExtension) {
  const DestinationCase cases[] = {
      {"extension matched without regard to case", "@/Take.WAV", false, true},
      {"mp3 allowed only in the mixed list", "@/mix.mp3", true, true},
      {"mp3 refused for the render", "@/mix.mp3", false, false},
      {"no extension", "@/take", false, false},
      {"a name that is only a dot and wav", "@/.wav", false, false},
      {"a relative path", "take.wav", false, false},
      {"a relative path, mixed list", "take.wav", true, false},
      {"the name ..", "@/..", true, false},
      {"an empty extension", "@/take.", true, false},
      {"the extension of a folder, not of the name", "@/a.wav/take", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.proves);
    std::string path = c.path;
    // The folder is known only at run time, so "@/take" becomes the folder's path followed by
    // "/take". A row without the "@" is passed on as it stands, which keeps it relative.
    if (path.starts_with('@')) path = dir.path() + path.substr(1);
    const std::span<const std::string_view> allowed =
        c.mixed ? std::span<const std::string_view>(WAV_OR_MP3) : std::span<const std::string_view>(WAV);
    const auto written = write_export_file(path, audio_of(10), allowed, cancelled);
    if (c.accepted) {
      EXPECT_TRUE(written.ok());
      continue;
    }
    ASSERT_FALSE(written.ok());
    // The message depends only on the allowed list: a relative path and a wrong extension get the
    // same text.
    EXPECT_EQ(written.error(),
              AppError::make(ErrorCode::InvalidInput, "export_audio",
                             c.mixed ? "Choose an absolute destination ending in .wav or .mp3."
                                     : "Choose an absolute destination ending in .wav."));
  }
}

TEST_F(ExportWriteTest, AnythingAtTheDestinationIsRefusedAndLeftUntouched) {
  const std::vector<std::uint8_t> kept = {'k', 'e', 'e', 'p'};
  dir.write("file.wav", kept);
  ASSERT_EQ(::mkdir(at("folder.wav").c_str(), 0755), 0);
  // The link's target does not exist, so a check that follows links would take the name for free.
  // The test needs the link itself to count as something at the destination.
  ASSERT_EQ(::symlink(at("missing-target.wav").c_str(), at("dangling.wav").c_str()), 0);
  // Opening a FIFO for writing can block until a reader appears, so an exporter that opened the
  // destination to inspect it could hang here.
  ASSERT_EQ(::mkfifo(at("fifo.wav").c_str(), 0644), 0);
  for (const char* name : {"file.wav", "folder.wav", "dangling.wav", "fifo.wav"}) {
    SCOPED_TRACE(name);
    const auto written = write_export_file(at(name), audio_of(100), WAV, cancelled);
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error(), AppError::make(ErrorCode::InvalidInput, "export_audio", EXISTS));
  }
  EXPECT_EQ(contents(at("file.wav")), kept);
  struct stat info {};
  ASSERT_EQ(::lstat(at("folder.wav").c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  // lstat describes the link itself; stat would follow it and fail on the missing target.
  ASSERT_EQ(::lstat(at("dangling.wav").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  // Writing through the link would have created this file.
  EXPECT_FALSE(std::filesystem::exists(at("missing-target.wav")));
  ASSERT_EQ(::lstat(at("fifo.wav").c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  EXPECT_EQ(names_in(dir.path()),
            (std::vector<std::string>{"dangling.wav", "fifo.wav", "file.wav", "folder.wav"}));
}

TEST_F(ExportWriteTest, EmptyAudioAndAMissingFolderAreRefusedWithoutAFile) {
  auto empty = write_export_file(at("take.wav"), {}, WAV, cancelled);
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error(), AppError::make(ErrorCode::InvalidInput, "export_audio",
                                          "Nothing to export: the rendered audio is empty."));
  // A missing parent folder is an Io error, not InvalidInput, and it is not created: the listing
  // below would show it.
  auto missing = write_export_file(at("no-such-folder/take.wav"), audio_of(10), WAV, cancelled);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), AppError::make(ErrorCode::Io, "export_audio", SAVE_FAILED));
  EXPECT_TRUE(names_in(dir.path()).empty());
}

TEST_F(ExportWriteTest, APathHoldingANulByteNeverReachesTheFileItsPrefixNames) {
  // The count and character constructor puts a real NUL into the string. The whole string still
  // ends in .wav and so passes the extension check, while a system call taking a C string would
  // stop at the NUL and see only "take".
  const std::string path = at("take") + std::string(1, '\0') + ".wav";
  const auto written = write_export_file(path, audio_of(10), WAV, cancelled);
  ASSERT_FALSE(written.ok());
  // Refused before any temporary is made: its name, taken from the destination's, would hold
  // the NUL byte too.
  EXPECT_EQ(written.error(), AppError::make(ErrorCode::Io, "export_audio", SAVE_FAILED));
  EXPECT_TRUE(names_in(dir.path()).empty());
}

struct CancelCase {
  const char* proves;
  Stage stage;
  int occurrence;  // cancel when the probe meets the stage for this time (1 = first)
};

TEST_F(ExportWriteTest, ACancelAtAnyCheckPointLeavesNeitherFileNorTemporaryFile) {
  const CancelCase cases[] = {
      {"before the first piece", Stage::Piece, 1},
      {"between pieces", Stage::Piece, 2},
      {"after the flush, before the move", Stage::Commit, 1},
  };
  const auto audio = audio_of(3 * EXPORT_CHUNK_BYTES);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.proves);
    // The previous row left the flag set, which would cancel this write before its stage was
    // reached.
    cancelled.store(false);
    int met = 0;
    const auto written = write_export_file(at("take.wav"), audio, WAV, cancelled, [&](Stage stage) {
      // met grows only when the stage matches. In the "between pieces" row the first Piece makes
      // it 1 and the second makes it 2, so the cancel arrives with one piece already written.
      if (stage == c.stage && ++met == c.occurrence) cancelled.store(true);
    });
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error(), AppError::cancelled());
    // The rows share one destination, so an empty folder is also what lets the next row start.
    EXPECT_TRUE(names_in(dir.path()).empty());
  }
}

TEST_F(ExportWriteTest, ACancelSetBeforeTheWriteMakesNoTemporaryFile) {
  cancelled.store(true);
  bool probed = false;
  const auto written =
      write_export_file(at("take.wav"), audio_of(10), WAV, cancelled, [&](Stage) { probed = true; });
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), AppError::cancelled());
  // An uncalled probe shows that the flag is read before the first stage is reached.
  EXPECT_FALSE(probed);
  EXPECT_TRUE(names_in(dir.path()).empty());
}

TEST_F(ExportWriteTest, ADestinationThatAppearsDuringTheWriteIsNeverReplaced) {
  const std::vector<std::uint8_t> theirs = {'t', 'h', 'e', 'i', 'r', 's'};
  for (const Stage stage : {Stage::Piece, Stage::Commit}) {
    SCOPED_TRACE(stage == Stage::Piece ? "appears before a piece" : "appears before the move");
    // Clears the file left by the previous row. On the first row there is none, and remove then
    // just returns false.
    std::filesystem::remove(at("take.wav"));
    bool created = false;
    const auto written =
        write_export_file(at("take.wav"), audio_of(EXPORT_CHUNK_BYTES + 5), WAV, cancelled, [&](Stage s) {
          // This size takes two pieces, so Stage::Piece is met twice; created keeps the rival file
          // from being written a second time.
          if (s == stage && !created) created = !dir.write("take.wav", theirs).empty();
        });
    ASSERT_FALSE(written.ok());
    // The destination was still free when the write began, so even a file that appears before the
    // first piece is met only at the move, which gives COMMIT_FAILED and not EXISTS.
    EXPECT_EQ(written.error(), AppError::make(ErrorCode::InvalidInput, "export_audio", COMMIT_FAILED));
    EXPECT_EQ(contents(at("take.wav")), theirs);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"take.wav"});
  }
}

}  // namespace
}  // namespace pelmora::export_write
