#pragma once
// Where the voice keeps the note before: each hold placed on the control timeline at the
// pitch the voice sang in the held note's body, and kept there either by re-pitching the
// lead's own sound frame by frame (the syllables stay where they are) or, for a note the user
// set to keep the note before, by playing the held note's steady stretch to and fro at the
// voice's own loudness. Equal inputs give bit-equal samples: the render reuses sustains.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "processing/harmony/plan.hpp"
#include "processing/tuning/settings.hpp"
#include "records/audio.hpp"

namespace pelmora::harmony {

inline constexpr double LEAVING_SECONDS = 0.1;          // a note may leave its pitch this early
inline constexpr double SUSTAIN_SOURCE_SECONDS = 0.06;  // 12 control frames
inline constexpr std::size_t RAMP_FRAMES = 4;           // 20 ms of control frames

struct FrameRange {
  std::size_t start = 0;  // control frames, end excluded
  std::size_t end = 0;

  std::size_t size() const { return end > start ? end - start : 0; }
  bool operator==(const FrameRange&) const = default;
};

struct HoldPlan {
  bool kept = false;
  double pitch = 0.0;   // MIDI the voice keeps through the hold
  FrameRange body;      // where that pitch was measured
  FrameRange steady;    // sound that can carry the note on; empty when none is close
  std::size_t start = 0;
  std::size_t end = 0;  // always greater than start

  bool operator==(const HoldPlan&) const = default;
};

std::optional<double> recorded_midi(std::span<const PitchFrame> frames, std::size_t control);

std::vector<HoldPlan> plan_holds(std::span<const tuning::Control> automation, std::span<const PitchFrame> frames,
                                 const std::vector<NoteOffset>& notes, const std::vector<Hold>& holds);

void shift_holds(std::span<tuning::Control> automation, std::span<const PitchFrame> frames,
                 std::span<const HoldPlan> plans);

// The plans the render sustains rather than shifts.
bool sustained(const HoldPlan& plan);

void sustain(std::span<float> output, std::size_t channels, std::uint32_t sample_rate, const HoldPlan& plan);

// The sample frame of a control frame, capped at frames.
std::size_t control_sample(std::size_t control, double sample_rate, std::size_t frames);

}  // namespace pelmora::harmony
