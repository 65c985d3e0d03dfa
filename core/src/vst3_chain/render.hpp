#pragma once
// Offline chain renders: the page's audio through a chain (`vst3_chain_render`), and a stored
// render through the vocal's chain with the last result kept (`vst3_chain_audio`). Both go
// through one gate, so one chain render runs at a time, and through one helper run on a job
// folder of their own that is removed whatever the outcome.

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "guarded.hpp"
#include "records/vst3.hpp"
#include "state.hpp"
#include "vst3/helper.hpp"
#include "vst3/places.hpp"
#include "vst3_chain/catalog.hpp"

namespace pelmora::vst3_chain {

using vst3::Bytes;

class OfflineRenderGate {
 public:
  class Hold {
   public:
    explicit Hold(OfflineRenderGate& gate) : gate_(&gate) {}
    Hold(Hold&& other) noexcept : gate_(std::exchange(other.gate_, nullptr)) {}
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    Hold& operator=(Hold&&) = delete;
    ~Hold() {
      if (gate_ != nullptr) gate_->release();
    }

   private:
    OfflineRenderGate* gate_;
  };

  // Waits, re-checking every 250 ms and without an overall limit, until no render holds it.
  Hold acquire();

 private:
  void release();

  std::mutex mutex_;
  std::condition_variable cleared_;
  bool running_ = false;
};

struct CachedChainAudio {
  std::string render_id;
  std::string graph_text;
  SharedBytes wav;
};

struct ChainAudioState {
  std::shared_ptr<Guarded<std::optional<CachedChainAudio>>> last_audio;
  std::shared_ptr<OfflineRenderGate> render_gate;
  std::shared_ptr<Guarded<std::monostate>> audio_lock;  // held for a whole chain audio job

  static ChainAudioState fresh();
};

// One helper run on a prepared job folder.
AppResult<void> run_chain_host(const vst3::PluginPlaces& places, const std::filesystem::path& folder);

// The raw request body: the chain's length and text, the audio's length and WAV, and an
// optional sidechain key WAV to the end.
AppResult<Bytes> vst3_chain_render(const vst3::PluginPlaces& places, const CatalogState& catalog,
                                   const ChainAudioState& jobs, std::span<const std::uint8_t> body);

// The kept last result answers a repeat without a copy.
AppResult<SharedBytes> vst3_chain_audio_job(const vst3::PluginPlaces& places, const AudioState& audio,
                                            const CatalogState& catalog, const ChainAudioState& jobs,
                                            const vst3::ChainAudioRequest& request);

}  // namespace pelmora::vst3_chain
