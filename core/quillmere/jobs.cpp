/*
 * Runs the render jobs of a job folder. Each run builds a HostGraph, either from graph.json or as
 * one slot around an installed bundle, and both end in render_to_output, which takes input.wav
 * through the graph into output.wav. Reasons for failure travel up as an Outcome until a run
 * function reports them through fail and returns an exit status. The output is created only once
 * the graph is read and the input is open, so an earlier failure leaves an existing output.wav as
 * it was.
 */
#include "jobs.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

#include <glib.h>

#include "activity.hpp"
#include "chain.hpp"
#include "files.hpp"
#include "plugin_state.hpp"
#include "wav.hpp"

namespace pelmora::quillmere {
namespace {

// Any stat error counts as absence, so a dangling link is treated like an optional file that is
// not there.
bool exists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

// Bundles are folders: a plain file with the bundle's name is passed over and the search goes on.
bool is_folder(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

int fail(const std::string& reason) {
  report(reason);
  return EXIT_FAILED;
}

// The plugin folders of this system, the user's first, in the order the core looks the
// single-plugin bundle up, so both find the same one.
std::vector<std::string> plugin_folders() {
  std::vector<std::string> folders;
  // With HOME unset or empty the user's folder is left out, where joining would give "/.vst3" at
  // the root.
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    folders.push_back(std::string(home) + "/.vst3");
  }
  folders.push_back("/usr/lib/vst3");
  folders.push_back("/usr/local/lib/vst3");
  return folders;
}

// key is borrowed for the length of the render and may be null, which means no sidechain.
int render_to_output(const std::string& folder, const HostGraph& graph, const WavSource* key) {
  auto input = WavSource::open(folder + "/input.wav");
  if (!input.ok()) return fail(input.reason());
  const std::string path = folder + "/output.wav";
  auto output = WavSink::create(path, input.value()->sample_rate(), input.value()->frames());
  if (!output.ok()) return fail(output.reason());
  auto rendered = render_graph(graph, *input.value(), key, *output.value());
  // The sink is finished even after a failed render, before the file is removed; the render's
  // reason is then reported ahead of the sink's.
  auto written = output.value()->finish();
  // A failed render leaves no partial output behind.
  if (!rendered.ok() || !written.ok()) std::remove(path.c_str());
  if (!rendered.ok()) return fail(rendered.reason());
  if (!written.ok()) return fail(written.reason());
  return EXIT_DONE;
}

}  // namespace

int run_render_chain(const std::string& folder) {
  auto text = read_text_file(folder + "/graph.json");
  if (!text.ok()) return fail(text.reason());
  auto graph = read_host_graph(text.value());
  if (!graph.ok()) return fail(graph.reason());
  // A missing key.wav leaves this null and the render goes on, but one that is present and
  // unreadable fails the job.
  std::unique_ptr<WavSource> key;
  if (exists(folder + "/key.wav")) {
    auto opened = WavSource::open(folder + "/key.wav");
    if (!opened.ok()) return fail("The sidechain audio could not be read");
    key = std::move(opened.value());
  }
  return render_to_output(folder, graph.value(), key.get());
}

Outcome<HostGraph> single_plugin_graph(const std::string& folder) {
  std::string bundle;
  for (const std::string& place : plugin_folders()) {
    if (is_folder(place + "/" + SINGLE_PLUGIN_BUNDLE)) {
      bundle = place + "/" + SINGLE_PLUGIN_BUNDLE;
      break;
    }
  }
  if (bundle.empty()) return Failure{std::string("The plugin bundle ") + SINGLE_PLUGIN_BUNDLE + " is not installed"};

  GraphSlot slot;
  slot.id = "single";
  slot.path = bundle;
  if (exists(folder + "/state.json")) {
    auto text = read_text_file(folder + "/state.json");
    if (!text.ok()) return text.failure();
    auto state = read_plugin_state(text.value());
    if (!state.ok()) return state.failure();
    // The parsed state only supplies the class id and proves the text readable; the slot carries
    // the JSON text itself.
    slot.class_id = state.value().class_id;
    slot.state = std::move(text.value());
  }
  auto module = Module::load(bundle);
  if (!module.ok()) return Failure{"The plugin could not be loaded: " + module.reason()};
  for (const ClassInfo& info : module.value()->classes()) {
    // Without a saved class the first audio class wins: a factory listing a controller, then an
    // effect, gives the effect. With one, the ids are compared ignoring ASCII case, so "ab"
    // matches "AB", and the category is not looked at.
    const bool wanted = slot.class_id.empty() ? info.category == AUDIO_MODULE_CLASS
                                              : g_ascii_strcasecmp(class_id_text(info.id).c_str(), slot.class_id.c_str()) == 0;
    if (wanted) {
      slot.class_id = class_id_text(info.id);
      slot.name = info.name;
      HostGraph graph;
      graph.pre.push_back(std::move(slot));
      return graph;
    }
  }
  return Failure{"The plugin bundle holds no class for these settings"};
}

int run_render_single(const std::string& folder) {
  auto graph = single_plugin_graph(folder);
  if (!graph.ok()) return fail(graph.reason());
  return render_to_output(folder, graph.value(), nullptr);
}

}  // namespace pelmora::quillmere
