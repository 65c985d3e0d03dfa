/*
 * Keeps undecoded audio in two locked stores: a single slot for the backing, replaced by each
 * staging, and a map of harmony files by id. Bytes become shared immutable buffers before the lock
 * is taken, so a save can go on holding a buffer that the store has since replaced.
 */
#include "sessions/stores.hpp"

#include <memory>
#include <optional>
#include <utility>

#include "file_read.hpp"
#include "records/ids.hpp"
#include "sessions/container.hpp"

namespace pelmora::sessions {

AppResult<StageBackingResult> stage_backing(const AudioState& state, std::vector<std::uint8_t> body) {
  if (body.empty()) return session_error("The backing track request carried no audio.");
  if (body.size() > MAX_STAGED_BACKING_BYTES) return session_error("Backing track is too large.");
  std::string id = next_id("backing");
  auto bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(body));
  // Declared outside the lock's block, so the old backing is released after the unlock.
  std::optional<std::pair<std::string, SharedBytes>> replaced;
  {
    PELMORA_TRY(auto staged, lock_store(*state.staged_backing));
    replaced = std::exchange(*staged, std::make_pair(id, std::move(bytes)));
  }
  free_elsewhere(std::move(replaced));
  return StageBackingResult{std::move(id)};
}

AppResult<void> import_harmony_file_job(const HarmonyFileRequest& request, const AudioState& state) {
  // Read before locking: a slow file holds up no other user of the store, and a failed read leaves
  // the earlier bytes in place.
  PELMORA_TRY(auto bytes, preview::run(request.source_path, *state.cancelled));
  auto shared = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
  PELMORA_TRY(auto files, lock_store(*state.harmony_files));
  (*files)[request.file_id] = std::move(shared);
  return {};
}

AppResult<std::vector<std::uint8_t>> harmony_file_audio(const AudioState& state,
                                                        std::string_view file_id) {
  PELMORA_TRY(auto files, lock_store(*state.harmony_files));
  const auto found = files->find(std::string(file_id));
  if (found == files->end()) return session_error("This harmony's audio is missing. Import the file again.");
  // The copy is made while the lock is still held.
  return *found->second;
}

}  // namespace pelmora::sessions
