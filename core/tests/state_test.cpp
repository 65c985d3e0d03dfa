/*
 * Checks the shared audio state: the gate that admits one operation at a time, the cancel flag, id
 * generation, and lookups of assets, analyses and renders. A successful begin_operation returns a
 * guard that holds the gate for as long as it lives, so many tests use scopes to decide when it is
 * released. Lookups go through the main state's own slot and then the states of its vocal tracks.
 * Copies of a state share its slots and flags, while a track state shares only the busy and cancel
 * flags with its main state.
 */
#include "state.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <barrier>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "records/ids.hpp"

namespace pelmora {
namespace {

// Only the id is filled in, because the lookups are tested by id alone.
std::shared_ptr<const AudioAsset> asset_with_id(std::string id) {
  auto asset = std::make_shared<AudioAsset>();
  asset->metadata.asset_id = std::move(id);
  return asset;
}

std::shared_ptr<const PitchAnalysis> analysis_with_id(std::string id) {
  auto analysis = std::make_shared<PitchAnalysis>();
  analysis->analysis_id = std::move(id);
  return analysis;
}

std::shared_ptr<const AudioRender> render_with_id(std::string id) {
  auto render = std::make_shared<AudioRender>();
  render->result.render_id = std::move(id);
  return render;
}

// Stores a value under the slot's lock and releases it on return. A failed ASSERT leaves only this
// helper, not the calling test, so the slot must not be poisoned beforehand.
template <class T>
void put(Guarded<T>& slot, T value) {
  auto held = slot.lock("test");
  ASSERT_TRUE(held.ok());
  **held = std::move(value);
}

// Leaves the slot by an exception while holding it, as a fault inside locked work would.
template <class T>
void poison(Guarded<T>& slot) {
  try {
    // Declared inside the try block, so it is destroyed by unwinding before the catch block runs.
    auto held = slot.lock("test");
    ASSERT_TRUE(held.ok());
    throw std::runtime_error("fault while holding the lock");
  } catch (const std::runtime_error&) {
  }
}

AppResult<int> gated_job_that_fails(const AudioState& state) {
  // The guard is a local variable, so returning the error below also ends its life and opens the
  // gate.
  PELMORA_TRY(BusyGuard guard, begin_operation(state));
  return AppError::make(ErrorCode::InvalidInput, "tune_audio", "The job failed.");
}

TEST(StateBusyGate, EightRacingThreadsNeverBothWin) {
  const AudioState state = AudioState::fresh();
  constexpr int THREADS = 8;
  constexpr int ROUNDS = 200;
  // Without this barrier a quick winner could release the gate before a slow thread had tried, and
  // a second, perfectly legal win would spoil the count.
  std::barrier all_tried(THREADS);
  // Holds the threads back until all guards of the round are gone and thread 0 has read the
  // counter, so rounds cannot mix.
  std::barrier round_over(THREADS);
  std::atomic<int> winners{0};
  std::vector<int> winners_per_round(ROUNDS, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < ROUNDS; ++round) {
        {
          auto guard = begin_operation(state);
          if (guard.ok()) winners.fetch_add(1);
          else EXPECT_EQ(guard.error(), AppError::busy());
          // Winners keep the gate until every thread has tried.
          all_tried.arrive_and_wait();
        }
        // All attempts of the round were counted before the first barrier opened, so one thread
        // can read and reset the counter here without losing a win.
        if (t == 0) winners_per_round[round] = winners.exchange(0);
        round_over.arrive_and_wait();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int round = 0; round < ROUNDS; ++round) {
    EXPECT_EQ(winners_per_round[round], 1) << "round " << round;
  }
  EXPECT_FALSE(state.busy->load());
}

TEST(StateBusyGate, IsReleasedOnEveryWayOut) {
  const AudioState state = AudioState::fresh();

  EXPECT_FALSE(gated_job_that_fails(state).ok());
  // The guard in this temporary dies at the end of the statement, leaving the gate free for the
  // next case.
  EXPECT_TRUE(begin_operation(state).ok()) << "a failed job released the gate";

  try {
    auto guard = begin_operation(state);
    ASSERT_TRUE(guard.ok());
    throw std::runtime_error("job ended abnormally");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(state.busy->load()) << "an exception released the gate";

  // Takes the guard by value, so the gate is released when the parameter is destroyed.
  auto moved_into_job = [](BusyGuard guard) { (void)guard; };
  auto guard = begin_operation(state);
  ASSERT_TRUE(guard.ok());
  // The outer result stays in scope after the move, so the check below also shows that a
  // moved-from guard no longer holds the gate.
  moved_into_job(std::move(guard).value());
  EXPECT_FALSE(state.busy->load()) << "a guard moved into its job releases when the job ends";
}

TEST(StateBusyGate, RefusalKeepsCancelAndTakingClearsIt) {
  const AudioState state = AudioState::fresh();
  auto running = begin_operation(state);
  ASSERT_TRUE(running.ok());

  // Set after the running job has begun, because a successful start clears the flag.
  state.cancelled->store(true);
  auto refused = begin_operation(state);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), AppError::busy());
  EXPECT_TRUE(state.cancelled->load()) << "the refusal must not swallow the running job's cancel";
  EXPECT_EQ(check_cancel(*state.cancelled).error(), AppError::cancelled());
}

TEST(StateBusyGate, CancelWhileIdleStaysSetUntilTheNextOperationStarts) {
  const AudioState state = AudioState::fresh();
  state.cancelled->store(true);
  EXPECT_FALSE(check_cancel(*state.cancelled).ok());
  // Asked twice on purpose: checking for a cancel must not use it up.
  EXPECT_FALSE(check_cancel(*state.cancelled).ok());
  auto guard = begin_operation(state);
  ASSERT_TRUE(guard.ok());
  EXPECT_TRUE(check_cancel(*state.cancelled).ok());
}

TEST(StateIdentifiers, UniqueAcrossThreadsAndRisingPerThread) {
  constexpr int THREADS = 8;
  constexpr int PER_THREAD = 2000;
  const char* prefixes[] = {"asset", "analysis", "render", "session"};
  std::vector<std::vector<std::string>> made(THREADS);
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([&, t] {
      // Threads start at different prefixes and rotate through all four, so different prefixes
      // draw numbers at the same time. Each thread appends only to its own list and needs no lock.
      for (int i = 0; i < PER_THREAD; ++i) made[t].push_back(next_id(prefixes[(t + i) % 4]));
    });
  }
  for (auto& thread : threads) thread.join();

  std::set<unsigned long long> numbers;
  for (const auto& ids : made) {
    // Starting from 0 also requires the first number to be at least 1.
    unsigned long long previous = 0;
    for (const auto& id : ids) {
      // None of the prefixes contains a dash, so the first one separates the prefix from the
      // number.
      const auto dash = id.find('-');
      ASSERT_NE(dash, std::string::npos) << id;
      const std::string digits = id.substr(dash + 1);
      ASSERT_FALSE(digits.empty());
      EXPECT_NE(digits[0], '0') << "no leading zeros: " << id;
      // Must come before std::stoull, which would silently stop at a trailing non-digit and accept
      // the id.
      ASSERT_TRUE(std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }));
      const unsigned long long number = std::stoull(digits);
      EXPECT_GT(number, previous) << "one thread's ids only rise";
      previous = number;
      numbers.insert(number);
    }
  }
  EXPECT_EQ(numbers.size(), static_cast<size_t>(THREADS * PER_THREAD))
      << "one counter serves every prefix, so no number repeats";
}

// An id must match character for character, with no trimming, case folding or prefix match. The
// stored render-10 makes render-1 a real prefix.
TEST(StateLookups, IdentifiersCompareExactly) {
  const AudioState state = AudioState::fresh();
  put(*state.render_slot, render_with_id("render-10"));
  put(*state.analysis_slot, analysis_with_id("analysis-1"));

  struct Case {
    const char* name;
    const char* id;
    bool found;
  };
  const Case cases[] = {
      {"the exact id", "render-10", true},
      {"a prefix of the id", "render-1", false},
      {"the id with surrounding spaces", " render-10 ", false},
      {"another case", "Render-10", false},
      {"the empty id", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An unknown id is a normal answer of false here, while render_by_id turns the same miss into
    // the not-loaded error.
    auto holds = holds_id(state, IdKind::Render, c.id);
    ASSERT_TRUE(holds.ok());
    EXPECT_EQ(*holds, c.found);
    auto render = render_by_id(state, c.id);
    if (c.found) {
      ASSERT_TRUE(render.ok());
      EXPECT_EQ((*render)->result.render_id, c.id);
    } else {
      ASSERT_FALSE(render.ok());
      EXPECT_EQ(render.error(), AppError::not_loaded());
    }
  }
  // Kinds are looked up in their own slot only.
  EXPECT_EQ(analysis_by_id(state, "render-10").error(), AppError::not_loaded());
  EXPECT_TRUE(analysis_by_id(state, "analysis-1").ok());
}

TEST(StateLookups, TrackObjectsAreFoundThroughTheMainStateUntilTheTrackIsRemoved) {
  const AudioState main = AudioState::fresh();
  put(*main.render_slot, render_with_id("render-1"));
  const AudioState track = new_track_state(main, asset_with_id("asset-7"),
                                           analysis_with_id("analysis-8"), render_with_id("render-9"));
  // The map holds a copy of the track state, which shares its slots with the local one; that is
  // why the slot pointers can be compared below.
  put(*main.vocal_tracks_map, VocalTracks{{"singer-a", track}});

  auto render = render_by_id(main, "render-9");
  ASSERT_TRUE(render.ok());
  EXPECT_EQ((*render)->result.render_id, "render-9");
  EXPECT_TRUE(asset_by_id(main, "asset-7").ok());
  EXPECT_TRUE(analysis_by_id(main, "analysis-8").ok());

  // Returns the state that owns the object, so a caller can go on working with the right track.
  auto owner = state_holding(main, IdKind::Render, "render-9");
  ASSERT_TRUE(owner.ok());
  EXPECT_EQ(owner->render_slot, track.render_slot) << "the answer is the track's state";
  auto lead = state_holding(main, IdKind::Render, "render-1");
  ASSERT_TRUE(lead.ok());
  EXPECT_EQ(lead->render_slot, main.render_slot);

  // A track's own state sees only itself.
  EXPECT_EQ(render_by_id(track, "render-1").error(), AppError::not_loaded());

  {
    // The scope releases the map's lock before the next lookup, which needs the map itself.
    auto tracks = main.vocal_tracks_map->lock("test");
    ASSERT_TRUE(tracks.ok());
    (*tracks)->erase("singer-a");
  }
  // The local track still holds render-9, so the miss comes from the removed map entry and not
  // from a destroyed object.
  auto gone = render_by_id(main, "render-9");
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error(), AppError::not_loaded());
  EXPECT_EQ(gone.error().message, "This recording, analysis or render is no longer loaded.");
}

TEST(StateLookups, APoisonedSlotAnswersTheInternalErrorOfItsAreaOnly) {
  const AudioState main = AudioState::fresh();
  put(*main.asset_slot, asset_with_id("asset-1"));
  put(*main.analysis_slot, analysis_with_id("analysis-2"));
  put(*main.render_slot, render_with_id("render-3"));
  // Poisoned last, since storing the asset needs a working lock.
  poison(*main.asset_slot);

  for (int attempt = 0; attempt < 2; ++attempt) {
    auto asset = asset_by_id(main, "asset-1");
    ASSERT_FALSE(asset.ok());
    EXPECT_EQ(asset.error(), AppError::internal("audio")) << "the mark is never cleared";
  }
  // A slot that cannot be read must give an error, not the answer false, which would claim that
  // the id is absent.
  EXPECT_EQ(holds_id(main, IdKind::Asset, "asset-1").error(), AppError::internal("audio"));
  EXPECT_TRUE(analysis_by_id(main, "analysis-2").ok());
  EXPECT_TRUE(render_by_id(main, "render-3").ok());
}

// The kind selects the slot and thereby the area named in the error, whatever prefix the id has.
// In the map case the render slot is healthy but empty, so the search goes on to the map and fails
// there.
TEST(StateLookups, PoisonedLocksNameTheirArea) {
  struct Case {
    const char* name;
    void (*poison_it)(const AudioState&);
    IdKind kind;
    const char* operation;
  };
  const Case cases[] = {
      {"analysis slot", [](const AudioState& s) { poison(*s.analysis_slot); }, IdKind::Analysis,
       "analysis"},
      {"render slot", [](const AudioState& s) { poison(*s.render_slot); }, IdKind::Render, "render"},
      {"vocal map", [](const AudioState& s) { poison(*s.vocal_tracks_map); }, IdKind::Render,
       "vocal_tracks"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AudioState state = AudioState::fresh();
    c.poison_it(state);
    auto found = state_holding(state, c.kind, "render-404");
    ASSERT_FALSE(found.ok());
    EXPECT_EQ(found.error(), AppError::internal(c.operation));
    // The text is the same for all areas; only the operation tells them apart.
    EXPECT_EQ(found.error().message, "The audio operation could not finish. Please try again.");
  }
}

TEST(StateLookups, APoisonedTrackSlotIsReachedThroughTheMainState) {
  const AudioState main = AudioState::fresh();
  // Only the asset is given; the null handles leave the track without an analysis or a render.
  const AudioState track = new_track_state(main, asset_with_id("asset-5"), nullptr, nullptr);
  put(*main.vocal_tracks_map, VocalTracks{{"singer-b", track}});
  poison(*track.asset_slot);
  // The search must pass on the track's lock failure instead of skipping the track and reporting
  // the asset as not loaded.
  EXPECT_EQ(asset_by_id(main, "asset-5").error(), AppError::internal("audio"));
  // A render lookup reads render slots only, so the poisoned asset slot of the same track does not
  // disturb it.
  EXPECT_EQ(render_by_id(main, "render-6").error(), AppError::not_loaded());
}

TEST(StateLookups, AnswerAFurtherHandleNeverACopy) {
  const AudioState state = AudioState::fresh();
  const auto asset = asset_with_id("asset-3");
  put(*state.asset_slot, asset);
  auto found = asset_by_id(state, "asset-3");
  ASSERT_TRUE(found.ok());
  // Comparing addresses proves that both handles refer to one object; equal contents would not.
  EXPECT_EQ(found->get(), asset.get());
}

TEST(StateTrackState, SharesBusyAndCancelWithTheMainStateAndNothingElse) {
  const AudioState main = AudioState::fresh();
  const AudioState track = new_track_state(main, asset_with_id("asset-1"), nullptr, nullptr);

  {
    // Scoped so that the track's guard is gone before the main state takes the gate in the next
    // block.
    auto on_track = begin_operation(track);
    ASSERT_TRUE(on_track.ok());
    EXPECT_EQ(begin_operation(main).error(), AppError::busy());
    // Has to follow the start of the operation, which would have cleared an earlier cancel.
    main.cancelled->store(true);  // cancel_job works on the main state
    EXPECT_EQ(check_cancel(*track.cancelled).error(), AppError::cancelled());
  }
  {
    auto on_main = begin_operation(main);
    ASSERT_TRUE(on_main.ok());
    EXPECT_EQ(begin_operation(track).error(), AppError::busy());
  }

  // Set on the track alone: had the flag been shared, the main state would see it too.
  track.exit_approved->store(true);
  EXPECT_FALSE(main.exit_approved->load());
  EXPECT_NE(track.vocal_tracks_map, main.vocal_tracks_map);
  EXPECT_NE(track.prepared_slot, main.prepared_slot);
  EXPECT_NE(track.harmony_lock, main.harmony_lock);
  auto tracks = track.vocal_tracks_map->lock("test");
  ASSERT_TRUE(tracks.ok());
  // A new track starts with an empty map of its own, so it does not inherit the main state's
  // tracks.
  EXPECT_TRUE((*tracks)->empty());
}

TEST(StateClone, SeesAndChangesTheSameValues) {
  const AudioState state = AudioState::fresh();
  // Copying the state copies its handles, not the slots or flags behind them.
  const AudioState clone = state;
  put(*clone.analysis_slot, analysis_with_id("analysis-4"));
  EXPECT_TRUE(analysis_by_id(state, "analysis-4").ok());
  auto guard = begin_operation(clone);
  ASSERT_TRUE(guard.ok());
  EXPECT_EQ(begin_operation(state).error(), AppError::busy());
}

TEST(StateFreshState, HoldsNothingAndNoFlag) {
  const AudioState state = AudioState::fresh();
  EXPECT_FALSE(state.busy->load());
  EXPECT_FALSE(state.cancelled->load());
  EXPECT_FALSE(state.exit_approved->load());
  for (IdKind kind : {IdKind::Asset, IdKind::Analysis, IdKind::Render}) {
    // Empty slots of each kind must give the ordinary not-loaded error rather than fail on a
    // missing object.
    EXPECT_EQ(state_holding(state, kind, "asset-1").error(), AppError::not_loaded());
  }
}

}  // namespace
}  // namespace pelmora
