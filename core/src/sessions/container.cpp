/*
 * Saves a session as one binary file and reads it back. The file is a magic, a section count
 * unless the magic is the plain one, a table of section lengths, then the sections: manifest JSON,
 * lead audio, corrected lead, backing, harmony files, and a recording and corrected pair for each
 * additional vocal. Saving checks its input and the target before it creates a temporary file,
 * which is written, flushed and then moved to the path. Reading goes from cheap to costly: file
 * type and size, header, manifest, and only then the audio. Both directions turn a failed
 * allocation into an I/O error.
 */
#include "sessions/container.hpp"

#include <fcntl.h>  // AT_FDCWD, AT_EACCESS
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <set>
#include <utility>

#include "file_read.hpp"
#include "file_write.hpp"
#include "json/reader.hpp"
#include "json/record.hpp"
#include "json/record_match.hpp"
#include "records/session_codec.hpp"

namespace pelmora::sessions {
namespace {

constexpr std::string_view MAGIC_PLAIN = "QIMSES01";
constexpr std::string_view MAGIC_HARMONY = "QIMSES02";
constexpr std::string_view MAGIC_VOCALS = "QIMSES03";
// read_checked reads the magic into the same eight-byte buffer as the numbers, so this size and
// the length of each magic above have to stay at 8.
constexpr std::size_t MAGIC_BYTES = 8;
constexpr std::uint64_t PLAIN_SECTIONS = 4;
// A counted file holds at least one section beyond the four fixed ones, so a count of 4 under
// either counted magic is refused as damaged.
constexpr std::uint64_t MIN_COUNTED_SECTIONS = 5;

constexpr std::string_view NOT_SUPPORTED = "This is not a supported session file.";
constexpr std::string_view BAD_VERSION_FILE = "Not a supported Pelmora session version.";
constexpr std::string_view DAMAGED = "The session is incomplete or damaged.";
constexpr std::string_view TOO_LARGE = "Session data is too large.";
constexpr std::string_view BAD_MANIFEST = "The session details are damaged or unsupported.";
constexpr std::string_view NEWER_VERSION = "This session needs a different version of Pelmora.";
constexpr std::string_view BAD_VOCALS = "The additional vocal tracks are invalid.";
constexpr std::string_view BAD_HARMONY =
    "The imported harmony audio in this session is incomplete or damaged.";
constexpr std::string_view VOCALS_NOT_SAVED = "The additional vocal tracks could not be saved.";
constexpr std::string_view HARMONY_NOT_SAVED = "The imported harmony audio could not be saved.";
constexpr std::string_view BAD_NAME = "Choose a session filename ending in .pmsession.";
constexpr std::string_view OVERSIZE = "This session exceeds the supported size.";
constexpr std::string_view NOT_REGULAR = "Choose a regular session file, not a link or folder.";
constexpr std::string_view NOT_A_SESSION =
    "That file is not a Pelmora session and will not be overwritten.";
constexpr std::string_view READ_ONLY = "That session file is read-only and will not be overwritten.";
constexpr std::string_view NO_FOLDER = "Choose a folder.";
constexpr std::string_view UNSAVABLE =
    "The session details could not be saved in a form that reopens. Analyse the vocals again, "
    "then save.";

// Accepts 1 to 64 bytes of ASCII letters, digits, underscore and hyphen. The explicit ranges keep
// the result independent of the locale, and a byte of a multi-byte character fails them.
bool id_characters(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  for (const char c : id) {
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    const bool digit = c >= '0' && c <= '9';
    if (!letter && !digit && c != '_' && c != '-') return false;
  }
  return true;
}

bool is_magic(std::string_view bytes) {
  return bytes == MAGIC_PLAIN || bytes == MAGIC_HARMONY || bytes == MAGIC_VOCALS;
}

// Frame times must not go backwards, though equal times pass, and starting from 0 rules out
// negative ones. The range tests are written as negated conditions because each comparison with
// NaN is false: a NaN time, frequency or confidence is therefore refused.
bool frames_valid(const std::vector<PitchFrame>& frames, const AudioMetadata& audio) {
  const double last = audio.duration_seconds + NOTE_END_SLACK_SECONDS;
  const double nyquist = audio.sample_rate_hz / 2.0;
  double previous = 0.0;
  for (const PitchFrame& frame : frames) {
    if (!(frame.time_seconds >= previous && frame.time_seconds <= last)) return false;
    previous = frame.time_seconds;
    // A frame without a frequency passes. One that is present must be above zero and at most half
    // the sample rate, for example 22050 Hz for audio at 44100 Hz.
    if (frame.frequency_hz && !(*frame.frequency_hz > 0.0 && *frame.frequency_hz <= nyquist)) return false;
    if (!(frame.confidence >= 0.0 && frame.confidence <= 1.0)) return false;
  }
  return true;
}

// The anti-clipping gain is a float factor from 0 to 1: in decibels at most 0, and at least what
// the smallest positive float gives (about -898 dB).
bool peak_gain_valid(double decibels) {
  static const double lowest = 20.0 * std::log10(double(std::numeric_limits<float>::denorm_min()));
  return decibels >= lowest && decibels <= 0.0;
}

// The set holds views into the caller's strings, which outlive it, so no id is copied. Insertion
// reports a repeat through its second value. Comparison is by exact bytes: "a" and "A" count as
// two ids.
bool unique_valid_ids(const std::vector<std::string>& ids, bool (*valid)(std::string_view)) {
  std::set<std::string_view> seen;
  for (const auto& id : ids) {
    if (!valid(id) || !seen.insert(id).second) return false;
  }
  return true;
}

std::vector<std::string> vocal_ids(const Manifest& manifest) {
  std::vector<std::string> ids;
  ids.reserve(manifest.vocals.size());
  for (const auto& vocal : manifest.vocals) ids.push_back(vocal.id);
  return ids;
}

// Writes the lowest byte first whatever the machine's own byte order: 258 becomes 2, 1 and six
// zeros. get_u64 is its exact inverse, and the two have to change together.
void put_u64(std::array<std::uint8_t, 8>& out, std::uint64_t value) {
  for (std::size_t i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Each byte is widened before the shift. Without the cast it would be promoted to int, and
// shifting that by 32 bits or more is undefined.
std::uint64_t get_u64(const std::array<std::uint8_t, 8>& in) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < 8; ++i) value |= static_cast<std::uint64_t>(in[i]) << (8 * i);
  return value;
}

// A view, not a copy: the text must stay alive and unchanged for as long as the result is used.
Bytes text_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The path must be absolute, and the extension matches in either case, so "/songs/Take.PMSESSION"
// is accepted while "Take.pmsession" is not.
bool session_file_name(std::string_view path) {
  if (!path.starts_with('/')) return false;
  const auto extension = file_write::extension_of(path);
  return extension && file_write::equal_ignoring_case(*extension, "pmsession");
}

// The user's own sign that a file is to be kept as it is: no write permission for anyone, or
// none for this process. The move would replace it all the same, since it needs only the
// folder's permission.
bool read_only(const std::string& path, const struct stat& info) {
  // Both tests are needed. A superuser passes the access check even on a file of mode 0444, which
  // the mode bits catch; a file writable only by its owner has write bits but fails the access
  // check for another user. AT_EACCESS asks for the effective user, not the real one.
  return (info.st_mode & 0222) == 0 || ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0;
}

// What the target is: absent (nothing), a writable file that begins with a session magic (its
// permissions, which the new file keeps), or an error. Never follows a link and never waits on
// a FIFO or a device.
AppResult<std::optional<mode_t>> examine_target(std::string_view path) {
  const auto text = file_write::system_path(path);
  if (!text) return session_io_error();
  struct stat info {};
  if (::lstat(text->c_str(), &info) != 0) {
    // Only a missing file counts as absent. Another failure, such as a folder that may not be
    // searched, says nothing about what is there, so the save stops.
    if (errno == ENOENT) return std::optional<mode_t>();
    return session_io_error();
  }
  // The type is tested before the open, since opening a FIFO can block until another process opens
  // its other end.
  if (!S_ISREG(info.st_mode)) return session_error(NOT_REGULAR);
  auto file = file_read::File::open(path, file_read::File::Links::Refuse);
  if (!file) return session_io_error();
  const auto opened = file->info();
  if (!opened) return session_io_error();
  // The path may name something else by the time it is opened, so the type is asked again of the
  // open file itself.
  if (!opened->regular) return session_error(NOT_REGULAR);
  std::array<std::uint8_t, MAGIC_BYTES> magic{};
  if (!file->read_exact(magic)) return session_io_error();
  if (!is_magic(std::string_view(reinterpret_cast<const char*>(magic.data()), magic.size())))
    return session_error(NOT_A_SESSION);
  if (read_only(*text, info)) return session_error(READ_ONLY);
  // Keeps the nine permission bits and drops the file type and the set-user, set-group and sticky
  // bits: 0100644 becomes 0644.
  return std::optional<mode_t>(info.st_mode & 0777);
}

// A manifest that this build reads back equal and fit to restore; the writer refuses any
// other, so a save never leaves a file that cannot be opened (a non-finite number, written
// as null, would be one). What reads back equal is fit exactly when the manifest is, so the
// fitness is judged on the manifest and the text is compared in place.
bool reopens(std::string_view text, const Manifest& manifest) {
  if (!vocal_data_valid(manifest.audio, manifest.analysis, manifest.render)) return false;
  for (const auto& vocal : manifest.vocals) {
    if (!vocal_data_valid(vocal.audio, vocal.analysis, vocal.render)) return false;
  }
  return json::text_matches(text, manifest);
}

// Room for the manifest's text, so that writing it never moves what it has written: its
// frames and notes are nearly all of it (a frame takes 50 to 100 bytes).
std::size_t text_room(const Manifest& manifest) {
  // An estimate, not a limit: text beyond it still fits by growing the string. With 10,000 frames
  // and 100 notes in the lead's analysis and nothing else, it is 65,536 + 800,000 + 16,000 =
  // 881,536 bytes.
  std::size_t bytes = 65'536;
  const auto add = [&bytes](const std::optional<PitchAnalysis>& analysis,
                            const std::optional<CorrectedAudio>& render) {
    if (analysis) bytes += 80 * analysis->frames.size() + 160 * analysis->notes.size();
    if (render) bytes += 80 * render->pitch_frames.size() + 128 * render->timing_moves.size();
  };
  add(manifest.analysis, manifest.render);
  for (const auto& vocal : manifest.vocals) add(vocal.analysis, vocal.render);
  // Text longer than this cap is refused by write_checked anyway, so reserving more would be
  // wasted.
  return std::min<std::size_t>(bytes, MAX_MANIFEST_BYTES);
}

void tell(const WriteProbe& probe, WriteStage stage) {
  if (probe) probe(stage);
}

// Writes the magic, the count, all lengths and then all contents, the order in which read_checked
// takes them. The lengths come first so that a reader can compare their sum with the file's size
// before it loads a section.
AppResult<void> write_sections(file_write::Temporary& temporary, std::string_view magic,
                               std::span<const Bytes> sections, const WriteProbe& probe) {
  const auto write = [&](Bytes bytes) { return temporary.write_all(bytes); };
  if (!write(text_bytes(magic))) return session_io_error();
  std::array<std::uint8_t, 8> number{};
  // The plain magic implies four sections and has no count field, so its length table starts at
  // byte 8 instead of byte 16.
  if (magic != MAGIC_PLAIN) {
    put_u64(number, sections.size());
    if (!write(number)) return session_io_error();
  }
  for (const Bytes section : sections) {
    put_u64(number, section.size());
    if (!write(number)) return session_io_error();
  }
  for (const Bytes section : sections) {
    // The split exists so that the probe can act while a section is partly written. Five bytes go
    // out as two and three; a single byte goes out wholly after the probe, and an empty section
    // does not call it.
    const std::size_t half = section.size() / 2;
    if (!write(section.first(half))) return session_io_error();
    if (!section.empty()) tell(probe, WriteStage::MidSection);
    if (!write(section.subspan(half))) return session_io_error();
  }
  return {};
}

// Everything that can be refused from the arguments alone is refused before the disk is looked at,
// and the target is examined before a temporary exists. The numbered steps also fix which message
// wins when several things are wrong.
AppResult<void> write_checked(std::string_view path, const Manifest& manifest, Bytes lead_audio,
                              Bytes lead_corrected, Bytes backing,
                              std::span<const Bytes> harmony_files,
                              std::span<const VocalAudio> vocal_audio, const WriteProbe& probe) {
  // 1-2: additional vocals.
  if (vocal_audio.size() > MAX_SESSION_VOCALS || vocal_audio.size() != manifest.vocals.size() ||
      !unique_valid_ids(vocal_ids(manifest), valid_vocal_id)) {
    return session_error(VOCALS_NOT_SAVED);
  }
  for (std::size_t i = 0; i < vocal_audio.size(); ++i) {
    // The equality of the two truth values is the mismatch: it holds when a render has no
    // corrected audio, and when corrected audio comes without a render. Both must be present or
    // both absent.
    if (vocal_audio[i].recording.empty() ||
        vocal_audio[i].corrected.empty() == manifest.vocals[i].render.has_value()) {
      return session_error(VOCALS_NOT_SAVED);
    }
  }
  // 3: harmony files.
  if (harmony_files.size() != manifest.harmony_files.size() ||
      harmony_files.size() > MAX_SESSION_HARMONY_FILES ||
      !unique_valid_ids(manifest.harmony_files, valid_harmony_file_id)) {
    return session_error(HARMONY_NOT_SAVED);
  }
  for (const Bytes file : harmony_files) {
    if (file.empty()) return session_error(HARMONY_NOT_SAVED);
  }
  // 4: the path.
  if (!session_file_name(path)) return session_error(BAD_NAME);
  // 5-6: the manifest and the sizes.
  std::string text;
  text.reserve(text_room(manifest));
  json::Writer writer(text);
  json::write(writer, manifest);
  // This order is the file format, and check_manifest counts on it. The first section is a view
  // into the text, so the text must not be altered from here on.
  std::vector<Bytes> sections{text_bytes(text), lead_audio, lead_corrected, backing};
  sections.insert(sections.end(), harmony_files.begin(), harmony_files.end());
  for (const VocalAudio& vocal : vocal_audio) {
    sections.push_back(vocal.recording);
    sections.push_back(vocal.corrected);
  }
  if (text.size() > MAX_MANIFEST_BYTES) return session_error(OVERSIZE);
  // Starts at 1 because section 0 is the manifest, which has its own limit, tested just above.
  for (std::size_t i = 1; i < sections.size(); ++i) {
    if (sections[i].size() > MAX_SECTION_BYTES) return session_error(OVERSIZE);
  }
  if (!reopens(text, manifest)) return session_error(UNSAVABLE);
  // 7-8: the target and its folder.
  PELMORA_TRY(const std::optional<mode_t> replaced, examine_target(path));
  if (!file_write::parent_folder(path)) return session_error(NO_FOLDER);
  // 9-13: temporary, write, flush, move; the temporary goes on every failure.
  auto temporary = file_write::Temporary::create(path, replaced);
  if (!temporary) return session_io_error();
  tell(probe, WriteStage::Temporary);
  // Vocals take precedence: a session with both vocals and harmony files gets the vocals magic,
  // and its harmony sections still come before the vocal pairs.
  const std::string_view magic = !vocal_audio.empty()    ? MAGIC_VOCALS
                                 : !harmony_files.empty() ? MAGIC_HARMONY
                                                          : MAGIC_PLAIN;
  PELMORA_TRY_VOID(write_sections(*temporary, magic, sections, probe));
  if (!temporary->flush()) return session_io_error();
  tell(probe, WriteStage::Flushed);
  // When no file was found at the path, the move is asked not to replace, so that a file which
  // appeared there since the check is not overwritten.
  const auto move = replaced ? file_write::Temporary::Move::Replace : file_write::Temporary::Move::NoReplace;
  if (!temporary->move_to(path, move)) return session_io_error();
  tell(probe, WriteStage::Moved);
  return {};
}

// The manifest's agreement with the sections, known from their lengths alone: the vocals it
// lists and their ids, the harmony files and theirs, none of them empty.
AppResult<void> check_manifest(const Manifest& m, std::string_view magic, std::span<const std::uint64_t> lengths) {
  // The version is judged first, so that a session of another version gets that message and not
  // one about damaged tracks.
  if (m.version != SESSION_VERSION) return session_error(NEWER_VERSION);
  const std::size_t vocals = m.vocals.size();
  // The rule runs one way: listed vocals need the vocals magic, but that magic with no vocals
  // listed is accepted.
  if (vocals > MAX_SESSION_VOCALS || (vocals >= 1 && magic != MAGIC_VOCALS) ||
      !unique_valid_ids(vocal_ids(m), valid_vocal_id)) {
    return session_error(BAD_VOCALS);
  }
  const std::size_t harmony = m.harmony_files.size();
  // Two harmony files and one vocal need 4 + 2 + 2 = 8 sections. A plain file has four, so its
  // manifest can list neither.
  if (lengths.size() != 4 + harmony + 2 * vocals || harmony > MAX_SESSION_HARMONY_FILES ||
      !unique_valid_ids(m.harmony_files, valid_harmony_file_id)) {
    return session_error(BAD_HARMONY);
  }
  for (std::size_t i = 0; i < harmony; ++i) {
    if (lengths[4 + i] == 0) return session_error(BAD_HARMONY);
  }
  return {};
}

// The header and the manifest are read and checked, the header against the file's size, before
// the audio: a file with a damaged or hostile manifest costs no more than its manifest.
AppResult<SessionContents> read_checked(std::string_view path) {
  const auto text = file_write::system_path(path);
  if (!text) return session_io_error();
  struct stat link_info {};
  if (::lstat(text->c_str(), &link_info) != 0) return session_io_error();
  // A link is refused here with its own message; the open below refuses links as well, but would
  // report an I/O error.
  if (S_ISLNK(link_info.st_mode)) return session_error(NOT_SUPPORTED);
  auto file = file_read::File::open(path, file_read::File::Links::Refuse);
  if (!file) return session_io_error();
  const auto info = file->info();
  if (!info) return session_io_error();
  if (!info->regular || info->length > MAX_SESSION_BYTES) return session_error(NOT_SUPPORTED);

  SessionContents contents;
  std::array<std::uint8_t, 8> number{};
  if (!file->read_exact(number)) return session_io_error();
  contents.magic.assign(reinterpret_cast<const char*>(number.data()), number.size());
  std::uint64_t count = PLAIN_SECTIONS;
  if (contents.magic == MAGIC_HARMONY || contents.magic == MAGIC_VOCALS) {
    if (!file->read_exact(number)) return session_io_error();
    count = get_u64(number);
    // The count is bounded before it drives the loop, so a damaged one cannot make the length
    // table grow without end.
    if (count < MIN_COUNTED_SECTIONS || count > MAX_SECTIONS) return session_error(DAMAGED);
  } else if (contents.magic != MAGIC_PLAIN) {
    return session_error(BAD_VERSION_FILE);
  }
  // Four sections make a plain header of 8 + 32 = 40 bytes; five make a counted one of 16 + 40 =
  // 56.
  const std::uint64_t header = contents.magic == MAGIC_PLAIN ? 8 + 8 * count : 16 + 8 * count;
  std::vector<std::uint64_t> lengths;
  std::uint64_t total = header;
  for (std::uint64_t i = 0; i < count; ++i) {
    if (!file->read_exact(number)) return session_io_error();
    const std::uint64_t length = get_u64(number);
    // Each length is bounded before it is added to the total or used to size a buffer.
    if (length > (i == 0 ? MAX_MANIFEST_BYTES : MAX_SECTION_BYTES)) return session_error(TOO_LARGE);
    lengths.push_back(length);
    total += length;
  }
  // The match must be exact, so a cut file and one with extra bytes at its end both fail. A plain
  // file with lengths 100, 1000, 0 and 500 has to be 40 + 1600 = 1640 bytes long.
  if (total != info->length) return session_error(DAMAGED);

  contents.sections.reserve(lengths.size());
  auto& manifest_text = contents.sections.emplace_back(static_cast<std::size_t>(lengths.front()));
  if (!file->read_exact(manifest_text)) return session_io_error();
  auto manifest = json::read_text<Manifest>(
      std::string_view(reinterpret_cast<const char*>(manifest_text.data()), manifest_text.size()));
  if (!manifest.ok()) return session_error(BAD_MANIFEST);
  contents.manifest = std::move(manifest).value();
  PELMORA_TRY_VOID(check_manifest(contents.manifest, contents.magic, lengths));

  // The audio buffers are allocated only now, after the manifest has agreed with the length table.
  for (std::size_t i = 1; i < lengths.size(); ++i) {
    auto& section = contents.sections.emplace_back(static_cast<std::size_t>(lengths[i]));
    if (!file->read_exact(section)) return session_io_error();
  }
  return contents;
}

}  // namespace

AppError session_error(std::string_view message) {
  return AppError::make(ErrorCode::InvalidInput, "session", message);
}

AppError session_io_error() { return AppError::make(ErrorCode::Io, "session", SESSION_IO_MESSAGE); }

// The name "lead" is reserved and cannot be used for an additional vocal. The comparison is exact,
// so "Lead" passes.
bool valid_vocal_id(std::string_view id) { return id_characters(id) && id != "lead"; }

bool valid_harmony_file_id(std::string_view id) { return id_characters(id); }

// An absent analysis or render is valid. When saving, reopens applies this to the lead and to each
// additional vocal, with that track's own audio details as the measure.
bool vocal_data_valid(const AudioMetadata& audio, const std::optional<PitchAnalysis>& analysis,
                      const std::optional<CorrectedAudio>& render) {
  if (analysis) {
    if (analysis->notes.size() > MAX_SESSION_NOTES || analysis->frames.size() > MAX_SESSION_NOTES)
      return false;
    for (const SungNote& note : analysis->notes) {
      // A note needs a positive length, so equal start and end times fail, and it may run past the
      // audio's end by no more than the slack. NaN fails here too.
      if (!(note.start_seconds >= 0.0 && note.start_seconds < note.end_seconds &&
            note.end_seconds <= audio.duration_seconds + NOTE_END_SLACK_SECONDS)) {
        return false;
      }
      if (!(note.measured_midi >= MIN_MIDI && note.measured_midi <= MAX_MIDI)) return false;
    }
    if (!frames_valid(analysis->frames, audio)) return false;
  }
  if (render) {
    if (!frames_valid(render->pitch_frames, audio) || !peak_gain_valid(render->peak_gain_db) ||
        !(std::abs(render->duration_seconds - audio.duration_seconds) <= DURATION_TOLERANCE_SECONDS)) {
      return false;
    }
    // Being finite is the only demand on timing moves here; JSON has no form for infinity or NaN.
    for (const TimingMove& move : render->timing_moves) {
      if (!std::isfinite(move.source_start_seconds) || !std::isfinite(move.source_end_seconds) ||
          !std::isfinite(move.source_seconds) || !std::isfinite(move.target_seconds)) {
        return false;
      }
    }
  }
  return true;
}

AppResult<void> write_session_file(std::string_view path, const Manifest& manifest,
                                   Bytes lead_audio, Bytes lead_corrected, Bytes backing,
                                   std::span<const Bytes> harmony_files,
                                   std::span<const VocalAudio> vocal_audio,
                                   const WriteProbe& probe) {
  // The exception unwinds through write_checked, which destroys a temporary that already exists
  // before the error is returned.
  try {
    return write_checked(path, manifest, lead_audio, lead_corrected, backing, harmony_files,
                         vocal_audio, probe);
  } catch (const std::bad_alloc&) {
    return session_io_error();
  }
}

// Returns the whole contents or an error, not a part. Section 0 of the result is the manifest's
// raw text, so the lead audio is section 1, matching the order in the file.
AppResult<SessionContents> read_session_file(std::string_view path) {
  // A file near the size limit needs gigabytes: running out of memory is a refusal, and
  // everything read so far is dropped with the stack.
  try {
    return read_checked(path);
  } catch (const std::bad_alloc&) {
    return session_io_error();
  }
}

}  // namespace pelmora::sessions
