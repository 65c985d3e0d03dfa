#include "stretch/stretch.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "ss.h"

// The module's imports reach its own instance (its linear memory) through this.
struct Z_ssenv_instance_t {
  Z_ss_instance_t* module;
};

namespace pelmora {

namespace {

// What wasm2c's runtime reserves for every linear memory (guard pages instead of bounds
// checks). Its free unmaps only the pages in use, so destroy releases the rest itself.
constexpr std::uint64_t MEMORY_RESERVATION = 0x200000000ull;
constexpr std::uint32_t WASM_PAGE = 65536;

wasm_rt_memory_t& memory(Z_ss_instance_t* module) { return module->w2c_e; }

}  // namespace

// The module holds one global engine, so every engine is a module instance of its own.
struct StretchEngine {
  Z_ss_instance_t module{};
  Z_ssenv_instance_t env{};
  std::uint32_t channels = 0;
  std::uint32_t capacity = 0;  // frames per channel of the planar exchange buffers
  std::uint32_t buffers = 0;   // their address in linear memory
};

StretchEngine* signalsmith_stretch_create(std::uint32_t channels, std::uint32_t block,
                                          std::uint32_t interval) {
  static std::once_flag initialised;
  std::call_once(initialised, [] {
    wasm_rt_init();
    Z_ss_init_module();
  });
  auto* engine = new StretchEngine;
  engine->env.module = &engine->module;
  engine->channels = channels;
  Z_ss_instantiate(&engine->module, &engine->env);
  Z_ssZ_f(&engine->module);  // static constructors: builds the module's engine
  Z_ssZ_p(&engine->module, channels, block, interval, 0);
  Z_ssZ_m(&engine->module);
  engine->capacity = block;
  engine->buffers = Z_ssZ_h(&engine->module, channels, block);
  return engine;
}

void signalsmith_stretch_destroy(StretchEngine* engine) {
  if (engine == nullptr) return;
  std::uint8_t* base = memory(&engine->module).data;
  const std::uint64_t used = memory(&engine->module).size;
  Z_ss_free(&engine->module);
  munmap(base + used, MEMORY_RESERVATION - used);
  delete engine;
}

std::uint32_t signalsmith_stretch_input_latency(StretchEngine* engine) {
  return Z_ssZ_k(&engine->module);
}

std::uint32_t signalsmith_stretch_output_latency(StretchEngine* engine) {
  return Z_ssZ_l(&engine->module);
}

void signalsmith_stretch_set_transpose_factor_semitones(StretchEngine* engine, float semitones,
                                                        float tonality_limit) {
  Z_ssZ_r(&engine->module, semitones, tonality_limit);
}

void signalsmith_stretch_set_formant_factor(StretchEngine* engine, float factor, bool compensate) {
  Z_ssZ_s(&engine->module, factor, compensate ? 1u : 0u);
}

void signalsmith_stretch_set_formant_base(StretchEngine* engine, float base) {
  Z_ssZ_u(&engine->module, base);
}

void signalsmith_stretch_process(StretchEngine* engine, const float* input,
                                 std::uint32_t input_frames, float* output,
                                 std::uint32_t output_frames) {
  const std::uint32_t needed = std::max(input_frames, output_frames);
  if (needed > engine->capacity) {
    engine->capacity = needed;
    engine->buffers = Z_ssZ_h(&engine->module, engine->channels, needed);
  }
  const std::uint32_t channels = engine->channels;
  const std::size_t capacity = engine->capacity;
  // The exchange buffers are planar: input channel c at c * capacity, output channel c at
  // (channels + c) * capacity. Processing may grow the memory, but the reservation keeps
  // its base in place.
  auto* planar = reinterpret_cast<float*>(memory(&engine->module).data + engine->buffers);
  for (std::uint32_t c = 0; c < channels; ++c) {
    float* lane = planar + c * capacity;
    for (std::uint32_t i = 0; i < input_frames; ++i) lane[i] = input[std::size_t(i) * channels + c];
  }
  Z_ssZ_w(&engine->module, input_frames, output_frames);
  planar = reinterpret_cast<float*>(memory(&engine->module).data + engine->buffers);
  for (std::uint32_t c = 0; c < channels; ++c) {
    const float* lane = planar + (channels + c) * capacity;
    for (std::uint32_t i = 0; i < output_frames; ++i) output[std::size_t(i) * channels + c] = lane[i];
  }
}

}  // namespace pelmora

// The library's imports. Addresses come from the module itself; the memory's guard pages
// catch anything out of range.
extern "C" {

// Its only randomness source: answering zero bytes fixes the seed.
u32 Z_ssenvZ_a(struct Z_ssenv_instance_t* env, u32 address, u32 length) {
  std::memset(pelmora::memory(env->module).data + address, 0, length);
  return 0;
}

// Heap growth to at least the requested byte size; 1 on success.
u32 Z_ssenvZ_b(struct Z_ssenv_instance_t* env, u32 requested) {
  wasm_rt_memory_t& mem = pelmora::memory(env->module);
  const std::uint64_t pages = (std::uint64_t(requested) + pelmora::WASM_PAGE - 1) / pelmora::WASM_PAGE;
  if (pages <= mem.pages) return 1;
  if (pages > mem.max_pages) return 0;
  return wasm_rt_grow_memory(&mem, std::uint32_t(pages - mem.pages)) == std::uint32_t(-1) ? 0 : 1;
}

void Z_ssenvZ_c(struct Z_ssenv_instance_t* env, u32 destination, u32 source, u32 length) {
  std::uint8_t* data = pelmora::memory(env->module).data;
  std::memmove(data + destination, data + source, length);
}

void Z_ssenvZ_d(struct Z_ssenv_instance_t*) { wasm_rt_trap(WASM_RT_TRAP_UNREACHABLE); }

}  // extern "C"
