// A save over an existing session, in a pelmora-invoke child killed at each stage of the write
// and at random times: the target is always the old file byte for byte or the whole new one,
// and it opens; the temporary a kill leaves behind is gone after the next save or export in its
// folder, whatever name that one writes, and so is a killed export's. A killed export's file
// is absent or whole, two cores saving one session at once leave one of their sessions whole,
// and a save or export that runs out of room leaves nothing.

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <stdexcept>
#include <thread>

#include "json/reader.hpp"
#include "sessions/container.hpp"
#include "support/base64.hpp"
#include "support/file_operations_log.hpp"
#include "support/invoke_process.hpp"
#include "support/session_fixture.hpp"
#include "support/temp_dir.hpp"

namespace pelmora {
namespace {

using session_fixture::Bytes;
using test_support::InvokeProcess;
using test_support::json_string;
using test_support::ok_value;
using test_support::request_line;
using test_support::text_at;

// An export through write_export of the bytes of the file body to path, as the page sends one.
std::string export_line(const std::string& body, const std::string& path) {
  return R"({"command":"write_export","bodyFile":)" + json_string(body) + R"(,"headers":{"x-destination":)" +
         json_string(test_support::base64(path)) + R"(,"x-render-id":""}})";
}

Bytes read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The hidden files beside the target: what a write in progress, or a killed one, keeps there.
std::size_t temporaries_in(const std::string& folder) {
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    count += entry.path().filename().string().starts_with(".");
  }
  return count;
}

// A write of the runner's own that a kill ends at whatever point it has reached.
void kill_during(InvokeProcess& runner, const std::string& line, std::chrono::microseconds delay) {
  std::thread writing([&] {
    try {
      runner.call(line);
    } catch (const std::runtime_error&) {
      // the kill came first
    }
  });
  std::this_thread::sleep_for(delay);
  ::kill(runner.pid(), SIGKILL);
  writing.join();
  runner.finish();
}

class SessionCrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::signal(SIGPIPE, SIG_IGN);  // a killed runner's input is a closed pipe, not a reason to end
    old_wav = dir.write("old.wav", session_fixture::wav(1.0));
    new_wav = dir.write("new.wav", session_fixture::wav(2.0, 44100, 2));
    backing = dir.write("backing.bin", Bytes(8 << 20, 0x5A));
    target = dir.path() + "/song.pmsession";
    save(InvokeProcess(), old_wav, target);
    old_bytes = read_all(target);
    const std::string reference = dir.path() + "/reference.pmsession";
    save(InvokeProcess(), new_wav, reference);
    new_bytes = read_all(reference);
    ASSERT_NE(old_bytes, new_bytes);
  }

  // Imports the lead, stages the backing and saves; throws when the runner dies on the way.
  void save(InvokeProcess&& runner, const std::string& wav, const std::string& path) {
    save_in(runner, wav, path);
  }
  void save_in(InvokeProcess& runner, const std::string& wav, const std::string& path) {
    const std::string answer = runner.call(save_line(runner, wav, path));
    ASSERT_EQ(answer, R"({"ok":null})");
  }
  // Imports the lead and stages the backing in the runner; answers the save's line (empty when
  // a step failed).
  std::string save_line(InvokeProcess& runner, const std::string& wav, const std::string& path) {
    const auto imported = ok_value(runner.call(request_line("import_audio", R"({"sourcePath":)" + json_string(wav) + "}")));
    const auto staged = ok_value(runner.call(R"({"command":"stage_backing","bodyFile":)" + json_string(backing) + "}"));
    if (!imported || !staged) return {};
    const std::string request = R"({"path":)" + json_string(path) + R"(,"assetId":)" +
                                json_string(text_at(*imported, "assetId")) + R"(,"ui":{"take":2},"backingId":)" +
                                json_string(text_at(*staged, "backingId")) + "}";
    return request_line("save_session", request);
  }

  void expect_old_or_new(bool must_be_new) {
    const Bytes now = read_all(target);
    if (must_be_new) {
      EXPECT_EQ(now, new_bytes);
    } else {
      EXPECT_TRUE(now == old_bytes || now == new_bytes) << "the target holds " << now.size() << " other bytes";
    }
    EXPECT_TRUE(sessions::read_session_file(target).ok());
  }

  test_support::TempDir dir{"session-crash"};
  std::string old_wav, new_wav, backing, target;
  Bytes old_bytes, new_bytes;
};

TEST_F(SessionCrashTest, AKillAtEachStageLeavesTheOldFileOrTheWholeNewOne) {
  for (const std::string stage : {"temporary", "mid-section", "flushed", "moved"}) {
    SCOPED_TRACE(stage);
    InvokeProcess runner({"PELMORA_KILL_AT_SAVE_STAGE=" + stage});
    EXPECT_THROW(save_in(runner, new_wav, target), std::runtime_error);
    const int status = runner.finish();
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
    const Bytes now = read_all(target);
    if (stage == "moved") {
      EXPECT_EQ(now, new_bytes);
    } else {
      EXPECT_EQ(now, old_bytes);
    }
    EXPECT_TRUE(sessions::read_session_file(target).ok());
    EXPECT_EQ(temporaries_in(dir.path()), stage == "moved" ? 0u : 1u);
    save(InvokeProcess(), old_wav, target);
    EXPECT_EQ(temporaries_in(dir.path()), 0u) << "the next save removes what the killed one left";
    // Put the old file back for the next stage.
    std::ofstream(target, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(old_bytes.data()), static_cast<std::streamsize>(old_bytes.size()));
  }
}

// A write that runs out of room (a file size limit stands in for a full disk), a save over a
// session and an export alike: it fails with the file-system sentence, the old session stays and
// no export appears, nothing is left beside them, and the busy gate is free: the same core's
// next export in the folder, to the name that failed, is written.
TEST_F(SessionCrashTest, AWriteThatRunsOutOfRoomLeavesTheOldFileAndNothingElse) {
  ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead of ending the runner
  const std::string mix = dir.path() + "/mix.wav";
  struct Write {
    const char* what;
    std::function<std::string(InvokeProcess&)> line;
    std::string sentence;
  };
  const Write writes[] = {
      {"a save over a session", [&](InvokeProcess& runner) { return save_line(runner, new_wav, target); },
       "Could not read or save the session. Check the location, permissions and free space."},
      {"an export", [&](InvokeProcess&) { return export_line(backing, mix); },
       "Could not save the file. Check the folder, free space and write permissions; choose a new filename."},
  };
  for (const Write& write : writes) {
    SCOPED_TRACE(write.what);
    rlimit own{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &own), 0);
    rlimit limited = own;
    limited.rlim_cur = 1 << 20;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    InvokeProcess runner;  // inherits the limit
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &own), 0);
    const std::string line = write.line(runner);
    ASSERT_FALSE(line.empty());
    const std::string answer = runner.call(line);
    const auto parsed = json::parse(answer);
    ASSERT_TRUE(parsed.ok()) << answer;
    const json::Value* error = parsed->as_object().find("error");
    ASSERT_NE(error, nullptr) << answer;
    EXPECT_EQ(test_support::text_at(*error, "message"), write.sentence) << answer;
    EXPECT_EQ(read_all(target), old_bytes);
    EXPECT_FALSE(std::filesystem::exists(mix));
    EXPECT_EQ(temporaries_in(dir.path()), 0u);
    // Under the limit: a short recording.
    EXPECT_TRUE(ok_value(runner.call(export_line(old_wav, mix)))) << "the busy gate is free";
    EXPECT_EQ(read_all(mix), read_all(old_wav));
    EXPECT_EQ(temporaries_in(dir.path()), 0u);
    EXPECT_EQ(runner.finish(), 0);
    std::filesystem::remove(mix);
  }
}

TEST_F(SessionCrashTest, AKillAtARandomTimeLeavesTheOldFileOrTheWholeNewOne) {
  std::mt19937 draw(20261216);
  std::uniform_int_distribution<int> delay_us(0, 60'000);
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    InvokeProcess runner;
    const std::string line = save_line(runner, new_wav, target);
    ASSERT_FALSE(line.empty());
    kill_during(runner, line, std::chrono::microseconds(delay_us(draw)));
    expect_old_or_new(false);
  }
  save(InvokeProcess(), new_wav, target);
  expect_old_or_new(true);
  EXPECT_EQ(temporaries_in(dir.path()), 0u) << "the next save removes what the killed ones left";
}

// The order that makes a save crash-safe, which no file shows afterwards: the whole temporary
// beside the target written and flushed, then moved onto it, then the folder flushed so the
// new name survives a power cut; for a new session and for one saved over.
TEST(SessionWriteOrder, TheDataIsFlushedBeforeTheMoveAndTheFolderAfterIt) {
  test_support::TempDir dir("session-order");
  const std::string target = dir.path() + "/song.pmsession";
  const Bytes lead = session_fixture::wav(0.5);
  for (const char* save : {"a new session", "a session saved over"}) {
    SCOPED_TRACE(save);
    test_support::FileOperationsLog log;
    ASSERT_TRUE(sessions::write_session_file(target, session_fixture::manifest(), lead, {}, {}, {}, {}).ok());
    const auto calls = log.calls();
    EXPECT_EQ(test_support::describe(calls), test_support::crash_safe_order(calls, target));
  }
}

// The next write after a crash often goes to another name: a save killed with its temporary
// half written leaves it until the next save or export in the folder, whichever name it writes.
TEST_F(SessionCrashTest, AKilledSavesTemporaryIsRemovedByTheNextWriteOfAnotherNameInItsFolder) {
  struct Next {
    const char* proves;
    std::string line;
  };
  const Next nexts[] = {
      {"an export", export_line(backing, dir.path() + "/mix.wav")},
      {"a save of another session", ""},
  };
  for (const Next& next : nexts) {
    SCOPED_TRACE(next.proves);
    InvokeProcess killed({"PELMORA_KILL_AT_SAVE_STAGE=mid-section"});
    EXPECT_THROW(save_in(killed, new_wav, target), std::runtime_error);
    ASSERT_TRUE(WIFSIGNALED(killed.finish()));
    ASSERT_EQ(temporaries_in(dir.path()), 1u);
    InvokeProcess runner;
    const std::string line = next.line.empty() ? save_line(runner, old_wav, dir.path() + "/other.pmsession") : next.line;
    ASSERT_FALSE(line.empty());
    EXPECT_TRUE(ok_value(runner.call(line)));
    EXPECT_EQ(temporaries_in(dir.path()), 0u);
    EXPECT_EQ(read_all(target), old_bytes);
  }
}

// Exports killed at random moments, WAV and MP3 alike, each followed by an export to another
// name in the same folder: the killed export's file is absent or holds every byte sent, and
// whatever the kill left beside it is gone once the next export is written.
TEST_F(SessionCrashTest, AKilledExportIsAbsentOrWholeAndWhatItLeftGoesWithTheNextExportOfAnotherName) {
  const std::string exports = dir.path() + "/exports";
  std::filesystem::create_directory(exports);
  const Bytes sent = read_all(backing);
  // The kills fall within the time a whole export takes a runner that is already up, measured
  // here, so that they reach every part of it on a fast machine and a loaded one alike.
  InvokeProcess timed;
  ASSERT_TRUE(ok_value(timed.call(R"({"command":"app_status","args":{}})")));
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(ok_value(timed.call(export_line(backing, exports + "/timed.wav"))));
  const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
  std::mt19937 draw(20261217);
  std::uniform_int_distribution<std::int64_t> delay_us(0, whole.count());
  for (int round = 0; round < 32; ++round) {
    SCOPED_TRACE(round);
    const std::string number = std::to_string(round);
    const std::string extension = round % 2 == 0 ? ".wav" : ".mp3";
    const std::string killed_path = exports + "/killed-" + number + extension;
    InvokeProcess killed;
    ASSERT_TRUE(ok_value(killed.call(R"({"command":"app_status","args":{}})")));
    kill_during(killed, export_line(backing, killed_path), std::chrono::microseconds(delay_us(draw)));
    if (std::filesystem::exists(killed_path)) {
      EXPECT_EQ(read_all(killed_path), sent) << "a killed export's file is whole or absent";
    }
    EXPECT_TRUE(ok_value(InvokeProcess().call(export_line(backing, exports + "/next-" + number + extension))));
    EXPECT_EQ(temporaries_in(exports), 0u);
  }
}

// Two cores saving one session at once, one the old take and one the new: the file afterwards
// is one of the two sessions whole and opens, and neither took the other's temporary for a
// stale one nor left its own behind.
TEST_F(SessionCrashTest, TwoCoresSavingOneSessionAtOnceLeaveOneOfTheirSessionsWhole) {
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    InvokeProcess old_saver;
    InvokeProcess new_saver;
    const std::string old_line = save_line(old_saver, old_wav, target);
    const std::string new_line = save_line(new_saver, new_wav, target);
    ASSERT_FALSE(old_line.empty());
    ASSERT_FALSE(new_line.empty());
    // Both lines go out before either answer is read, so the two saves run side by side; which
    // starts first changes from round to round.
    InvokeProcess& early = round % 2 == 0 ? old_saver : new_saver;
    InvokeProcess& late = round % 2 == 0 ? new_saver : old_saver;
    early.send(round % 2 == 0 ? old_line : new_line);
    late.send(round % 2 == 0 ? new_line : old_line);
    EXPECT_EQ(early.answer(), R"({"ok":null})");
    EXPECT_EQ(late.answer(), R"({"ok":null})");
    expect_old_or_new(false);
    EXPECT_EQ(temporaries_in(dir.path()), 0u);
  }
}

}  // namespace
}  // namespace pelmora
