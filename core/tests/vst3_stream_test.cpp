// The live stream commands' checks and refusals through the dispatcher, and the exchange with
// a stream's host against a fake host on a socket pair.

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "commands.hpp"
#include "support/no_host.hpp"
#include "support/temp_dir.hpp"
#include "vst3_stream/stream.hpp"

// Tests the live streams at two levels. StreamCommands sends whole commands through a dispatcher
// and waits for each answer, with no stream ever open. Exchange builds a real ChainStream on one
// end of a socket pair and plays the host from a thread on the other, which hands out scripted
// replies strictly in order, so a test's calls must follow its script. Files in the stream's
// folder carry the slower answers, and tests write those directly.
extern char** environ;

namespace pelmora {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

const std::string EMPTY_CHAIN = R"({"pre":[],"dry":{"gain":1,"slots":[]},"lanes":[],"post":[]})";
const std::string NOT_ACTIVE = "This vocal chain is no longer active.";

// Lowest byte first, the order serve uses to read a header: 1025 becomes 1, 4, 0, 0.
void put_le32(Bytes& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

class StreamCommands : public ::testing::Test {
 protected:
  // Turns the callback into a plain return value, whichever thread answers. It blocks until then,
  // which also keeps the promise alive for the callback that refers to it.
  commands::Answer run(commands::Call call) {
    std::promise<commands::Answer> answered;
    auto future = answered.get_future();
    EXPECT_TRUE(dispatcher.dispatch(std::move(call), [&](commands::Answer answer) { answered.set_value(std::move(answer)); }));
    return future.get();
  }
  // The request is pasted in as it stands, so it must already be JSON text.
  commands::Answer json(const std::string& name, const std::string& request) {
    return run({name, commands::JsonArgs{R"({"request":)" + request + "}"}, {}});
  }
  commands::Answer raw(Bytes body) { return run({"vst3_stream_process", std::move(body), {}}); }

  // Builds the 8-byte head, stream 7 and a frame count, then pads with zeros to the length. The
  // length is not derived from the frames, so the two can be made to disagree. A correct packet
  // has 8 more bytes per frame: 24 for 2 frames, 8200 for 1024.
  static Bytes packet(std::uint32_t frames, std::size_t length) {
    Bytes body;
    put_le32(body, 7);
    put_le32(body, frames);
    body.resize(length);
    return body;
  }

  AudioState state = AudioState::fresh();
  test_support::NoHost host{"", "/nonexistent", ""};
  JobPool pool{2};
  commands::Dispatcher dispatcher{state, host, pool};
};

TEST_F(StreamCommands, RefusalTable) {
  // Its id holds a space and its mix and gains are 9, yet the table expects the message about the
  // inactive stream, so the lookup comes before the check of the chain.
  const std::string bad_chain =
      R"({"pre":[{"id":"a b","classId":"","bypass":false,"mix":9,"gain":1,"state":null}],"dry":{"gain":9,"slots":[]},"lanes":[],"post":[]})";
  // The commands run while the table is built, so all answers exist before the first check. Where
  // a limit is met exactly, as with 64 bytes of slot name or 1024 frames, the expected message is
  // the one for a missing stream, which shows that the form was accepted.
  const struct {
    const char* name;
    commands::Answer answer;
    std::string message;
  } cases[] = {
      {"open", json("vst3_stream_open", R"({"sampleRate":48000,"chain":)" + EMPTY_CHAIN + "}"), "Live plugin chains are not available on Linux."},
      {"open again at rate 0", json("vst3_stream_open", R"({"sampleRate":0,"chain":)" + EMPTY_CHAIN + "}"), "Live plugin chains are not available on Linux."},
      {"graph of a chain that fails its check", json("vst3_stream_graph", R"({"id":3,"chain":)" + bad_chain + "}"), NOT_ACTIVE},
      {"editor of an empty slot", json("vst3_stream_editor", R"({"id":1,"slot":""})"), "Invalid plugin slot."},
      {"editor of 65 letters", json("vst3_stream_editor", R"({"id":1,"slot":")" + std::string(65, 'a') + "\"}"), "Invalid plugin slot."},
      {"editor of a slot with a dot", json("vst3_stream_editor", R"({"id":1,"slot":"a.b"})"), "Invalid plugin slot."},
      {"editor of 64 bytes", json("vst3_stream_editor", R"({"id":1,"slot":")" + std::string(62, 'a') + "_-\"}"), NOT_ACTIVE},
      {"process of JSON", json("vst3_stream_process", "{}"), "Expected binary live audio."},
      {"process of 7 bytes", raw(Bytes(7, 0)), "Incomplete live audio packet."},
      {"process of 0 frames", raw(packet(0, 8)), "Invalid live audio packet."},
      {"process of 1025 frames", raw(packet(1025, 8 + 1025 * 8)), "Invalid live audio packet."},
      {"process of 2 frames in 23 bytes", raw(packet(2, 23)), "Invalid live audio packet."},
      {"process of 2 frames in 25 bytes", raw(packet(2, 25)), "Invalid live audio packet."},
      {"process of 1024 frames", raw(packet(1024, 8200)), NOT_ACTIVE},
      {"snapshot", json("vst3_stream_snapshot", R"({"id":0})"), NOT_ACTIVE},
  };
  for (const auto& test : cases) {
    ASSERT_TRUE(std::holds_alternative<AppError>(test.answer)) << test.name;
    const auto& error = std::get<AppError>(test.answer);
    EXPECT_EQ(error.code, ErrorCode::InvalidInput) << test.name;
    EXPECT_EQ(error.operation, "vst3_stream") << test.name;
    EXPECT_EQ(error.message, test.message) << test.name;
  }
  // Closing a stream that does not exist is a success, as often as it is asked.
  for (int i = 0; i < 2; ++i) {
    const auto closed = json("vst3_stream_close", R"({"id":5})");
    ASSERT_TRUE(std::holds_alternative<commands::JsonReply>(closed));
    EXPECT_EQ(std::get<commands::JsonReply>(closed).text, "null");
  }
  // A chain without its other members cannot be read, so the command is rejected outright. The
  // text must not mention live chains, which shows that reading comes before the platform's
  // refusal.
  const auto unread = json("vst3_stream_open", R"({"sampleRate":48000,"chain":{"pre":[]}})");
  ASSERT_TRUE(std::holds_alternative<commands::Rejection>(unread));
  EXPECT_EQ(std::get<commands::Rejection>(unread).text.find("Live plugin chains"), std::string::npos);
}

// One scripted reply of the fake host.
struct Reply {
  // In these scripts 0 marks the payload as the answer and 1 marks it as the error's text.
  std::uint32_t status = 0;
  Bytes payload;
  std::uint32_t length_override = 0;  // nonzero: announce this length and send nothing
};

Bytes text_bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A stream whose host is a sleeping child process and whose connection ends in a thread that
// answers each request with the next scripted reply and notes the request's operation.
class Exchange : public ::testing::Test {
 protected:
  Exchange() {
    int pair[2];
    // Close-on-exec keeps the sleeping child from inheriting either end. A copy held there would
    // keep the connection open after the test drops its own, and the fake host's read would not
    // end.
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    host_end = pair[1];
    pid_t pid = -1;
    // posix_spawn takes an array of non-const pointers, hence writable arrays instead of literals.
    char sleep_path[] = "/bin/sleep";
    char seconds[] = "600";
    char* argv[] = {sleep_path, seconds, nullptr};
    EXPECT_EQ(::posix_spawn(&pid, sleep_path, nullptr, nullptr, argv, environ), 0);
    fs::create_directories(folder);
    stream = std::make_shared<vst3_stream::ChainStream>(pair[0], pid, folder);
  }
  ~Exchange() override {
    stream.reset();  // closes the core's end, so the fake host's read ends
    // Tests that never call serve have no thread to join. The host's end is closed only
    // afterwards, so the thread cannot be using it.
    if (host_thread.joinable()) host_thread.join();
    ::close(host_end);
  }

  void serve(std::vector<Reply> replies) {
    // May be called once per test: assigning over a thread that is still joinable ends the
    // program.
    host_thread = std::thread([this, replies = std::move(replies)] {
      for (const auto& reply : replies) {
        std::uint8_t header[8];
        // MSG_WAITALL waits for the full header, so a short count means the connection ended and
        // the thread can stop.
        if (::recv(host_end, header, 8, MSG_WAITALL) != 8) return;
        const std::uint32_t op = header[0];
        const std::uint32_t value = header[4] | (header[5] << 8) | (header[6] << 16) | (header[7] << 24);
        // For operation 1 the value counts frames of 8 bytes, so 2 means 16 bytes to read.
        // Operation 3 has no payload, and for the others the value is the length itself. A wrong
        // length here would make the next header start in the middle of a payload.
        const std::size_t payload = op == 1 ? value * 8u : op == 3 ? 0u : value;
        Bytes request(payload);
        if (payload > 0 && ::recv(host_end, request.data(), payload, MSG_WAITALL) != static_cast<ssize_t>(payload)) return;
        // Noted before the reply goes out, so a test that has received its last reply finds the
        // list complete.
        ops.push_back(op);
        Bytes out;
        put_le32(out, reply.status);
        put_le32(out, reply.length_override ? reply.length_override : static_cast<std::uint32_t>(reply.payload.size()));
        if (!reply.length_override) out.insert(out.end(), reply.payload.begin(), reply.payload.end());
        // Without MSG_NOSIGNAL, sending to a stream already closed would raise SIGPIPE and end the
        // whole test program.
        if (::send(host_end, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size())) return;
      }
    });
  }
  void write(const std::string& name, const std::string& text) { std::ofstream(folder / name) << text; }

  // Declared before folder, whose initial value is taken from it.
  test_support::TempDir root{"vst3-stream"};
  fs::path folder = fs::path(root.path()) / "stream";
  int host_end = -1;
  std::shared_ptr<vst3_stream::ChainStream> stream;
  std::thread host_thread;
  std::vector<std::uint32_t> ops;
};

TEST_F(Exchange, RepliesUpToTheLimitStatusTextAndBlockLengths) {
  const std::string oversized = "The vocal chain returned an oversized response.";
  // One reply for each call below: 16 bytes at the limit, a refusal with a byte that is not UTF-8,
  // a refusal without text, a block of 19 bytes, one of 20, and an announced length of 17.
  serve({{0, Bytes(16, 1)}, {1, text_bytes("host says no \xFF")}, {1, {}}, {0, Bytes(4 + 2 * 8 - 1, 0)},
         {0, Bytes(4 + 2 * 8, 2)}, {0, {}, 17}});
  const auto at_limit = vst3_stream::call_chain_stream(*stream, 3, 0, {}, 16);
  ASSERT_TRUE(at_limit.ok());
  EXPECT_EQ(at_limit->size(), 16u);
  const auto refused = vst3_stream::call_chain_stream(*stream, 3, 0, {}, 16);
  ASSERT_FALSE(refused.ok());
  // The stray byte comes back as U+FFFD, which is EF BF BD in UTF-8.
  EXPECT_EQ(refused.error().message, "host says no \xEF\xBF\xBD");
  const auto empty = vst3_stream::call_chain_stream(*stream, 3, 0, {}, 16);
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().message, "");
  const Bytes audio(2 * 8, 0);
  // A block reply is 4 bytes followed by 8 per frame, so 2 frames need 20 and 19 are refused. The
  // calls after it still succeed, so a wrong length does not end the connection.
  const auto short_block = vst3_stream::vst3_stream_process_job(*stream, 2, audio);
  ASSERT_FALSE(short_block.ok());
  EXPECT_EQ(short_block.error().message, "The vocal chain returned an invalid audio block.");
  const auto block = vst3_stream::vst3_stream_process_job(*stream, 2, audio);
  ASSERT_TRUE(block.ok());
  EXPECT_EQ(*block, Bytes(20, 2));
  // The announced 17 bytes never arrive, so the refusal has to come from the header alone.
  const auto over = vst3_stream::call_chain_stream(*stream, 3, 0, {}, 16);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().message, oversized);
  EXPECT_EQ(ops, (std::vector<std::uint32_t>{3, 3, 3, 1, 1, 3}));
}

TEST_F(Exchange, ReplyFilesAnswerBeforeErrorFiles) {
  const auto wait = [&] {
    return vst3_stream::await_stream_reply(*stream, folder / "r.json", folder / "e.json", std::chrono::seconds(5));
  };
  // With both files present the reply wins. An error file gives its error member only if that is a
  // string; otherwise its whole text becomes the message.
  const struct {
    const char* name;
    std::optional<std::string> reply, error;
    bool ok;
    std::string text;
  } cases[] = {
      {"both", "the reply", R"({"error":"failed"})", true, "the reply"},
      {"error member a string", std::nullopt, R"({"error":"failed"})", false, "failed"},
      {"error member a number", std::nullopt, R"({"error":5})", false, R"({"error":5})"},
      {"plain text", std::nullopt, "plain words", false, "plain words"},
  };
  for (const auto& test : cases) {
    // Clears what the previous case left, since an old reply would win over this case's error.
    fs::remove(folder / "r.json");
    fs::remove(folder / "e.json");
    if (test.reply) write("r.json", *test.reply);
    if (test.error) write("e.json", *test.error);
    const auto answer = wait();
    ASSERT_EQ(answer.ok(), test.ok) << test.name;
    EXPECT_EQ(test.ok ? *answer : answer.error().message, test.text) << test.name;
  }
  fs::remove(folder / "r.json");
  fs::remove(folder / "e.json");
  // Neither file exists and the child still sleeps, so only the time limit can end this wait.
  const auto late = vst3_stream::await_stream_reply(*stream, folder / "r.json", folder / "e.json", std::chrono::milliseconds(60));
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error().message, "The vocal chain did not respond in time.");
}

TEST_F(Exchange, ClosingDuringAnEditorWaitEndsItAndFreesTheSlot) {
  auto state = vst3_stream::StreamState::fresh();
  (**state.streams->lock("test"))[4] = stream;
  serve({{0, {}}, {0, {}}});
  // Runs on another thread because the call does not return while the window is open.
  auto editor = std::async(std::launch::async, [&] { return vst3_stream::stream_editor(state, {4, "slot-1"}); });
  // The window is open once the host has seen the request and the slot is taken.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    const bool taken = (*stream->editors.lock("test"))->contains("slot-1");
    // A taken slot alone is not enough; the call must also still be waiting, or there is no open
    // window to close.
    if (taken && editor.wait_for(std::chrono::milliseconds(0)) == std::future_status::timeout) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The second request for the slot is refused while the first goes on waiting.
  const auto twice = vst3_stream::stream_editor(state, {4, "slot-1"});
  ASSERT_FALSE(twice.ok());
  EXPECT_EQ(twice.error().message, "That plugin's window is already open.");
  ASSERT_TRUE(vst3_stream::stream_close(state, {4}).ok());
  ASSERT_EQ(editor.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  const auto closed = editor.get();
  ASSERT_FALSE(closed.ok());
  EXPECT_EQ(closed.error().message, "The vocal chain closed. Reopen the chain to continue.");
  // The slot is given back even though the editor's call ended in an error.
  EXPECT_TRUE((*stream->editors.lock("test"))->empty());
  // The slot can open again on the stream a job still holds; the host has ended, so it closes.
  write("editor-slot-1.json", "stale");
  // Called on the stream directly, since the state no longer lists it. The file written just
  // before bears the slot's reply name, yet the expected answer is the closed chain, so an old
  // reply must not pass for a new one.
  const auto reopened = vst3_stream::vst3_stream_editor_job("slot-1", *stream);
  ASSERT_FALSE(reopened.ok());
  EXPECT_EQ(reopened.error().message, "The vocal chain closed. Reopen the chain to continue.");
}

TEST_F(Exchange, GraphReportsAndSnapshots) {
  // The sidechain member may be missing; it reads as empty and is written back as an empty object.
  const auto report = vst3_stream::read_graph_report(R"({"latency":64,"slots":{"a":64}})");
  ASSERT_TRUE(report.ok());
  EXPECT_EQ(*report, (vst3_stream::GraphReport{64, {{"a", 64}}, {}}));
  EXPECT_EQ(vst3_stream::graph_report_text(*report), R"({"latency":64,"slots":{"a":64},"sidechain":{}})");
  // The same report is also accepted as an array, with latency, slots and sidechain taken by
  // position.
  const auto array = vst3_stream::read_graph_report(R"([1,{},{"b":true}])");
  ASSERT_TRUE(array.ok());
  EXPECT_EQ(array->sidechain, (std::map<std::string, bool>{{"b", true}}));
  // A missing latency, a repeated one and a negative slot latency. Only the start of the message
  // is compared, so the parser's own wording may change.
  for (const char* broken : {R"({"slots":{}})", R"({"latency":1,"latency":2,"slots":{}})", R"({"latency":1,"slots":{"a":-1}})"}) {
    const auto read = vst3_stream::read_graph_report(broken);
    ASSERT_FALSE(read.ok()) << broken;
    EXPECT_EQ(read.error().message.rfind("Vocal chain audio connection: ", 0), 0u) << read.error().message;
  }
  // The reply maps slots to states that are themselves JSON text, hence the doubled escapes. Slot
  // a is complete, with empty strings allowed, while b lacks every member, and that one slot makes
  // the whole snapshot fail.
  serve({{0, text_bytes(R"({"a":"{\"classId\":\"C\",\"component\":\"\",\"controller\":\"\"}","b":"{}"})")}});
  const auto snapshot = vst3_stream::vst3_stream_snapshot_job(*stream);
  ASSERT_FALSE(snapshot.ok());
  // The error keeps the operation of the state check, not that of the stream commands.
  EXPECT_EQ(snapshot.error().operation, "vst3");
  EXPECT_EQ(snapshot.error().message, "Incomplete Nectar settings.");
}

}  // namespace
}  // namespace pelmora
