#pragma once
// The session file: a JSON manifest and the audio its records describe, in one container.
//
//   magic "QIMSES01" | "QIMSES02" | "QIMSES03"           8 bytes
//   section count n (QIMSES02 and QIMSES03 only)         u64 LE
//   n section lengths (QIMSES01: always 4)               u64 LE each
//   the n sections back to back, nothing after them
//
// Sections: 0 manifest, 1 lead recording, 2 lead render (empty without one), 3 backing
// (empty without one), then H harmony files, then a recording and a render per additional
// vocal: n = 4 + H + 2V. Both functions block and hold no state; every failure is an
// AppError of the operation "session".

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/error.hpp"
#include "records/session.hpp"

namespace pelmora::sessions {

inline constexpr std::uint32_t SESSION_VERSION = 1;
// Four ten-minute vocals already take about 20 MB of analysis and render JSON: the manifest
// may be as long as any other section.
inline constexpr std::uint64_t MAX_MANIFEST_BYTES = 134'217'728;
inline constexpr std::uint64_t MAX_SECTION_BYTES = 134'217'728;
inline constexpr std::size_t MAX_SESSION_HARMONY_FILES = 8;
inline constexpr std::size_t MAX_SESSION_VOCALS = 15;
inline constexpr std::uint64_t MAX_SECTIONS = 4 + MAX_SESSION_HARMONY_FILES + 2 * MAX_SESSION_VOCALS;
// The largest file read: magic, count, every length, and every section at its limit.
inline constexpr std::uint64_t MAX_SESSION_BYTES =
    8 + 8 + MAX_SECTIONS * 8 + MAX_MANIFEST_BYTES + (MAX_SECTIONS - 1) * MAX_SECTION_BYTES;
static_assert(MAX_SESSION_BYTES == 5'637'144'928);

// Most notes, and separately most pitch frames, in one saved analysis.
inline constexpr std::size_t MAX_SESSION_NOTES = 100'000;
// How far a note, or a pitch frame, may lie after the end of its recording.
inline constexpr double NOTE_END_SLACK_SECONDS = 0.1;
// The largest difference between a stored duration and the decoded audio's.
inline constexpr double DURATION_TOLERANCE_SECONDS = 0.001;
// The whole MIDI range, which every sung pitch lies in (8.2 Hz to 12.5 kHz).
inline constexpr double MIN_MIDI = 0.0;
inline constexpr double MAX_MIDI = 127.0;

inline constexpr std::string_view SESSION_IO_MESSAGE =
    "Could not read or save the session. Check the location, permissions and free space.";

AppError session_error(std::string_view message);  // invalid_input, "session"
AppError session_io_error();                       // io, "session", SESSION_IO_MESSAGE

// 1 to 64 ASCII letters, digits, "_" or "-"; a vocal id is never "lead" (case-sensitive).
bool valid_vocal_id(std::string_view id);
bool valid_harmony_file_id(std::string_view id);

// The stored analysis and render of one vocal are fit to restore: bounded counts, notes
// inside the recording at MIDI pitches, frames inside it in time order with pitches below its
// Nyquist frequency and confidences from 0 to 1, a render of the recording's length whose
// anti-clipping gain a float can hold, finite moves.
bool vocal_data_valid(const AudioMetadata& audio, const std::optional<PitchAnalysis>& analysis,
                      const std::optional<CorrectedAudio>& render);

using Bytes = std::span<const std::uint8_t>;

struct VocalAudio {
  Bytes recording;
  Bytes corrected;  // empty exactly when the vocal's render is none
};

// Where a write stands, told to the optional probe: the temporary exists; the first half of
// a section is written; the data is flushed; the file is in place. Crash tests stop there.
enum class WriteStage { Temporary, MidSection, Flushed, Moved };
using WriteProbe = std::function<void(WriteStage)>;

// Checks everything before the disk is touched, then writes through a temporary file beside
// the target and moves it into place: without replacing when no file was there, replacing
// only a file that begins with a session magic. The sections are written straight from the
// caller's buffers.
AppResult<void> write_session_file(std::string_view path, const Manifest& manifest,
                                   Bytes lead_audio, Bytes lead_corrected, Bytes backing,
                                   std::span<const Bytes> harmony_files,
                                   std::span<const VocalAudio> vocal_audio,
                                   const WriteProbe& probe = {});

struct SessionContents {
  std::string magic;
  Manifest manifest;
  std::vector<std::vector<std::uint8_t>> sections;  // in file order, each exactly its length
};

// Refuses a link, folder, FIFO or device at once without waiting on it, compares the header
// with the file's real size before any section buffer exists, and reads the audio sections
// only after their manifest has passed its checks.
AppResult<SessionContents> read_session_file(std::string_view path);

}  // namespace pelmora::sessions
