#pragma once
// The two kinds of session audio the core keeps without decoding: the staged backing track
// and the imported harmony files, held byte for byte for saving and for the page to fetch.

#include <cstdint>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "records/session.hpp"
#include "sessions/container.hpp"
#include "state.hpp"

namespace pelmora::sessions {

inline constexpr std::size_t MAX_STAGED_BACKING_BYTES = 134'217'728;

// A session store's lock: a poisoned one answers the session's io error, not the internal one.
template <class T>
AppResult<typename Guarded<T>::Lock> lock_store(Guarded<T>& guarded) {
  auto held = guarded.lock("session");
  if (!held.ok()) return session_io_error();
  return held;
}

// Unmapping gigabytes of audio takes longer than the main thread may wait: the last
// references go to a thread of their own (or, when no thread can be had, are dropped here).
template <class T>
void free_elsewhere(T doomed) {
  try {
    std::thread([doomed = std::move(doomed)]() mutable { T gone = std::move(doomed); }).detach();
  } catch (const std::system_error&) {
  }
}

// Takes the body over (no copy) and stages it under a new "backing" id, replacing the staged
// one. An empty or oversized body stages nothing.
AppResult<StageBackingResult> stage_backing(const AudioState& state, std::vector<std::uint8_t> body);

// With the busy flag held by the caller: reads the file as an audio preview does and keeps
// its bytes under the id, replacing bytes kept under it before.
AppResult<void> import_harmony_file_job(const HarmonyFileRequest& request, const AudioState& state);

// A copy of the bytes kept under the id.
AppResult<std::vector<std::uint8_t>> harmony_file_audio(const AudioState& state,
                                                        std::string_view file_id);

}  // namespace pelmora::sessions
