/*
 * Lists the JSON keys for saving a session, preparing one and handling its vocals and harmony
 * files. A SaveRequest names its audio, analysis and render by id, while the Manifest holds the
 * records themselves, so its text also depends on the audio and render codecs.
 * PrepareSessionResult carries the whole Manifest under one key, and what the Manifest leaves out
 * is absent there too.
 */
#pragma once
// JSON forms of the session and vocal-track records. The manifest is written as compact
// text in declaration order; objects inside `ui` come back with their keys sorted.

#include "json/record.hpp"
#include "records/audio_codec.hpp"
#include "records/render_codec.hpp"
#include "records/session.hpp"

namespace pelmora {

constexpr auto json_record(json::Tag<SaveVocalRequest>) {
  using V = SaveVocalRequest;
  // An absent or null analysisId or renderId reads as none, so a vocal can be saved before it is
  // analysed or rendered.
  return json::record("SaveVocalRequest", json::field("id", &V::id),
                      json::field("assetId", &V::asset_id),
                      json::field("analysisId", &V::analysis_id),
                      json::field("renderId", &V::render_id));
}

constexpr auto json_record(json::Tag<SaveRequest>) {
  using json::Presence;
  using S = SaveRequest;
  // harmonyFiles and vocals may be missing and then read as empty. ui has no such default, and a
  // null given for it is kept as the value null instead of counting as missing.
  return json::record("SaveRequest", json::field("path", &S::path),
                      json::field("assetId", &S::asset_id),
                      json::field("analysisId", &S::analysis_id),
                      json::field("renderId", &S::render_id), json::field("ui", &S::ui),
                      json::field("backingId", &S::backing_id),
                      json::field("harmonyFiles", &S::harmony_files, Presence::Defaulted),
                      json::field("vocals", &S::vocals, Presence::Defaulted));
}

constexpr auto json_record(json::Tag<ImportVocalRequest>) {
  return json::record("ImportVocalRequest", json::field("id", &ImportVocalRequest::id),
                      json::field("sourcePath", &ImportVocalRequest::source_path));
}

constexpr auto json_record(json::Tag<VocalIdRequest>) {
  return json::record("VocalIdRequest", json::field("id", &VocalIdRequest::id));
}

constexpr auto json_record(json::Tag<HarmonyFileRequest>) {
  return json::record("HarmonyFileRequest",
                      json::field("sourcePath", &HarmonyFileRequest::source_path),
                      json::field("fileId", &HarmonyFileRequest::file_id));
}

constexpr auto json_record(json::Tag<FileIdRequest>) {
  return json::record("FileIdRequest", json::field("fileId", &FileIdRequest::file_id));
}

constexpr auto json_record(json::Tag<PathRequest>) {
  return json::record("PathRequest", json::field("path", &PathRequest::path));
}

constexpr auto json_record(json::Tag<TicketRequest>) {
  return json::record("TicketRequest", json::field("ticket", &TicketRequest::ticket));
}

constexpr auto json_record(json::Tag<VocalManifest>) {
  using V = VocalManifest;
  return json::record("VocalManifest", json::field("id", &V::id), json::field("audio", &V::audio),
                      json::field("analysis", &V::analysis), json::field("render", &V::render));
}

constexpr auto json_record(json::Tag<Manifest>) {
  using json::Presence;
  using json::Write;
  using M = Manifest;
  // The two lists are left out when empty and read back as empty when absent; dropping
  // Presence::Defaulted would make a manifest saved without harmonies unreadable. analysis and
  // render are instead written as null when none. With both lists empty the manifest has five
  // keys.
  return json::record(
      "Manifest", json::field("version", &M::version), json::field("audio", &M::audio),
      json::field("analysis", &M::analysis), json::field("render", &M::render),
      json::field("ui", &M::ui),
      json::field("harmonyFiles", &M::harmony_files, Presence::Defaulted, Write::OmitWhenEmpty),
      json::field("vocals", &M::vocals, Presence::Defaulted, Write::OmitWhenEmpty));
}

constexpr auto json_record(json::Tag<StageBackingResult>) {
  return json::record("StageBackingResult",
                      json::field("backingId", &StageBackingResult::backing_id));
}

constexpr auto json_record(json::Tag<PrepareSessionResult>) {
  return json::record("PrepareSessionResult",
                      json::field("ticket", &PrepareSessionResult::ticket),
                      json::field("manifest", &PrepareSessionResult::manifest));
}

}  // namespace pelmora
