#pragma once
// Session and vocal-track requests, the session manifest and the session answers. The
// page's `ui` state is held as a generic JSON value that the core never looks inside.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/value.hpp"
#include "records/audio.hpp"
#include "records/render.hpp"

namespace pelmora {

struct SaveVocalRequest {
  std::string id;
  std::string asset_id;
  std::optional<std::string> analysis_id;
  std::optional<std::string> render_id;

  bool operator==(const SaveVocalRequest&) const = default;
};

struct SaveRequest {
  std::string path;
  std::string asset_id;
  std::optional<std::string> analysis_id;
  std::optional<std::string> render_id;
  json::Value ui;  // null is a value here, not an absence
  std::optional<std::string> backing_id;
  std::vector<std::string> harmony_files;
  std::vector<SaveVocalRequest> vocals;

  bool operator==(const SaveRequest&) const = default;
};

struct ImportVocalRequest {
  std::string id;
  std::string source_path;

  bool operator==(const ImportVocalRequest&) const = default;
};

struct VocalIdRequest {
  std::string id;

  bool operator==(const VocalIdRequest&) const = default;
};

struct HarmonyFileRequest {
  std::string source_path;
  std::string file_id;

  bool operator==(const HarmonyFileRequest&) const = default;
};

struct FileIdRequest {
  std::string file_id;

  bool operator==(const FileIdRequest&) const = default;
};

struct PathRequest {
  std::string path;

  bool operator==(const PathRequest&) const = default;
};

struct TicketRequest {
  std::string ticket;

  bool operator==(const TicketRequest&) const = default;
};

struct VocalManifest {
  std::string id;
  AudioMetadata audio;
  std::optional<PitchAnalysis> analysis;
  std::optional<CorrectedAudio> render;

  bool operator==(const VocalManifest&) const = default;
};

// Section 0 of a session file.
struct Manifest {
  std::uint32_t version = 0;
  AudioMetadata audio;
  std::optional<PitchAnalysis> analysis;
  std::optional<CorrectedAudio> render;
  json::Value ui;
  std::vector<std::string> harmony_files;  // in the order of their audio in the file
  std::vector<VocalManifest> vocals;

  bool operator==(const Manifest&) const = default;
};

struct StageBackingResult {
  std::string backing_id;

  bool operator==(const StageBackingResult&) const = default;
};

struct PrepareSessionResult {
  std::string ticket;
  Manifest manifest;

  bool operator==(const PrepareSessionResult&) const = default;
};

}  // namespace pelmora
