// Sessions and extra singers through the dispatcher: save, the three-step open, the staged
// backing, imported harmony files and the track commands, with their refusals in order.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <string_view>

#include "commands.hpp"
#include "json/reader.hpp"
#include "json/record.hpp"
#include "json/writer.hpp"
#include "processing/import.hpp"
#include "records/audio_codec.hpp"
#include "records/ids.hpp"
#include "records/session_codec.hpp"
#include "sessions/container.hpp"
#include "sessions/open.hpp"
#include "support/no_host.hpp"
#include "support/session_fixture.hpp"
#include "support/temp_dir.hpp"

namespace pelmora::commands {
namespace {

using session_fixture::Bytes;
using test_support::NoHost;
using test_support::TempDir;

constexpr std::string_view NOT_LOADED = "This recording, analysis or render is no longer loaded.";
constexpr std::string_view CANCELLED = "Operation cancelled. The previous recording is preserved.";

// Gives the text as a quoted and escaped JSON string. Paths and ids go through it so that a quote
// or backslash in them cannot break the requests joined by hand below.
std::string js(std::string_view text) {
  std::string out;
  json::append_string(out, text);
  return out;
}

// Reads in binary mode so that no byte is translated. A file that cannot be opened gives an empty
// list and not an error, so a comparison with expected bytes is what reveals it.
Bytes read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Holds one named command's job at its busy gate until released.
struct Gate {
  std::string command;
  // Fulfilled by the job once it stands at the gate. A promise takes one value, so one Gate serves
  // a single passage of its command, and another hold needs a new Gate from hold_next.
  std::promise<void> arrived;
  std::promise<void> release;
  // Taken from `release` when the Gate is built, so it must stay declared after it. The job waits
  // on this end while the test fulfils the other.
  std::shared_future<void> released{release.get_future().share()};
};

class SessionCommandsTest : public ::testing::Test {
 protected:
  // Returns without waiting, so the callback may run long after this function has ended. That is
  // why the promise is shared with the callback and not kept as a local.
  std::future<Answer> send(Call call) {
    auto promise = std::make_shared<std::promise<Answer>>();
    auto future = promise->get_future();
    EXPECT_TRUE(dispatcher.dispatch(std::move(call),
                                    [promise](Answer answer) { promise->set_value(std::move(answer)); }));
    return future;
  }
  Answer request(std::string name, const std::string& request) {
    return send(Call{std::move(name), JsonArgs{R"({"request":)" + request + "}"}, {}}).get();
  }
  // The same call as request() without the wait. A command that will be held at the gate must be
  // sent this way, since waiting for its answer would block the test before it could release the
  // gate.
  std::future<Answer> send_request(std::string name, const std::string& request) {
    return send(Call{std::move(name), JsonArgs{R"({"request":)" + request + "}"}, {}});
  }
  // Sends a binary body in place of JSON arguments, as the backing track needs.
  Answer raw(std::string name, Bytes body) { return send(Call{std::move(name), std::move(body), {}}).get(); }

  // An error answer records a failure with its text and gives "", so a following comparison fails
  // as well but the test goes on. Commands without a result answer with the text "null", which
  // differs from that empty string.
  static std::string json(const Answer& answer) {
    if (auto* error = std::get_if<AppError>(&answer)) ADD_FAILURE() << error->message;
    return std::holds_alternative<JsonReply>(answer) ? std::get<JsonReply>(answer).text : "";
  }
  static Bytes bytes(const Answer& answer) {
    if (auto* error = std::get_if<AppError>(&answer)) ADD_FAILURE() << error->message;
    return std::holds_alternative<SharedBytes>(answer) ? *std::get<SharedBytes>(answer) : Bytes{};
  }
  // The counterpart for refusals: an answer that is not an error records a failure and gives a
  // default AppError, so that the checks on its fields can still run.
  static AppError error(const Answer& answer) {
    EXPECT_TRUE(std::holds_alternative<AppError>(answer));
    return std::holds_alternative<AppError>(answer) ? std::get<AppError>(answer) : AppError{};
  }

  // The lead as an import, analysis and correction would leave it, put straight in its slots.
  void load_lead(double seconds = 0.5) {
    // The file bytes are kept in a member so that a restored session can be compared with them
    // later. Fresh analysis and render ids are drawn on each call, and both records are tied to
    // the new asset id.
    lead_wav = session_fixture::wav(seconds);
    auto asset = import::decode(lead_wav, "take.wav", never);
    ASSERT_TRUE(asset.ok());
    // The id must be read here, because the asset itself is moved into its slot further down.
    lead_asset_id = asset->metadata.asset_id;
    lead_analysis_id = next_id("analysis");
    lead_render_id = next_id("render");
    lead_render_wav = session_fixture::wav(seconds, 8000, 1, 24);
    **state.asset_slot->lock("t") = std::make_shared<const AudioAsset>(std::move(asset).value());
    **state.analysis_slot->lock("t") = std::make_shared<const PitchAnalysis>(
        session_fixture::analysis(lead_analysis_id, lead_asset_id, seconds));
    **state.render_slot->lock("t") = std::make_shared<const AudioRender>(AudioRender{
        session_fixture::render(lead_render_id, lead_asset_id, seconds), lead_render_wav, nullptr});
  }

  // A singer imported through the command; answers its asset id.
  std::string add_singer(const std::string& id, double seconds = 0.4) {
    // The file is named after the track id, which lets a test read the singer's original bytes
    // back from the same path later.
    const std::string path = dir.write(id + ".wav", session_fixture::wav(seconds, 11025));
    auto metadata = json::read_text<AudioMetadata>(
        json(request("import_vocal_track", R"({"id":)" + js(id) + R"(,"sourcePath":)" + js(path) + "}")));
    // A failed import gives an empty id, after json() or the record reader has turned the answer
    // down.
    return metadata.ok() ? metadata->asset_id : "";
  }

  // Joins a request that names the loaded lead, its analysis and its render. `more` is inserted
  // just before the closing brace, so it has to start with a comma and contain complete members.
  // The ids are read at the time of the call, so load_lead must have run.
  std::string save_request(const std::string& path, const std::string& more = "") {
    return R"({"path":)" + js(path) + R"(,"assetId":)" + js(lead_asset_id) +
           R"(,"analysisId":)" + js(lead_analysis_id) + R"(,"renderId":)" + js(lead_render_id) +
           R"(,"ui":{"zoom":3})" + more + "}";
  }

  // Must be called before the command is sent and while no other job could reach the hook, since
  // it replaces the gate pointer that the hook reads. An earlier gate is not released by this.
  std::string hold_next(const std::string& command) {
    gate = std::make_shared<Gate>();
    gate->command = command;
    return command;
  }

  // Sends the command, cancels while its job holds the busy flag, then lets the job go on.
  Answer cancelled_while_running(const std::string& command, const std::string& request) {
    hold_next(command);
    auto held = send_request(command, request);
    // Waiting for the arrival fixes the order: the cancel is sent when the job is known to be
    // running. Without it the cancel might come before the job had begun.
    gate->arrived.get_future().wait();
    // The parameter `request` hides the method of that name, hence `this->`. The cancel has to be
    // answered while the other job is still held, so it cannot depend on that job ending.
    EXPECT_EQ(json(this->request("cancel_job", "null")), "null");
    // The job goes on from the gate with the cancel flag already set, and its answer is what the
    // caller checks.
    gate->release.set_value();
    return held.get();
  }

  const CancelFlag never{false};
  TempDir dir{"session-commands"};
  AudioState state = AudioState::fresh();
  NoHost host;
  JobPool pool{2};
  std::shared_ptr<Gate> gate;
  // The hook runs with the name of each command that reaches the busy gate and lets others through
  // at once. It keeps its own copy of the pointer, so the Gate stays alive while the job waits on
  // it even if the member is replaced.
  Dispatcher dispatcher{state, host, pool, Hooks{[this](std::string_view command) {
    auto held = gate;
    if (!held || command != held->command) return;
    held->arrived.set_value();
    held->released.wait();
  }, {}}};
  Bytes lead_wav;
  Bytes lead_render_wav;
  std::string lead_asset_id;
  std::string lead_analysis_id;
  std::string lead_render_id;
};

TEST_F(SessionCommandsTest, SavePrepareBackingAndActivateRestoreEveryByteWithNewIds) {
  load_lead();
  const std::string singer_asset = add_singer("singer-a");
  // This singer is loaded but left out of the save below, so that activation can be shown to
  // replace the whole set of tracks and not to add to it.
  add_singer("singer-b");
  // The backing is plain text and not audio. It has to pass through staging, saving and opening as
  // bytes, without being decoded.
  const Bytes backing = session_fixture::text_bytes("any instrumental bytes");
  const auto staged = json::parse(json(raw("stage_backing", backing)));
  ASSERT_TRUE(staged.ok());
  const std::string backing_id(staged->as_object().find("backingId")->as_string());
  const Bytes harmony = session_fixture::wav(0.3);
  const std::string harmony_path = dir.write("harmony.wav", harmony);
  // "lead" is accepted as the id of a harmony file, although the same word is refused as the id of
  // a vocal track.
  EXPECT_EQ(json(request("import_harmony_file", R"({"sourcePath":)" + js(harmony_path) + R"(,"fileId":"lead"})")), "null");

  const std::string path = dir.path() + "/song.pmsession";
  const std::string save = save_request(path, R"(,"backingId":)" + js(backing_id) +
                                                  R"(,"harmonyFiles":["lead"],"vocals":[{"id":"singer-a","assetId":)" +
                                                  js(singer_asset) + "}]");
  EXPECT_EQ(json(request("save_session", save)), "null");
  const Bytes first = read_all(path);
  EXPECT_EQ(json(request("save_session", save)), "null");  // the state is unchanged by a save
  // Saving twice with the same request gives identical files, so nothing such as a time or a newly
  // drawn id may be written into a session.
  EXPECT_EQ(read_all(path), first);

  const Bytes prepared = bytes(request("prepare_session", R"({"path":)" + js(path) + "}"));
  const std::string text(prepared.begin(), prepared.end());
  // Checks the raw text as well as the parsed record, because the record no longer shows in which
  // order the members stood: the ticket must come before the manifest.
  ASSERT_TRUE(text.starts_with(R"({"ticket":"session-)")) << text;
  auto answer = json::read_text<PrepareSessionResult>(text);
  ASSERT_TRUE(answer.ok()) << text;
  ASSERT_LT(text.find(R"("ticket")"), text.find(R"("manifest")"));
  const Manifest& m = answer->manifest;
  // Preparing gives the recording, analysis and render new ids, so that they cannot be confused
  // with those still loaded. The analysis must also refer to the new asset id, or the lookup
  // between them would break.
  EXPECT_NE(m.audio.asset_id, lead_asset_id);
  ASSERT_TRUE(m.analysis && m.render);
  EXPECT_NE(m.analysis->analysis_id, lead_analysis_id);
  EXPECT_EQ(m.analysis->asset_id, m.audio.asset_id);
  EXPECT_NE(m.render->render_id, lead_render_id);
  EXPECT_EQ(m.analysis->notes[0].id, lead_analysis_id + "-note-0");  // note ids stay
  EXPECT_EQ(m.ui, *json::parse(R"({"zoom":3})"));
  ASSERT_EQ(m.vocals.size(), 1u);
  EXPECT_EQ(m.vocals[0].id, "singer-a");
  EXPECT_NE(m.vocals[0].audio.asset_id, singer_asset);
  EXPECT_EQ(m.harmony_files, std::vector<std::string>{"lead"});

  const std::string ticket = R"({"ticket":)" + js(answer->ticket) + "}";
  // Asks for the backing twice with one ticket. Reading it does not use up the ticket; activating
  // does, as the end of the test shows.
  const Answer first_backing = request("prepared_backing", ticket);
  const Answer second_backing = request("prepared_backing", ticket);  // the pending session stays
  EXPECT_EQ(bytes(first_backing), backing);
  EXPECT_EQ(bytes(second_backing), backing);
  // Both answers are the pending session's own bytes: a backing of up to 128 MiB is not copied.
  ASSERT_TRUE(std::holds_alternative<SharedBytes>(first_backing));
  EXPECT_EQ(std::get<SharedBytes>(first_backing), std::get<SharedBytes>(second_backing));
  // Nothing loaded has changed before activation.
  EXPECT_TRUE(asset_by_id(state, lead_asset_id).ok());
  EXPECT_EQ(json(request("activate_session", ticket)), "null");

  // Activation replaces the lead and the singers together, so ids from before it no longer lead to
  // anything.
  EXPECT_FALSE(asset_by_id(state, lead_asset_id).ok());
  EXPECT_FALSE(asset_by_id(state, singer_asset).ok());
  auto lead = asset_by_id(state, m.audio.asset_id);
  ASSERT_TRUE(lead.ok());
  // The restored recording holds the original file's bytes and not a newly encoded copy. The same
  // is checked below for the render and the singer.
  EXPECT_EQ((*lead)->bytes, lead_wav);
  auto render = render_by_id(state, m.render->render_id);
  ASSERT_TRUE(render.ok());
  EXPECT_EQ((*render)->wav, lead_render_wav);
  // The render comes back without caches.
  EXPECT_EQ((*render)->caches, nullptr);
  EXPECT_TRUE(analysis_by_id(state, m.analysis->analysis_id).ok());
  auto singer = asset_by_id(state, m.vocals[0].audio.asset_id);
  ASSERT_TRUE(singer.ok());
  EXPECT_EQ((*singer)->bytes, read_all(dir.path() + "/singer-a.wav"));
  {
    // The inner block gives the lock on the tracks back before the next command is sent.
    auto tracks = state.vocal_tracks_map->lock("t");
    ASSERT_TRUE(tracks.ok());
    EXPECT_EQ((*tracks)->size(), 1u);  // singer-b was not saved and is gone
    // Compares the pointers, not the values: a restored track must share the one busy flag of the
    // state. With a flag of its own, work on that singer would not keep other operations out.
    EXPECT_EQ((*tracks)->at("singer-a").busy, state.busy);
  }
  EXPECT_EQ(bytes(request("harmony_file_audio", R"({"fileId":"lead"})")), harmony);
  // The backing was staged under the ticket: a save can name it.
  const std::string again = dir.path() + "/again.pmsession";
  // Names just the lead and the backing, with the ticket standing where a staged backing's id
  // would. Analysis, render and singers are left out, which is allowed.
  EXPECT_EQ(json(request("save_session", R"({"path":)" + js(again) + R"(,"assetId":)" +
                                             js(m.audio.asset_id) + R"(,"ui":null,"backingId":)" +
                                             js(answer->ticket) + "}")),
            "null");
  auto reread = sessions::read_session_file(again);
  ASSERT_TRUE(reread.ok());
  // The fourth section is where the backing lies in the file.
  EXPECT_EQ(reread->sections[3], backing);
  // The ticket was used up by the activation, so both commands that take one now refuse it with
  // the same text.
  EXPECT_EQ(error(request("activate_session", ticket)).message, "Reopen the session.");
  EXPECT_EQ(error(request("prepared_backing", ticket)).message, "Reopen the session.");
}

TEST_F(SessionCommandsTest, SaveRefusalsComeInTheirOrderAndTouchNoFile) {
  load_lead();
  const std::string singer = add_singer("singer-1");
  const auto staged_first = json::parse(json(raw("stage_backing", Bytes{1, 2, 3})));
  // Staging again replaces the earlier backing, which makes the first id stale. Just one staged
  // backing is held at a time.
  const auto staged_second = json::parse(json(raw("stage_backing", Bytes{4})));
  const std::string stale(staged_first->as_object().find("backingId")->as_string());
  const std::string current(staged_second->as_object().find("backingId")->as_string());
  ASSERT_NE(stale, current);
  std::string sixteen = R"(,"vocals":[)";
  // The asset id "a" belongs to nothing, so the refusal for too many tracks shows that the count
  // is checked before any of the tracks is looked up. The limit is reached at sixteen because the
  // lead counts as a singer too.
  for (int i = 0; i < 16; ++i) sixteen += std::string(i ? "," : "") + R"({"id":"x)" + std::to_string(i) + R"(","assetId":"a"})";
  sixteen += "]";
  const std::string path = dir.path() + "/refused.pmsession";
  // The list is left open without its ']' so that a case can add a second entry for the same track
  // and then close it.
  const std::string vocal = R"(,"vocals":[{"id":"singer-1","assetId":)" + js(singer) + "}";
  struct Case {
    const char* proves;
    std::string request;
    std::string_view operation;
    std::string_view message;
  };
  const std::string base = R"({"path":)" + js(path) + R"(,"ui":null)";
  // Several requests carry two faults at once, and the message shows which check comes first. A
  // stale backing is reported before the lost harmony, and a lost harmony before the sixteen
  // vocals. A change in the order of the checks would alter what the user is told.
  const Case cases[] = {
      {"an unknown lead recording", base + R"(,"assetId":"asset-404"})", "vocal_tracks", NOT_LOADED},
      {"an unknown lead analysis", base + R"(,"assetId":)" + js(lead_asset_id) + R"(,"analysisId":"analysis-404"})", "vocal_tracks", NOT_LOADED},
      {"a stale backing before a lost harmony", save_request(path, R"(,"backingId":)" + js(stale) + R"(,"harmonyFiles":["gone"])"), "session", "The backing track is no longer available. Import it again, then save."},
      {"a lost harmony before sixteen vocals", save_request(path, R"(,"harmonyFiles":["gone"])" + sixteen), "session", "An imported harmony has lost its audio. Import the file again, then save."},
      {"sixteen vocals", save_request(path, sixteen), "session", "Too many vocal tracks."},
      {"a vocal named lead", save_request(path, R"(,"vocals":[{"id":"lead","assetId":"a"}])"), "vocal_tracks", "Choose a valid vocal track id."},
      {"a vocal that is not loaded", save_request(path, R"(,"vocals":[{"id":"singer-2","assetId":"a"}])"), "session", "A vocal track is no longer loaded."},
      {"a vocal naming the lead's recording", save_request(path, R"(,"vocals":[{"id":"singer-1","assetId":)" + js(lead_asset_id) + "}]"), "vocal_tracks", NOT_LOADED},
      {"the same track twice", save_request(path, vocal + R"(,{"id":"singer-1","assetId":)" + js(singer) + "}]"), "session", "The additional vocal tracks could not be saved."},
      {"a file that is not a session", save_request(dir.path() + "/singer-1.wav.pmsession"), "", ""},
  };
  // Puts a foreign file at the path that the last case wants to save to. It is written before the
  // loop, since that refusal depends on the file already being there.
  std::ofstream(dir.path() + "/singer-1.wav.pmsession") << "not mine to replace";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.proves);
    const AppError refused = error(request("save_session", c.request));
    // An empty message marks the foreign-file case. It saves to another path and has its own text,
    // so it is checked here and skips the shared checks below.
    if (c.message.empty()) {
      EXPECT_EQ(refused.message, "That file is not a Pelmora session and will not be overwritten.");
      continue;
    }
    EXPECT_EQ(refused.operation, c.operation);
    EXPECT_EQ(refused.message, c.message);
    // No refused save may leave a file behind, not even an empty or partial one.
    EXPECT_FALSE(std::filesystem::exists(path));
    // The busy flag must be free again after a refusal, or the next case would be answered with
    // Busy in place of its own message.
    EXPECT_FALSE(state.busy->load());
  }
  // The current backing saves, as often as asked; a lead without analysis and render too.
  EXPECT_EQ(json(request("save_session", save_request(path, R"(,"backingId":)" + js(current)))), "null");
  EXPECT_EQ(json(request("save_session", save_request(path, R"(,"backingId":)" + js(current)))), "null");
  // `base` has no analysis or render, so this adds just the recording's id and closes the object.
  const std::string bare = base + R"(,"assetId":)" + js(lead_asset_id) + "}";
  EXPECT_EQ(json(request("save_session", bare)), "null");
  // Reads the file left by the last of the three saves to this path. The earlier ones held an
  // analysis, a render and a backing, so finding none of them shows that the file was replaced as
  // a whole.
  auto read = sessions::read_session_file(path);
  ASSERT_TRUE(read.ok());
  EXPECT_FALSE(read->manifest.analysis || read->manifest.render);
  EXPECT_TRUE(read->sections[2].empty());
  EXPECT_TRUE(read->sections[3].empty());
}

TEST_F(SessionCommandsTest, TicketsActivateOnceAndAFailedPrepareKeepsTheEarlierOne) {
  load_lead();
  const std::string path = dir.path() + "/a.pmsession";
  ASSERT_EQ(json(request("save_session", save_request(path))), "null");
  Bytes cut = read_all(path);
  // One missing byte at the end is enough to make the session count as incomplete.
  cut.pop_back();
  const std::string damaged = dir.write("damaged.pmsession", cut);
  // Turns a prepare answer into the argument text for the commands that take a ticket. An answer
  // that cannot be read gives an empty string.
  auto ticket_of = [&](const Answer& answer) {
    const Bytes prepared = bytes(answer);
    auto read = json::read_text<PrepareSessionResult>(std::string(prepared.begin(), prepared.end()));
    return read.ok() ? R"({"ticket":)" + js(read->ticket) + "}" : std::string();
  };
  const std::string first = ticket_of(request("prepare_session", R"({"path":)" + js(path) + "}"));
  const std::string second = ticket_of(request("prepare_session", R"({"path":)" + js(path) + "}"));
  // The second prepare replaced the first, so the first ticket is dead for both commands although
  // it was never activated.
  EXPECT_EQ(error(request("prepared_backing", first)).message, "Reopen the session.");
  EXPECT_EQ(error(request("activate_session", first)).message, "Reopen the session.");
  // This prepare fails while the second ticket is still pending. The lines after it use that
  // ticket, which shows that a pending session is given up for a new one that was read in full and
  // not for a damaged file.
  const AppError refused = error(request("prepare_session", R"({"path":)" + js(damaged) + "}"));
  EXPECT_EQ(refused.message, "The session is incomplete or damaged.");
  // A session without a backing: zero bytes, staged under the ticket.
  EXPECT_EQ(bytes(request("prepared_backing", second)), Bytes{});
  {
    // The block releases the lock on the staged backing before further commands run. An absent
    // backing is still staged, as zero bytes under the ticket, so the ticket is a valid backing id
    // for a later save.
    auto staged = state.staged_backing->lock("t");
    ASSERT_TRUE(staged.ok() && (*staged)->has_value());
    EXPECT_EQ(R"({"ticket":)" + js((**staged)->first) + "}", second);
  }
  // A harmony file imported since the save is not the opened session's: activation drops it.
  const std::string harmony_path = dir.write("since.wav", session_fixture::wav(0.1));
  ASSERT_EQ(json(request("import_harmony_file", R"({"sourcePath":)" + js(harmony_path) + R"(,"fileId":"since"})")), "null");
  // Makes sure there is a harmony file to drop; otherwise the empty map after activation would
  // prove nothing.
  ASSERT_EQ((*state.harmony_files->lock("t"))->size(), 1u);
  EXPECT_EQ(json(request("activate_session", second)), "null");
  EXPECT_EQ(error(request("activate_session", second)).message, "Reopen the session.");
  EXPECT_TRUE((*state.harmony_files->lock("t"))->empty());
  EXPECT_EQ(error(request("harmony_file_audio", R"({"fileId":"since"})")).message,
            "This harmony's audio is missing. Import the file again.");
}

TEST_F(SessionCommandsTest, WhileAnOperationRunsOpenSaveAndActivateAreRefusedButBackingAnswers) {
  load_lead();
  const std::string path = dir.path() + "/a.pmsession";
  ASSERT_EQ(json(request("save_session", save_request(path))), "null");
  // The session is prepared before the gate is set, because prepare is itself refused while an
  // operation runs.
  const Bytes prepared = bytes(request("prepare_session", R"({"path":)" + js(path) + "}"));
  auto answer = json::read_text<PrepareSessionResult>(std::string(prepared.begin(), prepared.end()));
  ASSERT_TRUE(answer.ok());
  const std::string ticket = R"({"ticket":)" + js(answer->ticket) + "}";

  hold_next("save_session");
  auto held = send_request("save_session", save_request(path));
  // Without this wait the requests below could reach the busy flag before the held save does, and
  // would then be carried out.
  gate->arrived.get_future().wait();
  EXPECT_EQ(error(request("prepare_session", R"({"path":)" + js(path) + "}")).code, ErrorCode::Busy);
  EXPECT_EQ(error(request("activate_session", ticket)).code, ErrorCode::Busy);
  // The second save has the same name as the held one, so it must be refused before it gets to the
  // hook. If it got there, it would fulfil `arrived` a second time and throw.
  EXPECT_EQ(error(request("save_session", save_request(path))).code, ErrorCode::Busy);
  EXPECT_EQ(error(request("remove_vocal_track", R"({"id":"x"})")).code, ErrorCode::Busy);
  // The file does not exist, yet the answer is Busy and not a file error, so the busy check comes
  // before the file is opened.
  EXPECT_EQ(error(request("import_harmony_file", R"({"sourcePath":"/nowhere.wav","fileId":"h"})")).code, ErrorCode::Busy);
  // The backing of a pending session is answered while another operation holds the flag. It is
  // empty here because the save named none.
  EXPECT_EQ(bytes(request("prepared_backing", ticket)), Bytes{});
  gate->release.set_value();
  EXPECT_EQ(json(held.get()), "null");
  // The same ticket was refused as Busy above and works now, so a refusal for being busy does not
  // use it up.
  EXPECT_EQ(json(request("activate_session", ticket)), "null");
}

TEST_F(SessionCommandsTest, TrackIdsLimitAndRemoval) {
  struct Case {
    std::string id;
    bool valid;
  };
  // The length limit lies between 64 and 65 characters. "Lead" and "lead2" pass, so the reserved
  // word is matched whole and with its case. The two bytes \xC3\xA9 are one accented letter in
  // UTF-8 and are refused like the space and the dot.
  const Case cases[] = {{std::string(64, 'a'), true}, {"Lead", true}, {"lead2", true},
                        {std::string(65, 'a'), false}, {"", false}, {"a b", false},
                        {"a.b", false}, {"s\xC3\xA9", false}, {"lead", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    // The file is missing on purpose: a valid id gets as far as opening it and fails there under
    // another operation name, while an invalid id is refused first. No track is added in either
    // case.
    const std::string id = R"({"id":)" + js(c.id) + R"(,"sourcePath":"/does/not/exist.wav"})";
    const AppError imported = error(request("import_vocal_track", id));
    const Answer removed = request("remove_vocal_track", R"({"id":)" + js(c.id) + "}");
    if (c.valid) {
      EXPECT_EQ(imported.operation, "import_audio");  // the id passed; the file did not open
      EXPECT_EQ(json(removed), "null");
    } else {
      EXPECT_EQ(imported.message, "Choose a valid vocal track id.");
      EXPECT_EQ(imported.operation, "vocal_tracks");
      EXPECT_EQ(error(removed).message, "Choose a valid vocal track id.");
    }
  }
  std::vector<std::string> assets;
  // Fifteen singers and the lead make sixteen, so the next import has to be refused.
  for (int i = 0; i < 15; ++i) assets.push_back(add_singer("s" + std::to_string(i), 0.05));
  const std::string full = R"({"id":"s15","sourcePath":"/does/not/exist.wav"})";
  const std::string limit = "This vocal track already exists or the sixteen-singer limit has been reached.";
  EXPECT_EQ(error(request("import_vocal_track", full)).message, limit);
  // An id already in use gets the same text as a full set. At this point both reasons hold, so the
  // check that follows is what shows the existing track survived.
  EXPECT_EQ(error(request("import_vocal_track", R"({"id":"s3","sourcePath":"/does/not/exist.wav"})")).message, limit);
  EXPECT_TRUE(asset_by_id(state, assets[3]).ok());  // the existing track is untouched
  // Removing a track makes its recording unknown to the other commands and frees a place, which
  // the last line of this test fills.
  EXPECT_EQ(json(request("remove_vocal_track", R"({"id":"s3"})")), "null");
  EXPECT_EQ(error(request("original_audio", R"({"assetId":)" + js(assets[3]) + "}")).message, NOT_LOADED);
  // Removing a valid id that no track has is answered like a successful removal.
  EXPECT_EQ(json(request("remove_vocal_track", R"({"id":"never-there"})")), "null");
  EXPECT_FALSE(add_singer("s15", 0.05).empty());
}

TEST_F(SessionCommandsTest, CancelDuringATrackImportAddsNoTrack) {
  // The file is a good one, so the cancel is the one thing that can stop this import.
  const std::string path = dir.write("singer.wav", session_fixture::wav(0.2));
  const AppError cancelled =
      error(cancelled_while_running("import_vocal_track", R"({"id":"singer-1","sourcePath":)" + js(path) + "}"));
  EXPECT_EQ(cancelled.code, ErrorCode::Cancelled);
  EXPECT_EQ(cancelled.message, CANCELLED);
  EXPECT_TRUE((*state.vocal_tracks_map->lock("t"))->empty());
  EXPECT_FALSE(state.busy->load());
}

TEST_F(SessionCommandsTest, CancelDuringAHarmonyImportKeepsTheEarlierFile) {
  const Bytes earlier = session_fixture::wav(0.1);
  const std::string first = dir.write("first.wav", earlier);
  // The second file is longer than the first, so the final comparison can tell which of the two is
  // kept under the shared id.
  const std::string second = dir.write("second.wav", session_fixture::wav(0.2));
  ASSERT_EQ(json(request("import_harmony_file", R"({"sourcePath":)" + js(first) + R"(,"fileId":"h"})")), "null");
  const AppError cancelled =
      error(cancelled_while_running("import_harmony_file", R"({"sourcePath":)" + js(second) + R"(,"fileId":"h"})"));
  EXPECT_EQ(cancelled.code, ErrorCode::Cancelled);
  EXPECT_EQ(cancelled.message, CANCELLED);
  // The cancelled import used the same id, so it must not have replaced or removed the earlier
  // bytes before it was known to succeed.
  EXPECT_EQ(bytes(request("harmony_file_audio", R"({"fileId":"h"})")), earlier);
  EXPECT_FALSE(state.busy->load());
}

TEST_F(SessionCommandsTest, StagedBackingAndHarmonyFiles) {
  // The limit itself is allowed: one byte above it is refused, exactly the limit is staged.
  EXPECT_EQ(error(raw("stage_backing", Bytes(sessions::MAX_SECTION_BYTES + 1, 7))).message, "Backing track is too large.");
  EXPECT_FALSE(json(raw("stage_backing", Bytes(sessions::MAX_SECTION_BYTES, 7))).empty());
  // An empty body and JSON arguments in place of a body are both treated as a request without
  // audio.
  EXPECT_EQ(error(raw("stage_backing", Bytes{})).message, "The backing track request carried no audio.");
  EXPECT_EQ(error(request("stage_backing", "{}")).message, "The backing track request carried no audio.");

  // These few bytes are no audio in any format, yet the imports below succeed, so a harmony file
  // is kept as it is and not decoded at import.
  const std::string first = dir.write("one.wav", Bytes{1, 2, 3});
  const std::string second = dir.write("two.mp3", Bytes{4, 5});
  // Harmony file ids follow the same length and character limits as track ids, but with a
  // different message and operation name.
  for (const std::string& id : {std::string("a b"), std::string(), std::string(65, 'h'), std::string("h.1")}) {
    const AppError refused = error(request("import_harmony_file", R"({"sourcePath":)" + js(first) + R"(,"fileId":)" + js(id) + "}"));
    EXPECT_EQ(refused.message, "The harmony could not be imported.");
    EXPECT_EQ(refused.operation, "session");
  }
  const std::string id64 = js(std::string(64, 'h'));
  EXPECT_EQ(json(request("import_harmony_file", R"({"sourcePath":)" + js(first) + R"(,"fileId":)" + id64 + "}")), "null");
  EXPECT_EQ(json(request("import_harmony_file", R"({"sourcePath":)" + js(second) + R"(,"fileId":)" + id64 + "}")), "null");
  // With the file gone from disk the audio is still answered, so the import holds the bytes
  // themselves and not the path. The second import under the same id has replaced the first.
  std::filesystem::remove(second);
  EXPECT_EQ(bytes(request("harmony_file_audio", R"({"fileId":)" + id64 + "}")), (Bytes{4, 5}));
  // The file was just removed, so this import fails on reading it. The bytes kept under the id
  // must remain, which the next line checks.
  EXPECT_EQ(error(request("import_harmony_file", R"({"sourcePath":)" + js(second) + R"(,"fileId":)" + id64 + "}")).operation, "preview_audio");
  EXPECT_EQ(bytes(request("harmony_file_audio", R"({"fileId":)" + id64 + "}")), (Bytes{4, 5}));
  EXPECT_EQ(error(request("harmony_file_audio", R"({"fileId":"never"})")).message,
            "This harmony's audio is missing. Import the file again.");
}

}  // namespace
}  // namespace pelmora::commands
