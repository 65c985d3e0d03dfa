/*
 * Carries requests for live plugin chains to their host processes and brings the answers back. The
 * `stream_*` functions check a request and find the stream by id, then a job sends one framed
 * message through `call_chain_stream`. Audio blocks and snapshots are answered in that exchange;
 * for a graph change or an editor window `await_stream_reply` goes on to poll the stream's folder
 * for the result. Streams are shared by pointer, so a running job keeps its stream alive after
 * `stream_close` has taken it out of the map; the `closed` flag or the host's end then stops the
 * wait.
 */
#include "vst3_stream/stream.hpp"

#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "json/reader.hpp"
#include "json/record.hpp"
#include "json/writer.hpp"
#include "utf8.hpp"
#include "vst3/helper.hpp"
#include "vst3/messages.hpp"
#include "vst3/plugin_state.hpp"
#include "vst3_chain/graph.hpp"

namespace pelmora::vst3_stream {
namespace fs = std::filesystem;

namespace {

constexpr auto GRAPH_WAIT = std::chrono::seconds(180);
constexpr auto EDITOR_WAIT = std::chrono::seconds(86'400);
// The pause between two looks at the files and the host, so a reply may be noticed about 30 ms
// late.
constexpr auto WAIT_POLL = std::chrono::milliseconds(30);

AppError refuse(std::string_view message) { return AppError::make(ErrorCode::InvalidInput, OPERATION, message); }

// Turns a failed lock into this module's own error, so callers can pass it on with `PELMORA_TRY`.
// The value stays locked until the returned lock goes out of scope.
template <class T>
AppResult<typename Guarded<T>::Lock> take(Guarded<T>& guarded) {
  auto held = guarded.lock(OPERATION);
  if (!held.ok()) return vst3_stream_error(vst3::POISONED);
  return held;
}

// Built byte by byte, so neither the machine's byte order nor the pointer's alignment matters: 00
// 04 00 00 gives 1024. The caller guarantees four readable bytes.
std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
void put_le32(Bytes& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// A socket may take only part of the bytes, so the span shrinks by what was sent until it is
// empty. An empty payload sends nothing and succeeds.
AppResult<void> send_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    // With `MSG_NOSIGNAL` a host that has gone away shows up as an error here instead of a
    // SIGPIPE, which by default would end the whole core.
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0) return vst3_stream_error(std::strerror(errno));
    bytes = bytes.subspan(static_cast<std::size_t>(sent));
  }
  return {};
}

AppResult<void> receive_exactly(int fd, std::span<std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t got = ::recv(fd, bytes.data(), bytes.size(), 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return vst3_stream_error(std::strerror(errno));
    // Zero bytes mean the host closed its end; without this test the loop would repeat forever on
    // an unchanged span.
    if (got == 0) return vst3_stream_error("the connection closed before the reply was complete");
    bytes = bytes.subspan(static_cast<std::size_t>(got));
  }
  return {};
}

// A missing file sets the error code, and so does a path that can't be examined; both count as not
// there yet.
bool file_exists(const fs::path& path) {
  std::error_code error;
  (void)fs::status(path, error);
  return !error;
}

AppResult<std::string> reply_text(const fs::path& path) {
  PELMORA_TRY(vst3::Bytes bytes, vst3::read_file(path, vst3_stream_error));
  std::string text(bytes.begin(), bytes.end());
  if (!utf8::valid(text)) return vst3_stream_error("the reply file is not UTF-8 text");
  return text;
}

// Collects the exit status too, so no zombie stays behind. A reaped host is left alone because the
// system may have given its pid to another process, which the kill would then hit. Callers hold
// the `host_process` lock.
void kill_and_reap(HostProcess& host) {
  if (host.reaped || host.pid < 0) return;
  ::kill(host.pid, SIGKILL);
  while (::waitpid(host.pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  host.reaped = true;
}

// The fields of a graph report as read, before the two maps are checked.
struct GraphReportFields {
  std::uint32_t latency = 0;
  // Kept as raw JSON so that `read_graph_report` can check each entry and name the map that is
  // wrong.
  json::Value slots;
  json::Value sidechain = json::Value::object({});
};

constexpr auto json_record(json::Tag<GraphReportFields>) {
  return json::record("GraphReport", json::field("latency", &GraphReportFields::latency),
                      json::field("slots", &GraphReportFields::slots),
                      json::field("sidechain", &GraphReportFields::sidechain, json::Presence::Defaulted));
}

// Removes the slot from the stream's open windows when the editor job ends, however it ends.
class EditorRelease {
 public:
  // Holds a reference, so the stream must outlive it. The editor job creates it first, so a
  // failure at any later step also frees the slot.
  EditorRelease(ChainStream& stream, std::string slot) : stream_(stream), slot_(std::move(slot)) {}
  EditorRelease(const EditorRelease&) = delete;
  EditorRelease& operator=(const EditorRelease&) = delete;
  ~EditorRelease() {
    auto editors = stream_.editors.lock(OPERATION);
    if (editors.ok()) (*editors)->erase(slot_);
  }

 private:
  ChainStream& stream_;
  std::string slot_;
};

}  // namespace

AppError vst3_stream_error(std::string_view text) {
  return refuse("Vocal chain audio connection: " + std::string(text));
}

ChainStream::ChainStream(int connection_fd, pid_t host, fs::path work_folder)
    : connection(connection_fd), host_process(HostProcess{host, false}), folder(std::move(work_folder)) {}

ChainStream::~ChainStream() {
  // The host ends before its folder goes, since a live one could still write files there.
  if (auto host = host_process.lock(OPERATION); host.ok()) kill_and_reap(**host);
  if (auto socket = connection.lock(OPERATION); socket.ok() && **socket >= 0) ::close(**socket);
  std::error_code ignored;
  if (!folder.empty()) fs::remove_all(folder, ignored);
}

// Copies of the state share one map and one id counter through these pointers.
StreamState StreamState::fresh() {
  return StreamState{std::make_shared<Guarded<std::map<std::uint32_t, std::shared_ptr<ChainStream>>>>(),
                     std::make_shared<std::atomic<std::uint32_t>>(0)};
}

// Works in two passes: the record reader settles the overall shape, then each map entry is checked
// here. One wrong entry refuses the whole report.
AppResult<GraphReport> read_graph_report(std::string_view text) {
  auto fields = json::read_text<GraphReportFields>(text);
  if (!fields.ok()) return vst3_stream_error(fields.error().message);
  GraphReport report{fields->latency, {}, {}};
  const auto not_a_map = [](std::string_view what) {
    return vst3_stream_error("invalid value for " + std::string(what) + " in struct GraphReport");
  };
  if (fields->slots.kind() != json::Value::Kind::Object) return not_a_map("slots");
  for (const auto& [slot, latency] : fields->slots.as_object()) {
    // Accepts whole numbers from 0 to 4,294,967,295. The range test keeps the cast below from
    // wrapping 4,294,967,296 to 0.
    if (latency.kind() != json::Value::Kind::Number || latency.as_number().number_class() != json::Number::Class::Unsigned ||
        latency.as_number().unsigned_value() > UINT32_MAX) {
      return not_a_map("slots");
    }
    report.slots[slot] = static_cast<std::uint32_t>(latency.as_number().unsigned_value());
  }
  if (fields->sidechain.kind() != json::Value::Kind::Object) return not_a_map("sidechain");
  for (const auto& [slot, takes] : fields->sidechain.as_object()) {
    if (takes.kind() != json::Value::Kind::Bool) return not_a_map("sidechain");
    report.sidechain[slot] = takes.as_bool();
  }
  return report;
}

// Writes the layout that `read_graph_report` accepts. The maps are sorted by slot, so equal
// reports give identical text.
std::string graph_report_text(const GraphReport& report) {
  std::string text;
  json::Writer out(text);
  out.begin_object();
  out.key("latency");
  out.unsigned_integer(report.latency);
  out.key("slots");
  out.begin_object();
  for (const auto& [slot, latency] : report.slots) {
    out.key(slot);
    out.unsigned_integer(latency);
  }
  out.end_object();
  out.key("sidechain");
  out.begin_object();
  for (const auto& [slot, takes] : report.sidechain) {
    out.key(slot);
    out.boolean(takes);
  }
  out.end_object();
  out.end_object();
  return text;
}

// Sends `op` and `value` as an 8-byte header, then the payload; the reply is a status, a length
// and that many bytes. `value` tells the host how much follows: the byte count of a graph or
// editor text, or the frame count of an audio block.
AppResult<Bytes> call_chain_stream(ChainStream& stream, std::uint32_t op, std::uint32_t value,
                                   std::span<const std::uint8_t> payload, std::uint32_t limit) {
  // Without this lock two callers could interleave their bytes or read each other's replies.
  PELMORA_TRY(auto socket, take(stream.connection));
  Bytes header;
  put_le32(header, op);
  put_le32(header, value);
  PELMORA_TRY_VOID(send_all(*socket, header));
  PELMORA_TRY_VOID(send_all(*socket, payload));
  std::uint8_t reply_header[8];
  PELMORA_TRY_VOID(receive_exactly(*socket, reply_header));
  const std::uint32_t status = le32(reply_header);
  const std::uint32_t length = le32(reply_header + 4);
  // Tested before the buffer is allocated, so a length field near 4 GiB can't claim that much
  // memory.
  if (length > limit) return refuse(OVERSIZED);
  Bytes reply(length);
  PELMORA_TRY_VOID(receive_exactly(*socket, reply));
  // The body is read before the status is judged, because on failure it holds the error text and
  // the next exchange must find the socket at a new header.
  if (status != 0) return refuse(utf8::lossy(std::string_view(reinterpret_cast<const char*>(reply.data()), reply.size())));
  return reply;
}

// Looks for the reply, the error file, the `closed` flag, the host's end and the time limit, in
// that order. Files come first so that an answer already written counts even if the host has since
// ended.
AppResult<std::string> await_stream_reply(ChainStream& stream, const fs::path& reply, const fs::path& error,
                                          std::chrono::milliseconds limit) {
  const auto started = std::chrono::steady_clock::now();
  for (;;) {
    if (file_exists(reply)) return reply_text(reply);
    if (file_exists(error)) {
      PELMORA_TRY(const std::string text, reply_text(error));
      const auto parsed = json::parse(text);
      const json::Value* message = parsed.ok() && parsed->kind() == json::Value::Kind::Object
                                       ? parsed->as_object().find("error")
                                       : nullptr;
      // `{"error":"No such plugin"}` is refused as `No such plugin`; text without a string under
      // that key is passed on whole.
      return refuse(message != nullptr && message->kind() == json::Value::Kind::String ? message->as_string() : text);
    }
    if (stream.closed.load()) return refuse(CLOSED);
    {
      // Locked afresh each round and released before the sleep, so `close_chain_stream` can get in
      // and end the host.
      PELMORA_TRY(auto host, take(stream.host_process));
      if (!host->reaped) {
        // Returns 0 while the host runs and its pid once it has ended. The call also reaps it, so
        // the result must be recorded before anyone waits for or kills that pid again.
        const pid_t answer = ::waitpid(host->pid, nullptr, WNOHANG);
        if (answer < 0) return vst3_stream_error(std::strerror(errno));
        host->reaped = answer == host->pid;
      }
      if (host->reaped) return refuse(CLOSED);
    }
    if (std::chrono::steady_clock::now() - started > limit) return refuse(NO_RESPONSE);
    std::this_thread::sleep_for(WAIT_POLL);
  }
}

AppResult<GraphReport> vst3_stream_graph_job(const vst3::PluginPlaces& places, const vst3_chain::CatalogState& catalog,
                                             const vst3::ChainSpec& chain, ChainStream& stream) {
  // Comes before anything is sent, so a chain that can't be prepared leaves the host untouched.
  PELMORA_TRY(const json::Value graph, vst3_chain::prepare_chain_graph(places, catalog, chain));
  // `fetch_add` returns the old value, so the first job is 1. Its own number gives each request
  // its own file names, and overlapping graph changes don't pick up each other's replies.
  const std::string job = std::to_string(stream.next_job.fetch_add(1) + 1);
  std::string request = "{\"graph\":" + vst3_chain::graph_text(graph) + ",\"job\":";
  json::append_string(request, job);
  request += '}';
  const fs::path reply = stream.folder / ("graph-" + job + ".json");
  const fs::path error = stream.folder / ("graph-" + job + "-error.json");
  PELMORA_TRY_VOID(call_chain_stream(stream, OP_GRAPH, static_cast<std::uint32_t>(request.size()),
                                     std::span(reinterpret_cast<const std::uint8_t*>(request.data()), request.size()),
                                     REPLY_LIMIT));
  PELMORA_TRY(const std::string text, await_stream_reply(stream, reply, error, GRAPH_WAIT));
  std::error_code ignored;
  fs::remove(reply, ignored);
  return read_graph_report(text);
}

AppResult<std::string> vst3_stream_editor_job(const std::string& slot, ChainStream& stream) {
  const EditorRelease release(stream, slot);
  const fs::path reply = stream.folder / ("editor-" + slot + ".json");
  const fs::path error = stream.folder / ("editor-" + slot + "-error.json");
  std::error_code ignored;
  // Editor files are named by slot, not by job, so a file left by an earlier window would pass for
  // this one's answer. They must go before the request is sent.
  fs::remove(reply, ignored);
  fs::remove(error, ignored);
  PELMORA_TRY_VOID(call_chain_stream(stream, OP_EDITOR, static_cast<std::uint32_t>(slot.size()),
                                     std::span(reinterpret_cast<const std::uint8_t*>(slot.data()), slot.size()),
                                     REPLY_LIMIT));
  PELMORA_TRY(std::string text, await_stream_reply(stream, reply, error, EDITOR_WAIT));
  PELMORA_TRY_VOID(vst3::check_plugin_state(text));
  return text;
}

AppResult<Bytes> vst3_stream_process_job(ChainStream& stream, std::uint32_t frames, std::span<const std::uint8_t> audio) {
  PELMORA_TRY(Bytes block, call_chain_stream(stream, OP_PROCESS, frames, audio, REPLY_LIMIT));
  // Four leading bytes and 8 for each frame: 256 frames need exactly 2,052.
  if (block.size() != 4 + static_cast<std::size_t>(frames) * 8) return refuse(INVALID_BLOCK);
  return block;
}

AppResult<std::map<std::string, std::string>> vst3_stream_snapshot_job(ChainStream& stream) {
  PELMORA_TRY(const Bytes reply, call_chain_stream(stream, OP_SNAPSHOT, 0, {}, SNAPSHOT_LIMIT));
  const auto parsed = json::parse(std::string_view(reinterpret_cast<const char*>(reply.data()), reply.size()));
  if (!parsed.ok()) return vst3_stream_error(parsed.error().message);
  if (parsed->kind() != json::Value::Kind::Object) return vst3_stream_error("expected a map of plugin states");
  std::map<std::string, std::string> states;
  for (const auto& [slot, state] : parsed->as_object()) {
    if (state.kind() != json::Value::Kind::String) return vst3_stream_error("expected a map of plugin states");
    states[slot] = state.as_string();
  }
  // One unacceptable state fails the whole snapshot, so the caller never gets a partial map.
  for (const auto& [slot, state] : states) PELMORA_TRY_VOID(vst3::check_plugin_state(state));
  return states;
}

AppResult<void> close_chain_stream(ChainStream& stream) {
  // Set before the lock is requested, so a waiting job can leave on the flag. The socket and
  // folder stay until the last holder lets go.
  stream.closed.store(true);
  PELMORA_TRY(auto host, take(stream.host_process));
  kill_and_reap(*host);
  return {};
}

// The shared pointer outlives the map's lock, so long jobs run without blocking look-ups of other
// streams.
AppResult<std::shared_ptr<ChainStream>> find_chain_stream(const StreamState& state, std::uint32_t id) {
  PELMORA_TRY(auto streams, take(*state.streams));
  const auto found = streams->find(id);
  if (found == streams->end()) return refuse(NOT_ACTIVE);
  return found->second;
}

AppError vst3_stream_open_refusal() { return refuse(LIVE_UNAVAILABLE); }

AppResult<GraphReport> stream_graph(const vst3::PluginPlaces& places, const vst3_chain::CatalogState& catalog,
                                    const StreamState& state, const vst3::GraphRequest& request) {
  PELMORA_TRY(const auto stream, find_chain_stream(state, request.id));
  return vst3_stream_graph_job(places, catalog, request.chain, *stream);
}

AppResult<std::string> stream_editor(const StreamState& state, const vst3::EditorRequest& request) {
  // Checked first because the slot becomes part of file names in the stream's folder.
  if (!vst3::is_identifier(request.slot)) return refuse(INVALID_SLOT);
  PELMORA_TRY(const auto stream, find_chain_stream(state, request.id));
  {
    PELMORA_TRY(auto editors, take(stream->editors));
    // `insert` tests and claims the slot in one step, so only one of two simultaneous requests
    // goes on. The other returns before an `EditorRelease` exists and so can't free the winner's
    // slot.
    if (!editors->insert(request.slot).second) return refuse(WINDOW_OPEN);
  }
  return vst3_stream_editor_job(request.slot, *stream);
}

AppResult<Bytes> stream_process(const StreamState& state, std::span<const std::uint8_t> body) {
  if (body.size() < 8) return refuse(INCOMPLETE_PACKET);
  const std::uint32_t id = le32(body.data());
  const std::uint32_t frames = le32(body.data() + 4);
  // After the 8-byte head come 8 bytes a frame, so 256 frames make a body of 2,056 bytes.
  if (frames == 0 || frames > MAX_FRAMES || body.size() != 8 + static_cast<std::size_t>(frames) * 8) {
    return refuse(INVALID_PACKET);
  }
  PELMORA_TRY(const auto stream, find_chain_stream(state, id));
  const Bytes audio(body.begin() + 8, body.end());
  return vst3_stream_process_job(*stream, frames, audio);
}

AppResult<std::map<std::string, std::string>> stream_snapshot(const StreamState& state, const vst3::IdRequest& request) {
  PELMORA_TRY(const auto stream, find_chain_stream(state, request.id));
  return vst3_stream_snapshot_job(*stream);
}

AppResult<void> stream_close(const StreamState& state, const vst3::IdRequest& request) {
  // Moved out of the map so that killing the host, and the destructor if this is the last holder,
  // run without the map's lock. An unknown id succeeds, so closing twice is no error.
  std::shared_ptr<ChainStream> removed;
  {
    PELMORA_TRY(auto streams, take(*state.streams));
    if (const auto found = (*streams).find(request.id); found != (*streams).end()) {
      removed = std::move(found->second);
      (*streams).erase(found);
    }
  }
  if (removed) PELMORA_TRY_VOID(close_chain_stream(*removed));
  return {};
}

}  // namespace pelmora::vst3_stream
