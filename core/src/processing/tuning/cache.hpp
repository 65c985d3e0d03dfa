#pragma once
// The last control curve of a vocal with the keys that tell what it was made from. For new
// settings the curve is reused whole, patched around the notes whose pitch edits changed, or
// recomputed: per-note decisions invalidate only their notes plus a guard for smoothing and
// edges, timing and length edits reuse it, global or structural changes invalidate all.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "processing/tuning/curve.hpp"
#include "processing/tuning/prepared_analysis.hpp"
#include "records/audio.hpp"
#include "records/error.hpp"
#include "records/tuning.hpp"

namespace pelmora {

// Kept by its caller (the render cache, the note preview's slot, the harmony voices' cache).
struct ControlCache {
  std::uint64_t fingerprint = 0;  // of the prepared analysis the curve was made from
  // Canonical text of everything but the per-note pitch edits that the curve depends on.
  std::string global;
  // Per note id, one text per pitch edit naming it, sorted, so list order never matters.
  std::map<std::string, std::vector<std::string>> local;
  std::vector<tuning::Control> automation;
  std::set<std::string> corrected;  // its size is the render's correctedNotes

  bool operator==(const ControlCache&) const = default;
};

namespace tuning {

// A new cache for the settings; previous (may be null) is only read. The curve is always a
// copy, so a patch never disturbs a curve an older render still holds.
AppResult<ControlCache> controls_cached(const PitchAnalysis& analysis, const TuningSettings& settings,
                                        double duration_seconds, const PreparedAnalysis& prepared,
                                        const ControlCache* previous);

}  // namespace tuning
}  // namespace pelmora
