/*
 * Sends named calls to a Dispatcher and checks what comes back: a JSON reply, an application
 * error, a rejection text, or no answer at all for a name it does not know. The fixture gives a
 * test its own audio state, recording host and two-thread pool, and run() turns the callback style
 * of dispatch into a blocking call. Side effects are read from the state flags and the host's
 * records, which persist between calls within one test.
 */
#include "commands.hpp"

#include <gtest/gtest.h>

#include <future>
#include <map>
#include <set>
#include <string>

namespace pelmora::commands {
namespace {

class FakeHost : public Host {
 public:
  const AppFolders& folders() const override { return folders_; }
  void request_exit(int code) override { exit_codes.push_back(code); }
  // Counts the request and reports failure, which is what makes restart_after_update end in a
  // Rejection in the exit test.
  bool restart() override {
    ++restarts;
    return false;
  }
  void emit_event(std::string_view, std::string) override {}
  void send_channel(std::uint64_t, std::uint64_t, std::string) override {}
  std::vector<int> exit_codes;
  int restarts = 0;

 private:
  // No config folder: a catalog call fails before it touches a file.
  AppFolders folders_{"/tmp/data", "/tmp/cache", "/tmp/resources", ""};
};

class DispatcherTest : public ::testing::Test {
 protected:
  // Dispatches and waits for the one answer, which may come from a pool thread.
  std::optional<Answer> run(Call call) {
    // std::promise cannot be copied, so the callback holds it through a shared_ptr; shared
    // ownership also keeps both objects alive if the callback outlasts this function.
    auto promise = std::make_shared<std::promise<Answer>>();
    auto answered = std::make_shared<int>(0);
    auto future = promise->get_future();
    if (!dispatcher.dispatch(std::move(call), [promise, answered](Answer answer) {
          // The count goes up before the promise is fulfilled, so once get() returns on the
          // waiting thread the increment is visible there.
          ++*answered;
          promise->set_value(std::move(answer));
        })) {
      // The dispatcher did not take the name, so waiting on the future here could block forever.
      return std::nullopt;
    }
    auto answer = future.get();
    EXPECT_EQ(*answered, 1);
    return answer;
  }

  // Members are built in this order and the dispatcher takes the other three, so it has to stay
  // last; it is also destroyed first, before the pool.
  AudioState state = AudioState::fresh();
  FakeHost host;
  JobPool pool{2};
  Dispatcher dispatcher{state, host, pool};
};

Call json_call(std::string name, std::string args) {
  return Call{std::move(name), JsonArgs{std::move(args)}, {}};
}
Call raw_call(std::string name, Bytes body) { return Call{std::move(name), std::move(body), {}}; }

// The set drops duplicates, so 44 entries in both the set and the table prove that no name occurs
// twice.
TEST(CommandTable, HoldsTheFortyFourNamesOnceWithFourteenSynchronous) {
  std::set<std::string_view> names;
  int sync = 0;
  for (const auto& info : command_table()) {
    names.insert(info.name);
    if (info.kind == Kind::Sync) ++sync;
  }
  EXPECT_EQ(names.size(), 44u);
  EXPECT_EQ(command_table().size(), 44u);
  EXPECT_EQ(sync, 14);
}

struct RejectionCase {
  const char* proves;
  Call call;
  std::string text;
};

// What decides is the kind of payload, not its size: an empty raw body is refused with the same
// text as three bytes. A JSON payload without the request key gets a different text from one that
// does not parse.
TEST_F(DispatcherTest, RejectsCallsThatCannotReachTheCommandWithTheShellsTexts) {
  const RejectionCase cases[] = {
      {"a JSON command without its request", json_call("tune_audio", "{}"),
       "command tune_audio missing required key request"},
      {"extra keys do not stand in for the request", json_call("corrected_audio", R"({"renderId":"render-1"})"),
       "command corrected_audio missing required key request"},
      {"a JSON command called with a raw body", raw_call("tune_audio", {1, 2, 3}),
       "command tune_audio expected a value for key request but the IPC call used a bytes payload"},
      {"a synchronous JSON command called with a raw body", raw_call("remove_vocal_track", {}),
       "command remove_vocal_track expected a value for key request but the IPC call used a bytes payload"},
      {"arguments that are not JSON", json_call("analyse_audio", "{"),
       "invalid args `request` for command `analyse_audio`: expected a member name at byte 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.proves);
    auto answer = run(c.call);
    ASSERT_TRUE(answer);
    const auto* rejection = std::get_if<Rejection>(&*answer);
    ASSERT_NE(rejection, nullptr);
    EXPECT_EQ(rejection->text, c.text);
  }
}

TEST_F(DispatcherTest, LeavesUnknownNamesToTheShellExactlyAsSent) {
  // A change of case, a leading or trailing space and a mere prefix each defeat the match, so
  // names are compared whole and untrimmed.
  for (const char* name : {"Tune_audio", "tune_audio ", " app_status", "tune", "", "APP_STATUS"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(run(json_call(name, "{}")));
  }
  EXPECT_EQ(unknown_command_text("Tune_audio"), "Command Tune_audio not found");
  // Two spaces: one belongs to the name as sent, the other to the sentence.
  EXPECT_EQ(unknown_command_text("tune_audio "), "Command tune_audio  not found");
}

TEST(RejectionTexts, InvalidArgumentsQuoteKeyAndCommandBeforeTheReadersText) {
  EXPECT_EQ(invalid_args_text("corrected_audio", "request", "missing field `renderId`"),
            "invalid args `request` for command `corrected_audio`: missing field `renderId`");
}

TEST_F(DispatcherTest, AppStatusAnswersItsRecordWhateverArgumentsCome) {
  const std::string expected =
      R"({"version":")" + std::string(APP_VERSION) +
      R"(","implemented":{"import":true,"analysis":true,"tuning":true,"playback":true,"export":true}})";
  // The last text is not JSON at all; it passes because this command does not read its arguments,
  // whereas analyse_audio rejects a lone brace.
  for (const char* args : {"{}", R"({"request":{"x":1}})", "not json"}) {
    SCOPED_TRACE(args);
    auto answer = run(json_call("app_status", args));
    ASSERT_TRUE(answer);
    ASSERT_TRUE(std::holds_alternative<JsonReply>(*answer));
    EXPECT_EQ(std::get<JsonReply>(*answer).text, expected);
  }
}

TEST_F(DispatcherTest, StageBackingWithJsonIsTheNoAudioErrorAndWithBytesStagesThem) {
  // A JSON payload gets as far as the command here, so the answer is an AppError and not a
  // Rejection.
  auto json = run(json_call("stage_backing", "{}"));
  ASSERT_TRUE(json && std::holds_alternative<AppError>(*json));
  EXPECT_EQ(std::get<AppError>(*json),
            AppError::make(ErrorCode::InvalidInput, "session",
                           "The backing track request carried no audio."));
  // Four bytes make no complete WAV file, yet an id comes back, so staging does not depend on
  // playable audio.
  auto raw = run(raw_call("stage_backing", {'R', 'I', 'F', 'F'}));
  ASSERT_TRUE(raw && std::holds_alternative<JsonReply>(*raw));
  EXPECT_TRUE(std::get<JsonReply>(*raw).text.starts_with(R"({"backingId":"backing-)"));
}

// A readable request for each command whose record this build reads; {} for the others.
std::string readable_request(std::string_view name) {
  const std::string settings =
      R"({"profile":"natural","preserveFormants":true,"preserveVibrato":false,)"
      R"("correctionAmount":0.8,"correctionSpeedMs":40,"noteOverrides":[]})";
  const std::string empty_chain = R"({"pre":[],"dry":{"gain":1,"slots":[]},"lanes":[],"post":[]})";
  const std::map<std::string_view, std::string> requests = {
      {"import_audio", R"({"sourcePath":"/tmp/lead.wav"})"},
      {"preview_audio", R"({"sourcePath":"/tmp/lead.wav"})"},
      {"original_audio", R"({"assetId":"asset-1"})"},
      {"analyse_audio", R"({"assetId":"asset-1"})"},
      {"folded_pitch", R"({"analysisId":"analysis-2"})"},
      {"corrected_audio", R"({"renderId":"render-4"})"},
      {"tune_audio", R"({"analysisId":"analysis-2","settings":)" + settings + "}"},
      {"resolve_note_timing", R"({"analysisId":"analysis-2","settings":)" + settings + "}"},
      {"note_levels", R"({"analysisId":"analysis-2","settings":)" + settings + "}"},
      {"preview_note", R"({"analysisId":"analysis-2","noteId":"n","settings":)" + settings + "}"},
      {"render_harmony", R"({"rvcInput":false,"analysisId":"analysis-2","steps":2,"settings":)" +
                             settings + "}"},
      {"export_audio", R"({"renderId":"render-4","destinationPath":"/tmp/x.wav","format":"wav"})"},
      {"vst3_plugins", R"({"refresh":true})"},
      {"vst3_chain_audio", R"({"renderId":"render-4","chain":)" + empty_chain + "}"},
      {"vst3_audio", R"({"renderId":"render-4"})"},
      {"vst3_edit", R"({"renderId":"render-4"})"},
      {"vst3_stream_open", R"({"sampleRate":48000,"chain":)" + empty_chain + "}"},
      {"vst3_stream_graph", R"({"id":1,"chain":)" + empty_chain + "}"},
      {"vst3_stream_editor", R"({"id":1,"slot":"a"})"},
      {"vst3_stream_snapshot", R"({"id":1})"},
      {"vst3_stream_close", R"({"id":1})"},
  };
  // A name outside the map gets {"request":{}}, which has the required key but an empty record.
  const auto found = requests.find(name);
  return R"({"request":)" + (found == requests.end() ? std::string("{}") : found->second) + "}";
}

// Every feature of the table is built now: the plugin commands, the last to arrive, answer for
// themselves (here their own refusals), never not_implemented.
TEST_F(DispatcherTest, ThePluginCommandsAnswerForThemselves) {
  for (const auto& info : command_table()) {
    if (!info.name.starts_with("vst3_")) continue;
    SCOPED_TRACE(std::string(info.name));
    // The table says which payload a command takes; sending the other kind could end in a
    // Rejection and hide the command's own answer.
    Call call = info.input == Input::Raw ? raw_call(std::string(info.name), {0})
                                         : json_call(std::string(info.name), readable_request(info.name));
    auto answer = run(std::move(call));
    ASSERT_TRUE(answer);
    ASSERT_FALSE(std::holds_alternative<Rejection>(*answer)) << std::get<Rejection>(*answer).text;
    // Closing succeeds with null even though no stream was opened, while the other plugin commands
    // must answer with an error.
    if (info.name == "vst3_stream_close") {
      EXPECT_EQ(std::get<JsonReply>(*answer).text, "null");
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<AppError>(*answer));
    EXPECT_NE(std::get<AppError>(*answer).code, ErrorCode::NotImplemented);
  }
}

TEST_F(DispatcherTest, ARequestThatIsNotItsRecordIsRejectedWithTheReadersText) {
  // The request key is present but its record has render where renderId is required, so the
  // reader's text names the missing field and the record.
  auto answer = run(json_call("corrected_audio", R"({"request":{"render":"render-1"}})"));
  ASSERT_TRUE(answer && std::holds_alternative<Rejection>(*answer));
  const std::string& text = std::get<Rejection>(*answer).text;
  EXPECT_EQ(text, R"(invalid args `request` for command `corrected_audio`: missing field "renderId" in RenderRequest)");
}

// The steps build on one another: each check reads flags left by the calls before it, so moving a
// call changes what later lines prove.
TEST_F(DispatcherTest, ExitFlagsFollowCloseAndUpdateCommands) {
  EXPECT_FALSE(state.exit_approved->load());
  // Nothing runs: the cancel has no operation to end and leaves nothing behind.
  run(json_call("cancel_job", "{}"));
  EXPECT_FALSE(state.cancelled->load());

  auto close = run(json_call("close_app", "{}"));
  ASSERT_TRUE(close && std::holds_alternative<JsonReply>(*close));
  EXPECT_EQ(std::get<JsonReply>(*close).text, "null");
  EXPECT_TRUE(state.exit_approved->load());
  EXPECT_TRUE(state.cancelled->load());
  EXPECT_EQ(host.exit_codes, std::vector<int>{0});

  run(json_call("cancel_update_exit", "{}"));
  EXPECT_FALSE(state.exit_approved->load());
  // The flag was cleared one call earlier and this command leaves it down; the restart below is
  // what raises it again.
  run(json_call("approve_update_exit", "{}"));
  EXPECT_FALSE(state.exit_approved->load());

  auto restart = run(json_call("restart_after_update", "{}"));
  EXPECT_EQ(host.restarts, 1);
  EXPECT_TRUE(state.exit_approved->load());
  ASSERT_TRUE(restart && std::holds_alternative<Rejection>(*restart));
}

}  // namespace
}  // namespace pelmora::commands
