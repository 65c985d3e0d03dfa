#pragma once
// The source-only work every correction render of an analysis needs and no setting changes:
// the expressive mask and the vibrato estimates, computed once per analysis and shared by
// every render, preview and harmony of it.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "processing/vibrato.hpp"
#include "records/audio.hpp"

namespace pelmora {

// Created once and never changed; holders share it through a shared handle.
struct PreparedAnalysis {
  std::uint64_t fingerprint = 0;
  std::vector<bool> expressive;                           // one flag per frame
  std::vector<std::optional<vibrato::Estimate>> estimates;  // one per frame
};

namespace tuning {

// SipHash-1-3 of the analysis's two ids and every frame; notes, keys and warnings are not
// covered, since nothing prepared depends on them.
std::uint64_t fingerprint(const PitchAnalysis& analysis);

// previous itself when its fingerprint matches the analysis, else a newly built one.
std::shared_ptr<const PreparedAnalysis> prepare_analysis(
    const PitchAnalysis& analysis, std::shared_ptr<const PreparedAnalysis> previous);

bool same_prepared(const PreparedAnalysis& a, const PreparedAnalysis& b);

// True for frames in glides and other sustained directional movement, and around them;
// oscillating vibrato is not a glide.
std::vector<bool> expressive_frames(std::span<const PitchFrame> frames);

}  // namespace tuning
}  // namespace pelmora
