// A stranger's session whose every name is a path: opened through pelmora-invoke as the app
// opens it, under strace, no file call may name any of them. A FIFO among them would also hold
// an open that read it until the runner's answer time-out.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "json/reader.hpp"
#include "json/record.hpp"
#include "records/session_codec.hpp"
#include "support/invoke_process.hpp"
#include "support/session_fixture.hpp"
#include "support/temp_dir.hpp"

namespace pelmora {
namespace {

using session_fixture::Bytes;
using test_support::InvokeProcess;
using test_support::json_string;
using test_support::request_line;
using test_support::TempDir;

constexpr double SECONDS = 0.5;

// Every name a session carries set to the one planted path. The core checks the ids of vocals
// and harmony files, so those are planted by the refusal test; the ui is the page's, which the
// core keeps without reading: there sit the backing's name, singer and harmony voice names,
// imported harmony file names and plugin chains naming classes, presets and saved states.
Manifest planted_manifest(const std::string& path) {
  Manifest m = session_fixture::manifest(SECONDS);
  m.audio.asset_id = path;
  m.audio.file_name = path;
  m.analysis = session_fixture::analysis(path, path, SECONDS);
  m.analysis->notes[0].id = path;
  m.analysis->warnings = {path};
  m.render = session_fixture::render(path, path, SECONDS);
  m.render->warnings = {path};
  VocalManifest singer{"singer-a", session_fixture::metadata(path, SECONDS), std::nullopt, std::nullopt};
  singer.audio.file_name = path;
  m.vocals = {singer};
  m.harmony_files = {"lead"};
  const std::string p = json_string(path);
  const std::string state = json_string(R"({"classId":)" + p + R"(,"component":)" + p + R"(,"controller":)" + p + "}");
  const std::string slot = R"({"id":"slot-1","plugin":{"classId":)" + p + R"(,"name":)" + p + R"(,"vendor":)" + p +
                           R"(,"category":"eq"},"bypass":false,"mix":1,"outputDb":0,"state":)" + state +
                           R"(,"preset":)" + p + "}";
  const std::string chain = R"({"pre":[)" + slot + R"(],"dry":{"levelDb":0,"mute":false},"lanes":[{"id":"lane-1","name":)" + p +
                            R"(,"slots":[)" + slot + R"(]}],"post":[)" + slot + "]}";
  m.ui = *json::parse(R"({"mix":{"vocalLevel":1,"backingLevel":1,"offset":0,"backingName":)" + p +
                      R"(,"chain":)" + chain + R"(,"masterChain":)" + chain + R"(,"vocalChains":{"singer-a":)" + chain +
                      R"(},"vst3":{"bypass":false,"state":)" + state +
                      R"(},"harmonies":[{"id":"voice-1","name":)" + p + R"(,"steps":0,"source":{"fileId":"lead","fileName":)" + p +
                      R"(}}]},"vocals":[{"id":"singer-a","name":)" + p + "}]}");
  return m;
}

// Sections in file order: manifest, lead recording and render, backing, the harmony files,
// then each singer's recording and (empty) render.
Bytes session_bytes(const Manifest& m) {
  const Bytes manifest = session_fixture::text_bytes(json::write_text(m));
  std::vector<Bytes> sections = {manifest, session_fixture::wav(SECONDS), session_fixture::wav(SECONDS, 8000, 1, 24),
                                 session_fixture::wav(SECONDS)};
  for (std::size_t i = 0; i < m.harmony_files.size(); ++i) sections.push_back(session_fixture::wav(0.3));
  for (std::size_t i = 0; i < m.vocals.size(); ++i) {
    sections.push_back(session_fixture::wav(SECONDS));
    sections.emplace_back();
  }
  return session_fixture::container("QIMSES03", sections.size(), sections);
}

struct Answers {
  std::vector<std::string> lines;
  std::string prepared;    // the prepare's answer bytes: its ticket and the manifest as read
  std::string file_calls;  // strace's log of every file call the runner and its threads made
};

std::string json_of(const std::string& line) {
  auto parsed = json::parse(line);
  return parsed.ok() ? json::write_text(*parsed) : line;
}

// Opens the session as the app does: prepare, its backing, activate (the last two only with a
// ticket), every answer bounded by the runner's answer time-out.
Answers open_traced(const TempDir& dir, const std::string& session) {
  const std::string log = dir.path() + "/file-calls.log";
  const std::string saved = dir.path() + "/prepared.json";
  std::filesystem::remove(saved);  // the runner never replaces a file it saves answer bytes to
  Answers answers;
  {
    InvokeProcess invoke({}, {}, {"strace", "-f", "-qq", "-s", "4096", "-e", "trace=%file", "-o", log});
    answers.lines.push_back(invoke.call(request_line("prepare_session", R"({"path":)" + json_string(session) + "}",
                                                     R"(,"saveBytes":)" + json_string(saved))));
    if (test_support::ok_value(answers.lines.back())) {
      std::ifstream in(saved, std::ios::binary);
      answers.prepared.assign(std::istreambuf_iterator<char>(in), {});
      const auto prepared = json::parse(answers.prepared);
      const std::string ticket =
          R"({"ticket":)" + json_string(prepared.ok() ? test_support::text_at(*prepared, "ticket") : "") + "}";
      answers.lines.push_back(invoke.call(request_line("prepared_backing", ticket)));
      answers.lines.push_back(invoke.call(request_line("activate_session", ticket)));
    }
    EXPECT_EQ(invoke.finish(), 0);
  }
  std::ifstream in(log);
  answers.file_calls.assign(std::istreambuf_iterator<char>(in), {});
  return answers;
}

// The names a stranger would reach for: secrets, a file whose read blocks, a FIFO whose open
// blocks, a climb out of wherever the runner stands, a name beside the session itself.
struct Planted {
  TempDir dir{"pelmora-stranger-paths"};
  std::string fifo = dir.path() + "/waiting-fifo";
  std::string beside = dir.write("beside-the-session.wav", session_fixture::wav(SECONDS));
  std::vector<std::string> paths = {"/etc/shadow", "/proc/self/mem", fifo, "../../../../etc/passwd",
                                    "../../../../../../../../etc/shadow", beside, "beside-the-session.wav",
                                    "file:///etc/shadow"};

  Planted() { EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0); }
};

void expect_no_call_names(const Answers& answers, const std::vector<std::string>& planted, const std::string& session) {
  // The log does hold the runner's calls on the session file, so a missing or empty log fails.
  EXPECT_NE(answers.file_calls.find('"' + session + '"'), std::string::npos) << answers.file_calls;
  for (const std::string& path : planted) {
    EXPECT_EQ(answers.file_calls.find(path), std::string::npos) << "a file call named " << path << ":\n"
                                                                << answers.file_calls;
  }
}

TEST(SessionStrangerPaths, ASessionNamingPathsEverywhereIsOpenedWithoutOneFileCallOnThem) {
  Planted planted;
  for (const std::string& path : planted.paths) {
    SCOPED_TRACE(path);
    const Manifest manifest = planted_manifest(path);
    const std::string session = planted.dir.write("hostile.pmsession", session_bytes(manifest));
    const Answers answers = open_traced(planted.dir, session);
    ASSERT_EQ(answers.lines.size(), 3u) << answers.lines.front();
    // The names came through as stored, so the session the runner read was the planted one.
    auto answered = json::read_text<PrepareSessionResult>(answers.prepared);
    ASSERT_TRUE(answered.ok()) << answers.lines[0] << " " << answers.prepared;
    EXPECT_EQ(answered->manifest.audio.file_name, path);
    EXPECT_EQ(answered->manifest.vocals.at(0).audio.file_name, path);
    EXPECT_EQ(answered->manifest.analysis->notes.at(0).id, path);
    EXPECT_EQ(answered->manifest.ui, manifest.ui);
    EXPECT_EQ(json_of(answers.lines[1]), R"({"ok":{"bytes":)" + std::to_string(session_fixture::wav(SECONDS).size()) + "}}");
    EXPECT_EQ(json_of(answers.lines[2]), R"({"ok":null})");
    expect_no_call_names(answers, planted.paths, session);
  }
}

TEST(SessionStrangerPaths, ASessionWhoseVocalOrHarmonyIdIsAPathIsRefusedWithoutOneFileCallOnIt) {
  struct Row {
    const char* field;
    void (*plant)(Manifest&, const std::string&);
    std::string sentence;
  };
  const Row rows[] = {
      {"a singer's id", [](Manifest& m, const std::string& path) { m.vocals.at(0).id = path; },
       "The additional vocal tracks are invalid."},
      {"a harmony file's id", [](Manifest& m, const std::string& path) { m.harmony_files = {path}; },
       "The imported harmony audio in this session is incomplete or damaged."},
  };
  Planted planted;
  for (const Row& row : rows) {
    for (const std::string& path : planted.paths) {
      SCOPED_TRACE(std::string(row.field) + " " + path);
      Manifest manifest = planted_manifest(path);
      row.plant(manifest, path);
      const std::string session = planted.dir.write("hostile.pmsession", session_bytes(manifest));
      const Answers answers = open_traced(planted.dir, session);
      ASSERT_EQ(answers.lines.size(), 1u);
      auto refused = json::parse(answers.lines[0]);
      ASSERT_TRUE(refused.ok()) << answers.lines[0];
      const json::Value* error = refused->as_object().find("error");
      ASSERT_NE(error, nullptr) << answers.lines[0];
      EXPECT_EQ(test_support::text_at(*error, "message"), row.sentence);
      expect_no_call_names(answers, planted.paths, session);
    }
  }
}

}  // namespace
}  // namespace pelmora
