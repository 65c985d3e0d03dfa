#include "processing/time_stretch.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pelmora::time_stretch {
namespace {

constexpr std::size_t GRAIN_POLL = 64;

std::int64_t frames_for(double seconds, std::uint32_t rate) {
  return static_cast<std::int64_t>(std::round(seconds * rate));
}

// Rounds halves away from zero; anything not a number lands on frame 0 rather than in an
// undefined integer conversion.
std::int64_t whole(double frame) {
  const double r = std::round(frame);
  if (!(std::abs(r) < 9.0e15)) return 0;
  return static_cast<std::int64_t>(r);
}

float read(std::span<const float> source, std::size_t channels, std::int64_t frame, std::size_t channel) {
  const auto frames = static_cast<std::int64_t>(source.size() / channels);
  if (frame < 0 || frame >= frames) return 0.0f;
  return source[static_cast<std::size_t>(frame) * channels + channel];
}

struct Stretch {
  double start = 0.0;
  double end = 0.0;
  double offset = 0.0;
};

std::vector<Stretch> rigid_stretches(std::span<const MapPoint> map, double hop) {
  std::vector<Stretch> stretches;
  for (std::size_t k = 0; k + 1 < map.size(); ++k) {
    const double out = map[k + 1].out - map[k].out;
    const double src = map[k + 1].src - map[k].src;
    if (!(out > 1e-9) || !(std::abs(src - out) < 1e-6)) continue;
    const double offset = map[k].src - map[k].out;
    if (!stretches.empty() && std::abs(stretches.back().end - map[k].out) < 1e-6 &&
        std::abs(stretches.back().offset - offset) < 1e-6) {
      stretches.back().end = map[k + 1].out;
    } else {
      stretches.push_back({map[k].out, map[k + 1].out, offset});
    }
  }
  std::erase_if(stretches, [&](const Stretch& s) { return s.end - s.start < hop; });
  return stretches;
}

}  // namespace

double map_at(std::span<const MapPoint> map, double t) {
  if (map.empty()) return t;
  const auto after = std::upper_bound(map.begin(), map.end(), t,
                                      [](double value, const MapPoint& p) { return value < p.out; });
  const auto i = static_cast<std::size_t>(after - map.begin());
  if (i == 0) return t + (map.front().src - map.front().out);
  if (i == map.size()) return t + (map.back().src - map.back().out);
  const MapPoint& a = map[i - 1];
  const MapPoint& b = map[i];
  return a.src + (b.src - a.src) * (t - a.out) / (b.out - a.out);
}

std::optional<double> similarity(std::span<const float> source, std::size_t channels, std::int64_t a,
                                 std::int64_t b, std::int64_t len, std::int64_t stride) {
  double xy = 0.0;
  double xx = 0.0;
  double yy = 0.0;
  std::size_t count = 0;
  for (std::int64_t j = 0; j < len; j += stride) {
    for (std::size_t c = 0; c < channels; ++c) {
      const double x = read(source, channels, a + j, c);
      const double y = read(source, channels, b + j, c);
      xy += x * y;
      xx += x * x;
      yy += y * y;
      ++count;
    }
  }
  if (count == 0 || !(yy / static_cast<double>(count) > 1e-10)) return std::nullopt;
  return xy / std::max(std::sqrt(xx * yy), 1e-30);
}

std::int64_t align(std::span<const float> source, std::size_t channels, std::uint32_t sample_rate,
                   std::int64_t mapped, std::int64_t natural, std::int64_t span, std::optional<Lead> lead) {
  const std::int64_t tolerance = frames_for(ALIGN_SECONDS, sample_rate);
  const std::int64_t step = std::max<std::int64_t>(sample_rate / 8000, 1);
  const auto score = [&](std::int64_t p, std::int64_t stride) -> std::optional<double> {
    std::optional<double> total;
    if (const auto back = similarity(source, channels, p - span, natural - span, span, stride)) total = *back;
    if (lead) {
      if (const auto ahead = similarity(source, channels, p, lead->next - lead->width, lead->width, stride)) {
        total = total.value_or(0.0) + *ahead;
      }
    }
    return total;
  };
  const auto best_of = [&](std::int64_t from, std::int64_t to, std::int64_t stride) -> std::optional<std::int64_t> {
    std::optional<std::int64_t> best;
    double best_score = 0.0;
    for (std::int64_t p = from; p <= to; p += stride) {
      const auto s = score(p, stride);
      if (s && (!best || *s > best_score)) {
        best = p;
        best_score = *s;
      }
    }
    return best;
  };
  const auto coarse = best_of(mapped - tolerance, mapped + tolerance, step);
  if (!coarse) return mapped;
  const std::int64_t from = std::max(*coarse - step, mapped - tolerance);
  const std::int64_t to = std::min(*coarse + step, mapped + tolerance);
  const auto fine = best_of(from, to, 1);
  return fine.value_or(*coarse);
}

AppResult<void> render(std::span<const float> source, std::span<float> output, std::size_t channels,
                       std::uint32_t sample_rate, std::span<const MapPoint> map,
                       std::span<const double> onsets, const CancelFlag& cancelled) {
  if (map.empty() || channels == 0 || sample_rate == 0) return {};
  const std::int64_t hop = std::max<std::int64_t>(frames_for(GRAIN_SECONDS, sample_rate), 2);
  const std::int64_t tolerance = frames_for(ALIGN_SECONDS, sample_rate);
  const std::vector<Stretch> rigid = rigid_stretches(map, static_cast<double>(hop));

  const std::int64_t start = whole(map.front().out);
  const std::int64_t end = whole(map.back().out);
  if (end - start < 2) return {};

  std::vector<std::int64_t> pins;
  const auto offer = [&](std::int64_t candidate) {
    if (candidate < start || candidate > end) return;
    for (const std::int64_t pin : pins) {
      if (std::abs(static_cast<double>(candidate - pin)) < static_cast<double>(hop) / 2.0) return;
    }
    pins.push_back(candidate);
  };
  offer(start);
  offer(end);
  for (const Stretch& s : rigid) {
    offer(whole(s.start));
    offer(whole(s.end));
  }
  for (const double onset : onsets) offer(whole(onset));
  std::sort(pins.begin(), pins.end());

  const auto in_rigid = [&](std::int64_t centre) {
    const auto c = static_cast<double>(centre);
    return std::any_of(rigid.begin(), rigid.end(), [&](const Stretch& s) { return c >= s.start && c <= s.end; });
  };
  std::vector<std::int64_t> centres;
  std::vector<bool> pinned;
  for (std::size_t k = 0; k + 1 < pins.size(); ++k) {
    const double w0 = static_cast<double>(pins[k]);
    const double w1 = static_cast<double>(pins[k + 1]);
    const auto count = std::max<std::int64_t>(static_cast<std::int64_t>(std::ceil((w1 - w0) / static_cast<double>(hop))), 2);
    for (std::int64_t i = 0; i < count; ++i) {
      const std::int64_t centre = whole(w0 + (w1 - w0) * static_cast<double>(i) / static_cast<double>(count));
      centres.push_back(centre);
      pinned.push_back(i == 0 || in_rigid(centre));
    }
  }
  centres.push_back(end);
  pinned.push_back(true);

  std::vector<std::int64_t> positions(centres.size());
  for (std::size_t k = 0; k < centres.size(); ++k) {
    if (k % GRAIN_POLL == 0) PELMORA_TRY_VOID(check_cancel(cancelled));
    const std::int64_t mapped = whole(map_at(map, static_cast<double>(centres[k])));
    if (pinned[k] || k == 0) {
      positions[k] = mapped;
      continue;
    }
    const std::int64_t span = centres[k] - centres[k - 1];
    const std::int64_t natural = positions[k - 1] + span;
    std::optional<Lead> lead;
    if (k + 1 < centres.size() && pinned[k + 1]) {
      lead = Lead{whole(map_at(map, static_cast<double>(centres[k + 1]))), centres[k + 1] - centres[k]};
    }
    if (!lead && std::abs(natural - mapped) <= tolerance) {
      positions[k] = natural;
    } else {
      positions[k] = align(source, channels, sample_rate, mapped, natural, span, lead);
    }
  }

  const auto out_frames = static_cast<std::int64_t>(output.size() / channels);
  for (std::size_t k = 0; k + 1 < centres.size(); ++k) {
    if (k % GRAIN_POLL == 0) PELMORA_TRY_VOID(check_cancel(cancelled));
    const std::int64_t c0 = centres[k];
    const std::int64_t c1 = centres[k + 1];
    const std::int64_t o0 = positions[k] - c0;
    const std::int64_t o1 = positions[k + 1] - c1;
    for (std::int64_t i = std::max<std::int64_t>(c0, 0); i < std::min(c1, out_frames); ++i) {
      const auto at = static_cast<std::size_t>(i) * channels;
      if (o0 == o1) {
        for (std::size_t c = 0; c < channels; ++c) output[at + c] = read(source, channels, i + o0, c);
        continue;
      }
      const double u = static_cast<double>(i - c0) / static_cast<double>(c1 - c0);
      const auto w = static_cast<float>(0.5 - 0.5 * std::cos(std::numbers::pi * u));
      for (std::size_t c = 0; c < channels; ++c) {
        output[at + c] = read(source, channels, i + o0, c) * (1.0f - w) + read(source, channels, i + o1, c) * w;
      }
    }
  }
  return {};
}

AppResult<void> follow_grains(std::span<const float> source, std::span<float> output, std::size_t channels,
                              std::uint32_t sample_rate, std::span<const MapPoint> map,
                              const CancelFlag& cancelled) {
  return render(source, output, channels, sample_rate, map, {}, cancelled);
}

}  // namespace pelmora::time_stretch
