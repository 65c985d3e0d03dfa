#pragma once
// Live chain streams: one plugin chain in a host process of its own that serves the chain's
// audio to the page. The core holds each open stream and exchanges requests and replies with
// its host over a connected socket; the two slow operations (a chain change and a plugin
// window) answer later by a reply file in the stream's folder. This platform opens no stream:
// the open command refuses, and the others answer that the chain is no longer active.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "guarded.hpp"
#include "records/error.hpp"
#include "records/vst3.hpp"
#include "vst3/places.hpp"
#include "vst3_chain/catalog.hpp"

namespace pelmora::vst3_stream {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::string_view OPERATION = "vst3_stream";

inline constexpr std::string_view LIVE_UNAVAILABLE = "Live plugin chains are not available on Linux.";
inline constexpr std::string_view INVALID_SLOT = "Invalid plugin slot.";
inline constexpr std::string_view WINDOW_OPEN = "That plugin's window is already open.";
inline constexpr std::string_view EXPECTED_BINARY = "Expected binary live audio.";
inline constexpr std::string_view INCOMPLETE_PACKET = "Incomplete live audio packet.";
inline constexpr std::string_view INVALID_PACKET = "Invalid live audio packet.";
inline constexpr std::string_view NOT_ACTIVE = "This vocal chain is no longer active.";
inline constexpr std::string_view OVERSIZED = "The vocal chain returned an oversized response.";
inline constexpr std::string_view INVALID_BLOCK = "The vocal chain returned an invalid audio block.";
inline constexpr std::string_view NO_RESPONSE = "The vocal chain did not respond in time.";
inline constexpr std::string_view CLOSED = "The vocal chain closed. Reopen the chain to continue.";

// A lower-level failure: a connection, file, lock, reading or job error's text.
AppError vst3_stream_error(std::string_view text);

struct HostProcess {
  pid_t pid = -1;
  bool reaped = false;
};

struct ChainStream {
  // Takes over the connected socket, the host child process and the stream's work folder.
  ChainStream(int connection, pid_t host, std::filesystem::path folder);
  ChainStream(const ChainStream&) = delete;
  ChainStream& operator=(const ChainStream&) = delete;
  // The last holder lets go: the host is ended, the connection closed, the folder removed.
  ~ChainStream();

  Guarded<int> connection;  // held for one whole exchange
  Guarded<HostProcess> host_process;
  Guarded<std::set<std::string>> editors;
  const std::filesystem::path folder;
  std::atomic<std::uint32_t> next_job{0};
  std::atomic<bool> closed{false};
};

struct StreamState {
  std::shared_ptr<Guarded<std::map<std::uint32_t, std::shared_ptr<ChainStream>>>> streams;
  std::shared_ptr<std::atomic<std::uint32_t>> next_stream_id;

  static StreamState fresh();
};

struct GraphReport {
  std::uint32_t latency = 0;
  std::map<std::string, std::uint32_t> slots;
  std::map<std::string, bool> sidechain;

  bool operator==(const GraphReport&) const = default;
};
AppResult<GraphReport> read_graph_report(std::string_view text);
std::string graph_report_text(const GraphReport& report);

// The exchange with a stream's host.
inline constexpr std::uint32_t OP_PROCESS = 1;
inline constexpr std::uint32_t OP_EDITOR = 2;
inline constexpr std::uint32_t OP_SNAPSHOT = 3;
inline constexpr std::uint32_t OP_GRAPH = 5;
inline constexpr std::uint32_t REPLY_LIMIT = 4'194'304;
inline constexpr std::uint32_t SNAPSHOT_LIMIT = 268'435'456;
inline constexpr std::uint32_t MAX_FRAMES = 1024;

AppResult<Bytes> call_chain_stream(ChainStream& stream, std::uint32_t op, std::uint32_t value,
                                   std::span<const std::uint8_t> payload, std::uint32_t limit);
AppResult<std::string> await_stream_reply(ChainStream& stream, const std::filesystem::path& reply,
                                          const std::filesystem::path& error, std::chrono::milliseconds limit);

AppResult<GraphReport> vst3_stream_graph_job(const vst3::PluginPlaces& places, const vst3_chain::CatalogState& catalog,
                                             const vst3::ChainSpec& chain, ChainStream& stream);
AppResult<std::string> vst3_stream_editor_job(const std::string& slot, ChainStream& stream);
AppResult<Bytes> vst3_stream_process_job(ChainStream& stream, std::uint32_t frames, std::span<const std::uint8_t> audio);
AppResult<std::map<std::string, std::string>> vst3_stream_snapshot_job(ChainStream& stream);
AppResult<void> close_chain_stream(ChainStream& stream);

// The commands' own checks and look-ups around the jobs.
AppResult<std::shared_ptr<ChainStream>> find_chain_stream(const StreamState& state, std::uint32_t id);
AppError vst3_stream_open_refusal();
AppResult<GraphReport> stream_graph(const vst3::PluginPlaces& places, const vst3_chain::CatalogState& catalog,
                                    const StreamState& state, const vst3::GraphRequest& request);
AppResult<std::string> stream_editor(const StreamState& state, const vst3::EditorRequest& request);
AppResult<Bytes> stream_process(const StreamState& state, std::span<const std::uint8_t> body);
AppResult<std::map<std::string, std::string>> stream_snapshot(const StreamState& state,
                                                              const vst3::IdRequest& request);
AppResult<void> stream_close(const StreamState& state, const vst3::IdRequest& request);

}  // namespace pelmora::vst3_stream
