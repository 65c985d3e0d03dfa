#pragma once
// Requests of the audio commands (read only) and their small answers (written only).

#include <string>
#include <string_view>
#include <vector>

#include "records/audio.hpp"
#include "records/render.hpp"
#include "records/tuning.hpp"

namespace pelmora {

struct ImportRequest {
  std::string source_path;

  bool operator==(const ImportRequest&) const = default;
};

struct AnalyseRequest {
  std::string asset_id;

  bool operator==(const AnalyseRequest&) const = default;
};

struct PitchRequest {
  std::string analysis_id;

  bool operator==(const PitchRequest&) const = default;
};

struct TuneRequest {
  std::string analysis_id;
  TuningSettings settings;

  bool operator==(const TuneRequest&) const = default;
};

struct ExportRequest {
  std::string render_id;
  std::string destination_path;
  AudioFormat format = AudioFormat::Wav;

  bool operator==(const ExportRequest&) const = default;
};

struct RenderRequest {
  std::string render_id;

  bool operator==(const RenderRequest&) const = default;
};

struct NotePreviewRequest {
  std::string analysis_id;
  std::string note_id;  // used only when note_ids is empty
  std::vector<std::string> note_ids;
  TuningSettings settings;

  bool operator==(const NotePreviewRequest&) const = default;
};

// The request of render_harmony: rvcInput beside the flattened keys of HarmonyRequest.
struct HarmonyRenderRequest {
  bool rvc_input = false;
  HarmonyRequest harmony;

  bool operator==(const HarmonyRenderRequest&) const = default;
};

struct ExportResult {
  std::string output_path;
  std::string render_id;

  bool operator==(const ExportResult&) const = default;
};

struct ImplementedFeatures {
  bool import = false;
  bool analysis = false;
  bool tuning = false;
  bool playback = false;
  bool export_ = false;  // JSON key "export"

  bool operator==(const ImplementedFeatures&) const = default;
};

// The build defines it from the project version.
inline constexpr std::string_view APP_VERSION = PELMORA_VERSION;

struct AppStatus {
  std::string version;
  ImplementedFeatures implemented;

  bool operator==(const AppStatus&) const = default;
};

}  // namespace pelmora
