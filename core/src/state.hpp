#pragma once
// The core's one store of what is loaded: the lead vocal (recording, analysis, current
// render), the extra singers' tracks (each an AudioState of its own), per-vocal caches and
// the shared flags. Every member is a shared handle, so a copy is a clone: it sees and
// changes the same maps, slots and flags as the state it was copied from.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "guarded.hpp"
#include "records/asset.hpp"
#include "records/audio.hpp"
#include "records/audio_render.hpp"
#include "records/cancel.hpp"
#include "records/error.hpp"
#include "records/render.hpp"

namespace pelmora {

// Defined by the subsystems that fill them; the state only keeps their handles.
struct PreparedAnalysis;  // per-analysis data reused across renders
struct ControlCache;      // correction controls with the keys they were computed for
struct NativeCache;       // reuse record of one native harmony render
struct PendingSession;    // a session read from a file and not yet activated

using SharedBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

struct AudioState;
using VocalTracks = std::map<std::string, AudioState>;

struct AudioState {
  std::shared_ptr<Guarded<VocalTracks>> vocal_tracks_map;
  std::shared_ptr<Guarded<std::shared_ptr<const PreparedAnalysis>>> prepared_slot;
  std::shared_ptr<Guarded<std::shared_ptr<ControlCache>>> preview_controls;
  std::shared_ptr<Guarded<std::shared_ptr<const AudioAsset>>> asset_slot;
  std::shared_ptr<Guarded<std::optional<std::pair<std::string, std::vector<TimingMove>>>>>
      moves_cache;
  std::shared_ptr<Guarded<std::shared_ptr<const PitchAnalysis>>> analysis_slot;
  std::shared_ptr<Guarded<std::shared_ptr<const AudioRender>>> render_slot;
  // Held for the whole of one harmony render, so a vocal's harmony renders run one at a time.
  std::shared_ptr<Guarded<std::monostate>> harmony_lock;
  std::shared_ptr<Guarded<std::map<std::string, std::shared_ptr<NativeCache>>>> harmony_caches;
  std::shared_ptr<Guarded<std::shared_ptr<PendingSession>>> pending_session;
  std::shared_ptr<Guarded<std::map<std::string, SharedBytes>>> harmony_files;
  std::shared_ptr<Guarded<std::optional<std::pair<std::string, SharedBytes>>>> staged_backing;
  std::shared_ptr<Guarded<std::map<std::string, std::shared_ptr<const PitchAnalysis>>>>
      voice_analyses;
  std::shared_ptr<std::atomic<bool>> exit_approved;
  std::shared_ptr<CancelFlag> cancelled;
  std::shared_ptr<std::atomic<bool>> busy;

  // Every map and slot empty, every flag false.
  static AudioState fresh();
};

// A track's state: its own maps, slots and exit flag, but the main state's cancel and busy
// flags, so at most one gated operation runs in the whole application.
AudioState new_track_state(const AudioState& main, std::shared_ptr<const AudioAsset> asset,
                           std::shared_ptr<const PitchAnalysis> analysis,
                           std::shared_ptr<const AudioRender> render);

// Clears the busy flag on every way out of a gated operation, an exception included.
class [[nodiscard]] BusyGuard {
 public:
  explicit BusyGuard(std::shared_ptr<std::atomic<bool>> busy) : busy_(std::move(busy)) {}
  BusyGuard(BusyGuard&&) noexcept = default;
  BusyGuard(const BusyGuard&) = delete;
  BusyGuard& operator=(const BusyGuard&) = delete;
  BusyGuard& operator=(BusyGuard&&) = delete;
  ~BusyGuard() {
    if (busy_) busy_->store(false);
  }

 private:
  std::shared_ptr<std::atomic<bool>> busy_;
};

// Refuses at once while another operation runs; never queues.
AppResult<BusyGuard> begin_operation(const AudioState& state);

enum class IdKind { Asset, Analysis, Render };

AppResult<bool> holds_id(const AudioState& state, IdKind kind, std::string_view id);
AppResult<AudioState> state_holding(const AudioState& state, IdKind kind, std::string_view id);
AppResult<std::shared_ptr<const AudioAsset>> asset_by_id(const AudioState& state,
                                                         std::string_view id);
AppResult<std::shared_ptr<const PitchAnalysis>> analysis_by_id(const AudioState& state,
                                                               std::string_view id);
AppResult<std::shared_ptr<const AudioRender>> render_by_id(const AudioState& state,
                                                           std::string_view id);

// The vocal's prepared analysis for this analysis, reusing the slot's one when it still
// matches. Computed while the slot's lock is held, so jobs of one vocal that need it wait
// for each other instead of preparing the same analysis twice.
AppResult<std::shared_ptr<const PreparedAnalysis>> prepared_analysis(const AudioState& state,
                                                                     const PitchAnalysis& analysis);

}  // namespace pelmora
