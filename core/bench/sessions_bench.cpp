// Session save and open against their plain equivalents: a save beside a plain write and
// fsync of the same bytes, prepare and activate beside importing the same WAVs, activation
// and a 128 MiB staging on their own. Lead plus singers, each with a render; file size,
// manifest size and peak memory are reported as counters, and what a manifest read holds
// beside its text.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "json/record.hpp"
#include "file_read.hpp"
#include "processing/import.hpp"
#include "records/ids.hpp"
#include "records/session_codec.hpp"
#include "sessions/open.hpp"
#include "sessions/save.hpp"
#include "sessions/stores.hpp"
#include "support/session_fixture.hpp"
#include "support/temp_dir.hpp"

namespace pelmora {
namespace {

using session_fixture::Bytes;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t RATE = 44100;

double since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The process's processor time, user and system: what a side costs apart from waiting on
// the disk and the machine's other work.
double cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double peak_mb() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// A vocal as an import, a 20 ms analysis and a render leave it; the render holds a pitch
// frame for each of the analysis's, as a correction's does.
void load(const AudioState& vocal, const Bytes& wav, const Bytes& rendered, double seconds) {
  const CancelFlag never{false};
  auto asset = import::decode(wav, "take.wav", never);
  const std::string asset_id = asset->metadata.asset_id;
  const std::string analysis_id = next_id("analysis");
  auto analysis = session_fixture::analysis(analysis_id, asset_id, seconds, static_cast<std::size_t>(seconds * 2),
                                            static_cast<std::size_t>(seconds * 50));
  CorrectedAudio render = session_fixture::render(next_id("render"), asset_id, seconds);
  render.pitch_frames = analysis.frames;
  **vocal.asset_slot->lock("b") = std::make_shared<const AudioAsset>(std::move(asset).value());
  **vocal.analysis_slot->lock("b") = std::make_shared<const PitchAnalysis>(std::move(analysis));
  **vocal.render_slot->lock("b") = std::make_shared<const AudioRender>(AudioRender{std::move(render), rendered, nullptr});
}

struct Loaded {
  AudioState state = AudioState::fresh();
  SaveRequest request;
  sessions::LeadHandles lead;
};

Loaded loaded(double seconds, int singers, const std::string& path) {
  const Bytes wav = session_fixture::wav(seconds, RATE);
  const Bytes rendered = session_fixture::wav(seconds, RATE, 1, 24);
  Loaded out;
  load(out.state, wav, rendered, seconds);
  out.lead = {**out.state.asset_slot->lock("b"), **out.state.analysis_slot->lock("b"), **out.state.render_slot->lock("b")};
  out.request.path = path;
  out.request.ui = json::Value();
  for (int i = 0; i < singers; ++i) {
    AudioState track = new_track_state(out.state, nullptr, nullptr, nullptr);
    load(track, wav, rendered, seconds);
    const std::string id = "singer-" + std::to_string(i);
    out.request.vocals.push_back(SaveVocalRequest{id, (**track.asset_slot->lock("b"))->metadata.asset_id,
                                                  (**track.analysis_slot->lock("b"))->analysis_id,
                                                  (**track.render_slot->lock("b"))->result.render_id});
    (**out.state.vocal_tracks_map->lock("b")).emplace(id, std::move(track));
  }
  return out;
}

// A new file, as a save into a fresh temporary makes one.
void plain_write(const std::string& path, const Bytes& bytes) {
  std::filesystem::remove(path);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
  ::fsync(fd);
  ::close(fd);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Activation hands what it replaces to a thread of its own; the next round waits until it is
// gone, so no round is timed beside the freeing of another's audio.
void await_freed(const std::vector<std::weak_ptr<const AudioAsset>>& replaced) {
  const auto limit = Clock::now() + std::chrono::minutes(2);
  for (const auto& asset : replaced) {
    while (!asset.expired()) {
      if (Clock::now() > limit) std::abort();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
}

std::vector<std::weak_ptr<const AudioAsset>> loaded_assets(const AudioState& state) {
  std::vector<std::weak_ptr<const AudioAsset>> assets{**state.asset_slot->lock("b")};
  for (const auto& [id, track] : **state.vocal_tracks_map->lock("b")) assets.emplace_back(**track.asset_slot->lock("b"));
  return assets;
}

constexpr int ROUNDS = 3;

// Each side runs ROUNDS times, taking turns with its yardstick, so a change in the machine's
// load falls on both; the ratios are of the medians. Every open and every import happens with
// a session loaded, as a user's would: the previous open's (the first round's, the one saved).
void BM_SessionSave(benchmark::State& bench) {
  const double seconds = static_cast<double>(bench.range(0)) * 60.0;
  const int singers = static_cast<int>(bench.range(1));
  test_support::TempDir dir("session-bench");
  const std::string path = dir.path() + "/song.pmsession";
  Loaded work = loaded(seconds, singers, path);
  for (auto _ : bench) {
    std::vector<double> saves, plains, save_cpus, plain_cpus;
    Bytes file;
    for (int round = 0; round < ROUNDS; ++round) {
      std::filesystem::remove(path);
      const auto start = Clock::now();
      const double cpu_start = cpu_seconds();
      if (!sessions::save_session_job(work.request, work.lead, work.state).ok()) bench.SkipWithError("save failed");
      save_cpus.push_back(cpu_seconds() - cpu_start);
      saves.push_back(since(start));
      if (file.empty()) {
        std::ifstream in(path, std::ios::binary);
        file.assign(std::istreambuf_iterator<char>(in), {});
      }
      const auto plain_start = Clock::now();
      const double plain_cpu_start = cpu_seconds();
      plain_write(dir.path() + "/plain.bin", file);
      plain_cpus.push_back(cpu_seconds() - plain_cpu_start);
      plains.push_back(since(plain_start));
    }
    bench.counters["save_s"] = median(saves);
    bench.counters["plain_write_s"] = median(plains);
    bench.counters["save_cpu_s"] = median(save_cpus);
    bench.counters["plain_write_cpu_s"] = median(plain_cpus);
    bench.counters["save_over_plain_write"] = median(saves) / median(plains);
    bench.counters["file_mb"] = static_cast<double>(file.size()) / 1e6;

    // Open: prepare and activate against importing the same WAVs (every recording and render
    // the file holds) from files of their own, kept as the state keeps what it opened.
    std::vector<std::string> wavs;
    {
      auto read = sessions::read_session_file(path);
      if (!read.ok()) bench.SkipWithError("read failed");
      bench.counters["manifest_mb"] = static_cast<double>(read->sections[0].size()) / 1e6;
      for (std::size_t i = 1; i < read->sections.size(); ++i) {
        if (i == 3 || read->sections[i].empty()) continue;  // the backing is not a vocal's
        wavs.push_back(dir.path() + "/wav-" + std::to_string(i) + ".wav");
        plain_write(wavs.back(), read->sections[i]);
      }
    }
    file = Bytes();
    std::vector<double> opens, imports, activations;
    const CancelFlag never{false};
    for (int round = 0; round < ROUNDS; ++round) {
      {
        std::vector<AppResult<AudioAsset>> imported;
        imported.reserve(wavs.size());
        const auto import_start = Clock::now();
        for (const auto& wav : wavs) imported.push_back(import::run(ImportRequest{wav}, never));
        imports.push_back(since(import_start));
      }
      const auto replaced = loaded_assets(work.state);
      const auto open_start = Clock::now();
      auto prepared = sessions::prepare_session_job(path, work.state);
      const double prepare = since(open_start);
      auto answer = json::read_text<PrepareSessionResult>(std::string(prepared->begin(), prepared->end()));
      const auto activate_start = Clock::now();
      if (!sessions::activate_session(work.state, answer->ticket).ok()) bench.SkipWithError("activate failed");
      const double activate = since(activate_start);
      opens.push_back(prepare + activate);
      activations.push_back(activate);
      work.lead = sessions::LeadHandles();
      await_freed(replaced);
    }
    bench.counters["activate_ms"] = median(activations) * 1e3;
    bench.counters["open_s"] = median(opens);
    bench.counters["import_s"] = median(imports);
    bench.counters["open_over_import"] = median(opens) / median(imports);
    bench.counters["peak_mb"] = peak_mb();
  }
}
BENCHMARK(BM_SessionSave)->Args({3, 15})->Args({10, 3})->Iterations(1)->Unit(benchmark::kMillisecond);

std::size_t status_kb(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stoul(line.substr(field.size() + 1));
  }
  return 0;
}

// A manifest of the lead and fifteen ten-minute singers, each with its analysis and a render
// of as many pitch frames: the most the text plus everything reading it holds at once, from
// the resident set's high-water mark (reset before the read).
void BM_ManifestRead(benchmark::State& bench) {
  constexpr double SECONDS = 600.0;
  Manifest manifest;
  manifest.version = sessions::SESSION_VERSION;
  manifest.audio = session_fixture::metadata("asset-1", SECONDS, RATE);
  manifest.analysis = session_fixture::analysis("analysis-1", "asset-1", SECONDS, 1'200, 30'000);
  manifest.render = session_fixture::render("render-1", "asset-1", SECONDS);
  manifest.render->pitch_frames = manifest.analysis->frames;
  for (int i = 0; i < 15; ++i) {
    manifest.vocals.push_back(VocalManifest{"singer-" + std::to_string(i), manifest.audio,
                                            manifest.analysis, manifest.render});
  }
  std::string text = json::write_text(manifest);
  manifest = Manifest();
  for (auto _ : bench) {
    ::malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    const std::size_t before_kb = status_kb("VmRSS");
    auto read = json::read_text<Manifest>(text);
    if (!read.ok()) bench.SkipWithError("read failed");
    const double held = static_cast<double>(status_kb("VmHWM") - before_kb) * 1024.0 + static_cast<double>(text.size());
    bench.counters["manifest_mb"] = static_cast<double>(text.size()) / 1e6;
    bench.counters["peak_over_text"] = held / static_cast<double>(text.size());
  }
}
BENCHMARK(BM_ManifestRead)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_StageBacking128MiB(benchmark::State& bench) {
  const AudioState state = AudioState::fresh();
  for (auto _ : bench) {
    bench.PauseTiming();
    Bytes body(sessions::MAX_STAGED_BACKING_BYTES, 0x33);
    bench.ResumeTiming();
    if (!sessions::stage_backing(state, std::move(body)).ok()) bench.SkipWithError("staging failed");
  }
}
BENCHMARK(BM_StageBacking128MiB)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pelmora
