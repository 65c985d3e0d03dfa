/*
 * Renders an input through a graph of plugin slots, block by block: the pre series, then parallel
 * branches (the dry path and one per lane) that are summed, then the post series. All slots are
 * loaded and started before any audio runs, because their latencies decide how far the key, the
 * level curves and the shorter branches must be shifted. Stream time counts frames from the first
 * block, and audio falls further behind it with each slot passed; that total delay is removed on
 * output. The first failure ends the render and is returned with its reason.
 */
#include "chain.hpp"

#include <algorithm>
#include <cmath>

#include <glib.h>

#include "activity.hpp"

namespace pelmora::quillmere {

// Slots with the same bundle path share one module. A failed load is not stored, so a later call
// for that path tries again.
Outcome<std::shared_ptr<Module>> ModuleCache::get(const std::string& bundle_path) {
  if (auto found = modules_.find(bundle_path); found != modules_.end()) return found->second;
  auto loaded = Module::load(bundle_path);
  if (!loaded.ok()) return loaded.failure();
  modules_.emplace(bundle_path, loaded.value());
  return loaded.value();
}

std::optional<ClassInfo> find_class(const Module& module, std::string_view class_id) {
  for (const ClassInfo& info : module.classes()) {
    const std::string text = class_id_text(info.id);
    // Sizes are compared first, which keeps the comparison inside class_id, a view that need not
    // end in a zero. Letter case is ignored.
    if (text.size() == class_id.size() && g_ascii_strncasecmp(text.c_str(), class_id.data(), text.size()) == 0) {
      return info;
    }
  }
  return std::nullopt;
}

// Takes a slot from bundle path to running plugin. Stored settings are applied before start, and
// the activity line is renewed ahead of each stage so that a crash names both the slot and what it
// was doing.
Outcome<std::unique_ptr<Plugin>> load_slot_plugin(const GraphSlot& slot, HostApplication& host,
                                                  ModuleCache& modules, double sample_rate) {
  set_activity(slot.name + " stopped the plugin host while loading");
  auto module = modules.get(slot.path);
  if (!module.ok()) return Failure{slot.name + " could not be loaded: " + module.reason()};
  auto info = find_class(*module.value(), slot.class_id);
  if (!info) return Failure{slot.name + " is no longer in its bundle"};
  auto plugin = Plugin::create(module.value(), *info, host);
  if (!plugin.ok()) return plugin.failure();
  if (slot.state) {
    set_activity(slot.name + " stopped the plugin host while reading its settings");
    auto state = read_plugin_state(*slot.state);
    if (!state.ok()) return Failure{slot.name + ": " + state.reason()};
    // Settings carry the class they were saved from, and are refused before they reach a plugin of
    // another class.
    if (g_ascii_strcasecmp(state.value().class_id.c_str(), slot.class_id.c_str()) != 0) {
      return Failure{"The settings of " + slot.name + " belong to another plugin"};
    }
    auto applied = plugin.value()->apply_state(state.value());
    if (!applied.ok()) return applied.failure();
  }
  set_activity(slot.name + " stopped the plugin host while starting");
  auto started = plugin.value()->start(sample_rate, BLOCK_FRAMES, slot.sidechain);
  if (!started.ok()) return started.failure();
  clear_activity();
  return std::move(plugin.value());
}

namespace {

// A stereo delay of a fixed number of frames, applied in place.
class DelayLine {
 public:
  explicit DelayLine(std::size_t frames = 0) : left_(frames), right_(frames) {}
  void run(float* left, float* right, int frames) {
    if (left_.empty()) return;
    // Each cell holds the sample stored one full round earlier, so a swap gives out the old one
    // and keeps the new. With 2 frames of delay, a b c d comes out as 0 0 a b, and the position
    // carries over between blocks.
    for (int i = 0; i < frames; ++i) {
      std::swap(left[i], left_[at_]);
      std::swap(right[i], right_[at_]);
      if (++at_ == left_.size()) at_ = 0;
    }
  }

 private:
  std::vector<float> left_;
  std::vector<float> right_;
  std::size_t at_ = 0;
};

// A level that each section point sets from its time on; before the first point the base
// level holds. Points are taken in time order, in their given order where times are equal.
class LevelCurve {
 public:
  LevelCurve(double base, std::vector<std::pair<double, double>> points) : base_(base), points_(std::move(points)) {
    std::stable_sort(points_.begin(), points_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  }
  // Levels for frames whose first is at `first_frame` of the input's timeline.
  void fill(std::int64_t first_frame, double sample_rate, float* out, int frames) const {
    for (int i = 0; i < frames; ++i) {
      const double time = static_cast<double>(first_frame + i) / sample_rate;
      // Finds the first point later than this time; the one before it is in force. With base 1.0
      // and points (2 s, 0.5) and (4 s, 0.0), 1.9 s gives 1.0, 2 s gives 0.5 and 5 s gives 0.0. Of
      // points at equal times, the last given wins.
      auto after = std::upper_bound(points_.begin(), points_.end(), time,
                                    [](double t, const auto& point) { return t < point.first; });
      out[i] = static_cast<float>(after == points_.begin() ? base_ : std::prev(after)->second);
    }
  }
  bool constant() const { return points_.empty(); }
  double base() const { return base_; }

 private:
  double base_;
  std::vector<std::pair<double, double>> points_;
};

struct Block {
  std::vector<float> left = std::vector<float>(BLOCK_FRAMES);
  std::vector<float> right = std::vector<float>(BLOCK_FRAMES);
};

// One slot of a series, with its wet/dry mix and gain. It owns the plugin and the delay that keeps
// the unprocessed share in step with the plugin's output.
class SlotRunner {
 public:
  SlotRunner(const GraphSlot& slot, std::unique_ptr<Plugin> plugin, std::int64_t input_offset)
      : processing_line_(slot.name + " stopped the plugin host while processing"), plugin_(std::move(plugin)), mix_(static_cast<float>(slot.mix)),
        gain_(static_cast<float>(slot.gain)), latency_(plugin_ ? plugin_->latency() : 0),
        dry_(latency_), input_offset_(input_offset) {}

  std::uint32_t latency() const { return latency_; }

  // Processes the block in place; `position` is the block's first frame in stream time.
  Outcome<Done> run(Block& block, int frames, std::int64_t position, const WavSource* key) {
    // A bypassed slot has no plugin: the block passes untouched, with neither mix nor gain
    // applied, and the slot's latency is 0.
    if (!plugin_) return Done{};
    const StereoIn* key_in = nullptr;
    StereoIn key_view{};
    if (plugin_->takes_key()) {
      fill_key(key, position, frames);
      key_view = {{key_.left.data(), key_.right.data()}};
      key_in = &key_view;
    }
    set_activity(processing_line_);
    // The plugin writes to wet_, so the block still holds the unprocessed input for the mix below.
    auto done = plugin_->process({{block.left.data(), block.right.data()}}, key_in,
                                 {{wet_.left.data(), wet_.right.data()}}, frames, nullptr);
    clear_activity();
    if (!done.ok()) return done;
    // Delays the unprocessed signal by the plugin's latency; without this, mixing the two would
    // blend different moments of the audio.
    dry_.run(block.left.data(), block.right.data(), frames);
    const float dry_share = 1.0f - mix_;
    for (int i = 0; i < frames; ++i) {
      // With mix 0.25, gain 2, wet 0.4 and dry 0.8 the result is 2 * (0.1 + 0.6) = 1.4.
      block.left[i] = gain_ * (mix_ * wet_.left[i] + dry_share * block.left[i]);
      block.right[i] = gain_ * (mix_ * wet_.right[i] + dry_share * block.right[i]);
    }
    return Done{};
  }

 private:
  void fill_key(const WavSource* key, std::int64_t position, int frames) {
    if (key != nullptr) {
      // The audio reaching this slot is input_offset_ frames late, so the key is read equally
      // late: at position 1024 with an offset of 512 it starts at key frame 512. Early blocks ask
      // for negative frames, which the source has to accept.
      key->read(position - input_offset_, frames, key_.left.data(), key_.right.data());
    } else {
      std::fill_n(key_.left.begin(), frames, 0.0f);
      std::fill_n(key_.right.begin(), frames, 0.0f);
    }
  }

  std::string processing_line_;
  std::unique_ptr<Plugin> plugin_;
  float mix_;
  float gain_;
  // Members are initialised in declaration order: latency_ reads plugin_, and dry_ is sized from
  // latency_, so these three must stay in this sequence.
  std::uint32_t latency_;
  DelayLine dry_;
  std::int64_t input_offset_;
  Block wet_;
  Block key_;
};

// A series of slots run one after another in place. Its latency is the sum of theirs, and an empty
// series passes audio through with no delay.
class Path {
 public:
  // Loads the slots of a series; `input_offset` is the stream delay in front of its first slot.
  static Outcome<Path> load(const std::vector<GraphSlot>& slots, std::int64_t input_offset, HostApplication& host,
                            ModuleCache& modules, double sample_rate) {
    Path path;
    for (const GraphSlot& slot : slots) {
      std::unique_ptr<Plugin> plugin;
      if (!slot.bypass) {
        auto loaded = load_slot_plugin(slot, host, modules, sample_rate);
        if (!loaded.ok()) return loaded.failure();
        plugin = std::move(loaded.value());
      }
      // Each slot gets the delay in front of it, before its own is added. With an offset of 100
      // and latencies of 64 and 32, the slots get 100 and 164 and the path's latency is 96.
      path.slots_.push_back(std::make_unique<SlotRunner>(slot, std::move(plugin), input_offset + path.latency_));
      path.latency_ += path.slots_.back()->latency();
    }
    return path;
  }

  std::int64_t latency() const { return latency_; }

  Outcome<Done> run(Block& block, int frames, std::int64_t position, const WavSource* key) {
    for (auto& slot : slots_) {
      auto done = slot->run(block, frames, position, key);
      if (!done.ok()) return done;
    }
    return Done{};
  }

 private:
  std::vector<std::unique_ptr<SlotRunner>> slots_;
  std::int64_t latency_ = 0;
};

// One parallel route: the send level is applied before the path, the return level after it, and
// align then makes up the difference to the slowest branch. work and levels are scratch space
// reused for every block.
struct Branch {
  Path path;
  LevelCurve send;
  LevelCurve level;  // the return
  DelayLine align;
  Block work;
  Block levels;
};

// Multiplies both channels by the curve's level. `levels` is scratch space of which only the left
// half is used, and a curve without points skips it altogether.
void scale(Block& block, const LevelCurve& curve, std::int64_t first_frame, double sample_rate, Block& levels,
           int frames) {
  if (curve.constant()) {
    const auto level = static_cast<float>(curve.base());
    for (int i = 0; i < frames; ++i) {
      block.left[i] *= level;
      block.right[i] *= level;
    }
    return;
  }
  curve.fill(first_frame, sample_rate, levels.left.data(), frames);
  for (int i = 0; i < frames; ++i) {
    block.left[i] *= levels.left[i];
    block.right[i] *= levels.left[i];
  }
}

}  // namespace

Outcome<Done> render_graph(const HostGraph& graph, const WavSource& input, const WavSource* key, WavSink& output) {
  // Declared ahead of the paths, so both are destroyed after the plugins that were created with
  // them.
  HostApplication host;
  ModuleCache modules;
  const double rate = input.sample_rate();

  auto pre = Path::load(graph.pre, 0, host, modules, rate);
  if (!pre.ok()) return pre.failure();
  const std::int64_t pre_latency = pre.value().latency();

  std::vector<std::unique_ptr<Branch>> branches;
  auto dry = Path::load(graph.dry, pre_latency, host, modules, rate);
  if (!dry.ok()) return dry.failure();
  // The dry path is always branch 0, with a fixed send of 1.0 and the dry gain as its return, so a
  // graph without lanes still has one branch to sum.
  branches.push_back(std::make_unique<Branch>(
      Branch{std::move(dry.value()), LevelCurve(1.0, {}), LevelCurve(graph.dry_gain, {}), DelayLine(), {}, {}}));
  std::vector<std::int64_t> return_offsets{pre_latency + branches.back()->path.latency()};
  for (const GraphLane& lane : graph.lanes) {
    auto path = Path::load(lane.slots, pre_latency, host, modules, rate);
    if (!path.ok()) return path.failure();
    std::vector<std::pair<double, double>> send_points, return_points;
    // A lane's section points drive either its send or its return; the other list stays empty and
    // that level holds its fixed value.
    if (lane.sections) {
      (lane.sections->target == SectionTarget::Send ? send_points : return_points) = lane.sections->points;
    }
    // Read before the path is moved into its branch on the next statement. The entries stay in
    // branch order, because the render loop looks them up by the same index.
    return_offsets.push_back(pre_latency + path.value().latency());
    branches.push_back(std::make_unique<Branch>(Branch{std::move(path.value()), LevelCurve(lane.send, send_points),
                                                       LevelCurve(lane.gain, return_points), DelayLine(), {}, {}}));
  }
  std::int64_t parallel_latency = 0;
  for (const auto& branch : branches) parallel_latency = std::max(parallel_latency, branch->path.latency());
  // Branches with latencies 0, 256 and 1024 get delays of 1024, 768 and 0, so all of them reach
  // the sum 1024 frames late.
  for (auto& branch : branches) {
    branch->align = DelayLine(static_cast<std::size_t>(parallel_latency - branch->path.latency()));
  }
  auto post = Path::load(graph.post, pre_latency + parallel_latency, host, modules, rate);
  if (!post.ok()) return post.failure();
  const std::int64_t total_latency = pre_latency + parallel_latency + post.value().latency();

  // Runs past the end of the input by the total latency, to push its last frames out of the
  // plugins and delays. The source is therefore read beyond its last frame.
  const std::int64_t stream_frames = input.frames() + total_latency;

  Block split;
  Block sum;
  for (std::int64_t position = 0; position < stream_frames; position += BLOCK_FRAMES) {
    const int frames = static_cast<int>(std::min<std::int64_t>(BLOCK_FRAMES, stream_frames - position));
    input.read(position, frames, split.left.data(), split.right.data());
    if (auto done = pre.value().run(split, frames, position, key); !done.ok()) return done.failure();
    std::fill_n(sum.left.begin(), frames, 0.0f);
    std::fill_n(sum.right.begin(), frames, 0.0f);
    for (std::size_t b = 0; b < branches.size(); ++b) {
      Branch& branch = *branches[b];
      // Each branch works on its own copy, since levels and plugins change the block in place and
      // the next branch needs the original split.
      std::copy_n(split.left.begin(), frames, branch.work.left.begin());
      std::copy_n(split.right.begin(), frames, branch.work.right.begin());
      // Sections are timed on the input's timeline, so the delay gathered so far is subtracted:
      // the pre latency here, and the branch's own as well for the return level. The return is
      // applied before align, whose delay its offset leaves out.
      scale(branch.work, branch.send, position - pre_latency, rate, branch.levels, frames);
      if (auto done = branch.path.run(branch.work, frames, position, key); !done.ok()) return done.failure();
      scale(branch.work, branch.level, position - return_offsets[b], rate, branch.levels, frames);
      branch.align.run(branch.work.left.data(), branch.work.right.data(), frames);
      for (int i = 0; i < frames; ++i) {
        sum.left[i] += branch.work.left[i];
        sum.right[i] += branch.work.right[i];
      }
    }
    if (auto done = post.value().run(sum, frames, position, key); !done.ok()) return done.failure();
    // The chain's delay is cut from the front: stream frame total_latency is input frame 0.
    const auto skip = static_cast<int>(std::clamp<std::int64_t>(total_latency - position, 0, frames));
    // With a total latency of 700 and blocks of 512 frames, the first block skips 512 and writes
    // none, the second skips 188 and writes 324, and later ones are written whole. The output ends
    // up as long as the input.
    output.write(sum.left.data() + skip, sum.right.data() + skip, frames - skip);
  }
  return Done{};
}

}  // namespace pelmora::quillmere
