#pragma once
// The job folder modes: "render-chain" (graph.json, input.wav, key.wav → output.wav),
// "render" and "edit" (the vocal suite's bundle over input.wav, with state.json).

#include <optional>
#include <string>

#include "graph.hpp"
#include "outcome.hpp"

namespace pelmora::quillmere {

// The exit statuses the core reads.
inline constexpr int EXIT_DONE = 0;
inline constexpr int EXIT_FAILED = 1;
inline constexpr int EXIT_CLOSED = 2;

// The bundle of the single-plugin commands, by its name in the plugin folders.
inline constexpr const char* SINGLE_PLUGIN_BUNDLE = "Nectar 4.vst3";

int run_render_chain(const std::string& folder);
int run_render_single(const std::string& folder);

// The one-slot graph of the single-plugin commands, with the folder's state.json if any.
Outcome<HostGraph> single_plugin_graph(const std::string& folder);

}  // namespace pelmora::quillmere
