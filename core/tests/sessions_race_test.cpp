// Sessions under threads, for ThreadSanitizer (scripts/test-tsan): activation takes its six
// locks in one order while saves, look-ups, backing fetches and track commands run beside it,
// and operations started together pass the busy gate one at a time or are refused.

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <thread>

#include "json/record.hpp"
#include "processing/import.hpp"
#include "records/session_codec.hpp"
#include "sessions/open.hpp"
#include "sessions/save.hpp"
#include "sessions/stores.hpp"
#include "support/session_fixture.hpp"
#include "support/temp_dir.hpp"
#include "vocal_tracks.hpp"

namespace pelmora::sessions {
namespace {

using session_fixture::Bytes;

// Thread timing differs from run to run, so each race is repeated to reach more interleavings.
constexpr int ROUNDS = 8;

// A session of a lead and one singer on disk.
std::string session_file(const test_support::TempDir& dir) {
  Manifest manifest = session_fixture::manifest(0.2);
  manifest.harmony_files = {"h"};
  manifest.vocals = {VocalManifest{"singer-1", session_fixture::metadata("asset-9", 0.2), std::nullopt, std::nullopt}};
  const Bytes wav = session_fixture::wav(0.2);
  const Bytes harmony{1, 2, 3};
  const std::string path = dir.path() + "/race.pmsession";
  const std::span<const std::uint8_t> harmony_files[] = {harmony};
  const VocalAudio vocals[] = {VocalAudio{wav, {}}};
  EXPECT_TRUE(write_session_file(path, manifest, wav, {}, Bytes{7}, harmony_files, vocals).ok());
  return path;
}

// Reads the ticket out of a prepare's JSON answer. The function returns a value, so ASSERT macros
// cannot be used in it; a failed prepare is recorded and gives an empty ticket.
std::string ticket_of(const AppResult<std::vector<std::uint8_t>>& prepared) {
  EXPECT_TRUE(prepared.ok());
  if (!prepared.ok()) return "";
  auto answer = json::read_text<PrepareSessionResult>(std::string(prepared->begin(), prepared->end()));
  return answer.ok() ? answer->ticket : "";
}

TEST(SessionRace, ActivationBesideSavesLookUpsAndBackingFetches) {
  test_support::TempDir dir("session-race");
  const std::string path = session_file(dir);
  // One state for all rounds, so from the second round on activation replaces a session that is
  // already active.
  const AudioState state = AudioState::fresh();
  for (int round = 0; round < ROUNDS; ++round) {
    const std::string ticket = ticket_of(prepare_session_job(path, state));
    std::atomic<bool> done{false};
    // Three workers and the test's own thread: activation starts once all the loops are ready.
    std::barrier start(4);
    // The answers are dropped, since they depend on whether activation has already run; what
    // counts is that the reads overlap with it.
    std::thread fetcher([&] {
      start.arrive_and_wait();
      while (!done) {
        (void)prepared_backing(state, ticket);
        (void)harmony_file_audio(state, "h");
      }
    });
    std::thread saver([&] {
      start.arrive_and_wait();
      while (!done) {
        // A save's own locks, one after the other, against activation's held set.
        SaveRequest request{dir.path() + "/copy.pmsession", "", {}, {}, json::Value(), ticket, {"h"}, {{"singer-1", "asset-x", {}, {}}}};
        (void)stage_backing(state, Bytes{1});
        // Copies the shared pointer under the lock and lets the lock go at the end of the block.
        // The save then runs without holding this slot, and its asset stays alive even if
        // activation replaces the one in the slot.
        std::shared_ptr<const AudioAsset> lead;
        {
          auto slot = state.asset_slot->lock("t");
          if (slot.ok()) lead = **slot;
        }
        if (lead) (void)save_session_job(request, LeadHandles{lead, nullptr, nullptr}, state);
      }
    });
    std::thread looker([&] {
      start.arrive_and_wait();
      while (!done) {
        // The guard lives for one pass of the loop, so the map is held during the iteration and
        // activation gets its chance between passes.
        auto tracks = state.vocal_tracks_map->lock("t");
        if (!tracks.ok()) continue;
        for (const auto& [id, track] : **tracks) (void)holds_id(track, IdKind::Asset, id);
      }
    });
    start.arrive_and_wait();
    // EXPECT and not ASSERT: returning here would destroy threads that are still joinable, which
    // ends the program.
    EXPECT_TRUE(activate_session(state, ticket).ok());
    done = true;
    fetcher.join();
    saver.join();
    looker.join();
    auto tracks = state.vocal_tracks_map->lock("t");
    ASSERT_TRUE(tracks.ok());
    EXPECT_EQ((*tracks)->size(), 1u);
  }
}

TEST(SessionRace, OperationsStartedTogetherRunOneAtATimeOrAreRefusedAsBusy) {
  test_support::TempDir dir("session-gate");
  const std::string path = session_file(dir);
  const std::string wav = dir.write("singer.wav", session_fixture::wav(0.1));
  for (int round = 0; round < ROUNDS; ++round) {
    // A new state each round, as an import or removal that wins would change the starting point of
    // the next.
    const AudioState state = AudioState::fresh();
    const std::string ticket = ticket_of(prepare_session_job(path, state));
    std::barrier start(3);
    // Each result is written by one thread and read after the joins, so it needs no lock. The busy
    // value only fills it until then.
    AppResult<void> activated = AppError::busy();
    AppResult<AudioMetadata> imported = AppError::busy();
    AppResult<void> removed = AppError::busy();
    std::thread a([&] { start.arrive_and_wait(); activated = activate_session(state, ticket); });
    std::thread b([&] {
      start.arrive_and_wait();
      const ImportVocalRequest request{"singer-2", wav};
      // Admission and import are separate steps: the value got from the first is moved into the
      // second, and a refused admission ends the thread with its error.
      auto admitted = vocal_tracks::admit_vocal_track(request, state);
      if (!admitted.ok()) {
        imported = std::move(admitted).error();
        return;
      }
      imported = vocal_tracks::import_vocal_track(request, state, std::move(admitted).value());
    });
    std::thread c([&] { start.arrive_and_wait(); removed = vocal_tracks::remove_vocal_track(VocalIdRequest{"singer-1"}, state); });
    a.join();
    b.join();
    c.join();
    // Whoever won or lost, the gate must be open again once all three are done.
    EXPECT_FALSE(state.busy->load());
    // Each either ran or was refused as busy, never anything else; the map holds what the
    // winners left in the order they ran.
    for (const AppError* e : {activated.ok() ? nullptr : &activated.error(),
                              imported.ok() ? nullptr : &imported.error(),
                              removed.ok() ? nullptr : &removed.error()}) {
      if (e != nullptr) {
        EXPECT_EQ(e->code, ErrorCode::Busy) << e->message;
      }
    }
  }
}

}  // namespace
}  // namespace pelmora::sessions
