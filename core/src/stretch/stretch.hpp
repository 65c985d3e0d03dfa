#pragma once
// The time-stretch engine: a thin layer over the Signalsmith Stretch library with its random
// source fixed, so the same input and the same settings give the same samples on every run
// (the render caches and undo depend on that). Declarations only: the portable engine calls
// these, and each build links an implementation (natively, the library compiled from its
// WebAssembly to C).

#include <cstdint>

namespace pelmora {

struct StretchEngine;

// An engine for that many channels with the given block length and interval in frames, no
// split computation, random seed 0.
StretchEngine* signalsmith_stretch_create(std::uint32_t channels, std::uint32_t block,
                                          std::uint32_t interval);
void signalsmith_stretch_destroy(StretchEngine* engine);

std::uint32_t signalsmith_stretch_input_latency(StretchEngine* engine);
std::uint32_t signalsmith_stretch_output_latency(StretchEngine* engine);

// tonality_limit is in cycles per sample; 0 means no limit.
void signalsmith_stretch_set_transpose_factor_semitones(StretchEngine* engine, float semitones,
                                                        float tonality_limit);
void signalsmith_stretch_set_formant_factor(StretchEngine* engine, float factor, bool compensate);
// In cycles per sample; 0 lets the library detect the fundamental itself.
void signalsmith_stretch_set_formant_base(StretchEngine* engine, float base);

// Interleaved blocks, frame-major (channel k of frame i at i * channels + k).
void signalsmith_stretch_process(StretchEngine* engine, const float* input,
                                 std::uint32_t input_frames, float* output,
                                 std::uint32_t output_frames);

}  // namespace pelmora
