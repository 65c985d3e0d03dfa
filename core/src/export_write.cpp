/*
 * Refuses a bad destination or empty audio before touching the disk, then fills a temporary file,
 * flushes it and renames it into place. Refused requests and a failed final move answer
 * InvalidInput, while failures to create, write or flush answer Io. Cancel is checked before the
 * temporary exists, before each piece and before the move, but not after it, so a finished export
 * is not reported as cancelled.
 */
#include "export_write.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "file_write.hpp"

namespace pelmora::export_write {
namespace {

constexpr std::string_view OPERATION = "export_audio";
constexpr std::string_view EXISTS_MESSAGE =
    "That file already exists. Choose a new name; existing recordings are never overwritten.";
constexpr std::string_view SAVE_MESSAGE =
    "Could not save the file. Check the folder, free space and write permissions; choose a new "
    "filename.";
constexpr std::string_view COMMIT_MESSAGE =
    "Could not commit the new file. The destination may already exist; choose a new name.";

AppError invalid(std::string_view message) {
  return AppError::make(ErrorCode::InvalidInput, OPERATION, message);
}

AppError export_save_error() { return AppError::make(ErrorCode::Io, OPERATION, SAVE_MESSAGE); }

// For wav and flac the message ends in ".wav or .flac."
AppError destination_error(std::span<const std::string_view> allowed) {
  std::string message = "Choose an absolute destination ending in ";
  for (std::size_t i = 0; i < allowed.size(); ++i) {
    if (i > 0) message += " or ";
    message += '.';
    message.append(allowed[i]);
  }
  message += '.';
  return invalid(message);
}

// A relative path or one without an extension fails. Case is ignored, so "/a/TAKE.WAV" matches
// wav.
bool allowed_destination(std::string_view path, std::span<const std::string_view> allowed) {
  if (!path.starts_with('/')) return false;
  const auto extension = file_write::extension_of(path);
  if (!extension) return false;
  for (const auto candidate : allowed) {
    if (file_write::equal_ignoring_case(*extension, candidate)) return true;
  }
  return false;
}

// A path that cannot be converted or a failed lstat counts as nothing there, so this gives an
// early, clear answer; the NoReplace move makes the final decision.
bool something_at(std::string_view path) {
  const auto text = file_write::system_path(path);
  struct stat info {};
  return text && ::lstat(text->c_str(), &info) == 0;
}

void tell(const Probe& probe, Stage stage) {
  if (probe) probe(stage);
}

}  // namespace

AppResult<void> write_export_file(std::string_view destination, std::span<const std::uint8_t> audio,
                                  std::span<const std::string_view> allowed,
                                  const CancelFlag& cancelled, const Probe& probe) {
  if (!allowed_destination(destination, allowed)) return destination_error(allowed);
  if (audio.empty()) return invalid("Nothing to export: the rendered audio is empty.");
  // A link counts as something even when its target is missing: it is never followed.
  if (something_at(destination)) return invalid(EXISTS_MESSAGE);
  PELMORA_TRY_VOID(check_cancel(cancelled));
  if (!file_write::parent_folder(destination)) return invalid("Choose a destination folder.");

  auto temporary = file_write::Temporary::create(destination);
  if (!temporary) return export_save_error();
  for (std::size_t at = 0; at < audio.size(); at += EXPORT_CHUNK_BYTES) {
    tell(probe, Stage::Piece);
    PELMORA_TRY_VOID(check_cancel(cancelled));
    // The last piece is whatever remains: 600000 bytes go out as 262144, 262144 and 75712.
    if (!temporary->write_all(audio.subspan(at, std::min(EXPORT_CHUNK_BYTES, audio.size() - at)))) {
      return export_save_error();
    }
  }
  // Flushed before the rename, so the final name does not appear ahead of its contents.
  if (!temporary->flush()) return export_save_error();
  tell(probe, Stage::Commit);
  PELMORA_TRY_VOID(check_cancel(cancelled));
  // Catches a file that appeared at the destination after the earlier check.
  if (!temporary->move_to(destination, file_write::Temporary::Move::NoReplace)) {
    return invalid(COMMIT_MESSAGE);
  }
  return {};
}

}  // namespace pelmora::export_write
