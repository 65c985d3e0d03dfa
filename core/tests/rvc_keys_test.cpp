// The model folder's identities, "rvc.json" and the two commands around it, and the pruning of
// the conversion cache's job folders.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "rvc/keys.hpp"
#include "rvc/script.hpp"
#include "rvc/settings.hpp"
#include "support/temp_dir.hpp"

namespace pelmora::rvc {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;

// What a refused model folder tells the user, word for word.
constexpr std::string_view FILES_FAILED = "The local RVC files could not be read or written.";
constexpr std::string_view NOT_ABSOLUTE = "Choose an absolute local RVC folder.";
constexpr std::string_view MISSING_FILES =
    "This folder is missing the tested RVC runtime, voice checkpoint, index or feature models. "
    "See docs/RVC_INTEGRATION.md.";
constexpr std::string_view EMPTY_MODEL_FILE = "An RVC model file is empty or invalid.";
constexpr std::string_view NOT_CONNECTED = "Connect the existing local RVC folder in Harmonies first.";

// Parent folders are created as needed and an existing file is replaced, so the tests also use
// this to change a file they wrote before.
void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A folder with the twelve files and one installed package.
fs::path model_folder(const fs::path& root) {
  // Every file holds its own name as text, because an empty model file would be refused.
  for (const auto name : MODEL_FILES) write(root / name, std::string(name));
  write(root / ".venv/lib/python3.11/site-packages/numpy-1.0.dist-info/METADATA", "Name: numpy\n");
  return root;
}

// These two helpers are for folders that must be accepted. Tests of a refusal call the functions
// directly and look at error().
std::string model_key(const fs::path& folder) { return rvc_model_key(folder).value(); }
// The script text is fixed here, so a difference between two of these keys comes from the folder
// and its packages.
std::string runtime_key(const fs::path& folder) { return rvc_runtime_key(folder, "script").value(); }

// Stands in for the check that a folder was picked in the dialog, and accepts whatever it is
// given.
const auto ANY = [](const fs::path&) { return true; };

TEST(RvcKeys, TheScriptIsTheResourceByteForByte) {
  std::ifstream in(PELMORA_REPO_ROOT "/core/resources/rvc_worker.py", std::ios::binary);
  // Both sides are compared as raw bytes, so even a changed line ending or a missing last newline
  // fails.
  EXPECT_EQ(worker_script(), std::string(std::istreambuf_iterator<char>(in), {}));
}

TEST(RvcKeys, ModelKeyFollowsTheTwelveFilesOnly) {
  const TempDir temp("rvc-keys");
  const fs::path folder = model_folder(fs::path(temp.path()) / "model");
  const std::string key = model_key(folder);
  // The prefix "rvc1-" takes 5 characters and leaves 16 for the digest part.
  EXPECT_EQ(key.size(), 21u);
  EXPECT_TRUE(key.starts_with("rvc1-"));
  EXPECT_EQ(model_key(folder), key);
  // A file outside the fixed list must not move the key, or stray notes in the folder would make
  // the model look like another one.
  write(folder / "notes.txt", "unrelated");
  EXPECT_EQ(model_key(folder), key);
  const fs::path checkpoint = folder / "checkpoints/best.pth";
  // The content stays the same and just the write time moves, so the key is shown to follow file
  // times. Five seconds is a step that file systems with coarse timestamps can still record.
  fs::last_write_time(checkpoint, fs::last_write_time(checkpoint) + std::chrono::seconds(5));
  const std::string touched = model_key(folder);
  EXPECT_NE(touched, key);
  // The new text has 12 bytes where the file held its own 19-character name, so the size changes
  // along with the write time. The result is compared with the touched key, the latest one before
  // this edit.
  write(folder / "trained-voice.index", "longer index");
  EXPECT_NE(model_key(folder), touched);
}

TEST(RvcKeys, ModelKeyRefusals) {
  const TempDir temp("rvc-keys");
  const fs::path folder = model_folder(fs::path(temp.path()) / "model");
  // This path does not exist either, so the message also shows that the absolute check comes
  // before the search for files.
  EXPECT_EQ(rvc_model_key("relative/model").error().message, NOT_ABSOLUTE);
  fs::remove(folder / "rvc/assets/rmvpe.pt");
  EXPECT_EQ(rvc_model_key(folder).error().message, MISSING_FILES);
  // A directory of the right name passes as present but is no usable file, so the answer changes
  // from missing files to an invalid one.
  fs::create_directory(folder / "rvc/assets/rmvpe.pt");
  EXPECT_EQ(rvc_model_key(folder).error().message, EMPTY_MODEL_FILE);
  // The still empty directory has to go first, since a file cannot be written over it.
  fs::remove(folder / "rvc/assets/rmvpe.pt");
  write(folder / "rvc/assets/rmvpe.pt", "");
  EXPECT_EQ(rvc_model_key(folder).error().message, EMPTY_MODEL_FILE);
  EXPECT_EQ(rvc_model_key(folder).error().operation, "rvc_harmony");
}

TEST(RvcKeys, RuntimeKeyFollowsScriptAndPackages) {
  const TempDir temp("rvc-keys");
  const fs::path folder = model_folder(fs::path(temp.path()) / "model");
  const std::string key = runtime_key(folder);
  EXPECT_EQ(key.size(), 16u);
  // The packages are untouched, so the script text alone must move the key.
  EXPECT_NE(rvc_runtime_key(folder, "script2").value(), key);
  const fs::path packages = folder / ".venv/lib/python3.11/site-packages";
  write(packages / "scipy-2.0.dist-info/METADATA", "Name: scipy\n");
  const std::string installed = runtime_key(folder);
  EXPECT_NE(installed, key);
  // The package folder keeps its name and its METADATA changes, so a key built from the folder
  // names alone would fail here. An upgrade in place has to count as another runtime.
  write(packages / "scipy-2.0.dist-info/METADATA", "Name: scipy\nVersion: 2.1\n");
  EXPECT_NE(runtime_key(folder), installed);
  // A package folder without METADATA is an Io error. Skipping it would give a key that does not
  // describe the installed packages.
  fs::create_directories(packages / "torch-1.dist-info");
  EXPECT_EQ(rvc_runtime_key(folder, "script").error().code, ErrorCode::Io);
}

TEST(RvcKeys, SystemPackagesCountWhenTheEnvironmentIncludesThem) {
  const TempDir temp("rvc-keys");
  const fs::path folder = model_folder(fs::path(temp.path()) / "model");
  const fs::path system = fs::path(temp.path()) / "usr";
  write(system / "lib/python3/dist-packages/numpy-1.egg-info/PKG-INFO", "Version: 1\n");
  // The "home" entry names the bin folder of the base Python. The system packages lie beside it,
  // so "usr/bin" leads to "usr/lib/python3/dist-packages".
  write(folder / ".venv/pyvenv.cfg", "home = " + (system / "bin").native() + "\ninclude-system-site-packages = false\nversion = 3.11.2\n");
  const std::string isolated = runtime_key(folder);
  write(folder / ".venv/pyvenv.cfg", "home = " + (system / "bin").native() + "\ninclude-system-site-packages = true\nversion = 3.11.2\n");
  const std::string with_system = runtime_key(folder);
  EXPECT_NE(with_system, isolated);
  // The step before could also pass if the key merely followed the text of "pyvenv.cfg". Here that
  // file stays as it is and a system package changes, which proves that the package is read. The
  // new text has the same length, so a size alone would not show the change.
  write(system / "lib/python3/dist-packages/numpy-1.egg-info/PKG-INFO", "Version: 2\n");
  EXPECT_NE(runtime_key(folder), with_system);
}

TEST(RvcSettings, StatusAndConfigure) {
  const TempDir temp("rvc-settings");
  const fs::path data = fs::path(temp.path()) / "data";
  const fs::path folder = model_folder(fs::path(temp.path()) / "model");
  // No connection yet is a normal answer, a success without a value, and not an error.
  EXPECT_FALSE(rvc_status(data).value().has_value());
  const auto configured = configure_rvc(data, {folder.native()}, ANY);
  ASSERT_TRUE(configured.ok());
  EXPECT_EQ(configured->model_name, "Local trained voice");
  std::ifstream saved(data / "rvc.json");
  // The saved file is compared as exact text, so an added field, a space or a final newline fails
  // the test.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(saved), {}), R"({"root":")" + folder.native() + R"("})");
  EXPECT_EQ(rvc_status(data).value()->model_key, configured->model_key);
  // Status looks at the folder again instead of trusting the saved root. A file removed after
  // connecting therefore gives an error, which differs from the empty answer for no connection.
  fs::remove(folder / "training-config.json");
  EXPECT_EQ(rvc_status(data).error().message, MISSING_FILES);
}

TEST(RvcSettings, LinkAndRelativePathGiveTheSameRoot) {
  const TempDir temp("rvc-settings");
  const fs::path data = fs::path(temp.path()) / "data";
  const fs::path folder = model_folder(fs::path(temp.path()) / "model");
  fs::create_directory_symlink(folder, fs::path(temp.path()) / "link");
  const auto direct = configure_rvc(data, {folder.native()}, ANY).value();
  const auto linked = configure_rvc(data, {(fs::path(temp.path()) / "link").native()}, ANY).value();
  const fs::path previous = fs::current_path();
  // The working directory belongs to the whole process, so it is put back right after the one call
  // that needs it, before the checks that may fail.
  fs::current_path(temp.path());
  // rvc_model_key refuses a relative path, so configure_rvc must have turned this one into an
  // absolute path before it asks for the key.
  const auto relative = configure_rvc(data, {"./model/../model"}, ANY).value();
  fs::current_path(previous);
  EXPECT_EQ(linked.model_key, direct.model_key);
  EXPECT_EQ(relative.model_key, direct.model_key);
  // The last call gave a relative path, yet the saved root is the plain folder, without "./" or
  // "..".
  EXPECT_EQ(load_rvc_settings(data).value().root, folder);
  // Renaming the folder leaves the files inside and their write times alone, so the new key can
  // only come from the changed path. The same model in another place is another identity.
  fs::rename(folder, fs::path(temp.path()) / "moved");
  EXPECT_NE(configure_rvc(data, {(fs::path(temp.path()) / "moved").native()}, ANY).value().model_key, direct.model_key);
}

TEST(RvcSettings, ConfigureRefusals) {
  const TempDir temp("rvc-settings");
  const fs::path data = fs::path(temp.path()) / "data";
  const fs::path folder = model_folder(fs::path(temp.path()) / "model");
  // A folder the user did not pick in this run's dialog is refused, whatever it holds.
  const auto unpicked = configure_rvc(data, {folder.native()}, [](const fs::path&) { return false; });
  EXPECT_EQ(unpicked.error().code, ErrorCode::InvalidInput);
  EXPECT_EQ(unpicked.error().message, "Choose the local RVC folder in the folder dialog.");
  // A folder that does not exist fails as a read error. The missing-files message is kept for a
  // folder that is there but incomplete, as in the next check.
  EXPECT_EQ(configure_rvc(data, {(folder / "missing").native()}, ANY).error().message, FILES_FAILED);
  fs::remove(folder / "trained-voice.index");
  EXPECT_EQ(configure_rvc(data, {folder.native()}, ANY).error().message, MISSING_FILES);
  // A refused configure must leave no settings file, or the next status would report a folder that
  // was never accepted.
  EXPECT_FALSE(fs::exists(data / "rvc.json"));
  // Valid JSON without the "root" field is an Io error, while an absent file below is answered
  // with the request to connect a folder.
  write(data / "rvc.json", "{\"path\":1}");
  EXPECT_EQ(load_rvc_settings(data).error().code, ErrorCode::Io);
  fs::remove(data / "rvc.json");
  EXPECT_EQ(load_rvc_settings(data).error().message, NOT_CONNECTED);
  // The root is also accepted as the first entry of an array. Loading does not look for the
  // folder, so a path that need not exist comes back unchanged.
  write(data / "rvc.json", "[\"/x\"]");
  EXPECT_EQ(load_rvc_settings(data).value().root, "/x");
}

TEST(RvcPrune, KeepsTheCurrentAndTheFifteenNewest) {
  const TempDir temp("rvc-prune");
  const fs::path cache = temp.path();
  const auto now = fs::file_time_type::clock::now();
  std::vector<fs::path> jobs;
  for (int i = 0; i < 17; ++i) {
    // Job folders are named with 16 hexadecimal digits, and the 17th character is the terminator.
    char name[17];
    std::snprintf(name, sizeof name, "%016x", i);
    jobs.push_back(cache / name);
    fs::create_directory(jobs.back());
    // Job 0 is 100 minutes old and job 16 is 84 minutes old, so a lower index means an older
    // folder. The times are set explicitly because folders made in a quick loop could share a
    // timestamp.
    fs::last_write_time(jobs.back(), now - std::chrono::minutes(100 - i));
  }
  const fs::path current = cache / "ffffffffffffffff";
  fs::create_directory(current);
  // At 50 hours this is far older than the 17 jobs, so it survives only because it is passed as
  // the current one.
  fs::last_write_time(current, now - std::chrono::hours(50));
  // Near misses of a job name: 15 digits, 17 digits, 16 characters with a "g", and a plain word.
  // Their age would make them the first to go if the name check let them through.
  for (const char* name : {"0123456789abcde", "0123456789abcdef0", "0123456789abcdeg", "regions"}) {
    fs::create_directory(cache / name);
    fs::last_write_time(cache / name, now - std::chrono::hours(50));
  }
  // A worker or job folder, however old: a worker that has served for days still uses its own.
  fs::create_directory(cache / ".tmpAbC123");
  fs::last_write_time(cache / ".tmpAbC123", now - std::chrono::hours(25));
  fs::create_directory(cache / ".tmpXyZ789");
  prune_rvc_jobs(cache, current);
  // The current folder does not use up one of the fifteen places. From 17 other jobs the two
  // oldest go, 0 and 1, and jobs 2 to 16 stay.
  EXPECT_FALSE(fs::exists(jobs[0]));
  EXPECT_FALSE(fs::exists(jobs[1]));
  for (int i = 2; i < 17; ++i) EXPECT_TRUE(fs::exists(jobs[i])) << i;
  EXPECT_TRUE(fs::exists(current));
  for (const char* name :
       {"0123456789abcde", "0123456789abcdef0", "0123456789abcdeg", "regions", ".tmpXyZ789", ".tmpAbC123"}) {
    EXPECT_TRUE(fs::exists(cache / name)) << name;
  }
}

}  // namespace
}  // namespace pelmora::rvc
