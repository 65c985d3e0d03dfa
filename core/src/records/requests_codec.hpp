/*
 * Lists the JSON keys of the audio commands' requests and answers. Required keys are the rule; the
 * exceptions are the note choice of a preview, rvcInput and the harmony keys that have defaults.
 * Nested settings, formats and harmonies use the overloads of the included codecs, so a key
 * changed there changes these requests too.
 */
#pragma once
// JSON forms of the audio commands' requests (read) and small answers (written).

#include "json/record.hpp"
#include "records/audio_codec.hpp"
#include "records/render_codec.hpp"
#include "records/requests.hpp"
#include "records/tuning_codec.hpp"

namespace pelmora {

constexpr auto json_record(json::Tag<ImportRequest>) {
  return json::record("ImportRequest", json::field("sourcePath", &ImportRequest::source_path));
}

constexpr auto json_record(json::Tag<AnalyseRequest>) {
  return json::record("AnalyseRequest", json::field("assetId", &AnalyseRequest::asset_id));
}

constexpr auto json_record(json::Tag<PitchRequest>) {
  return json::record("PitchRequest", json::field("analysisId", &PitchRequest::analysis_id));
}

constexpr auto json_record(json::Tag<TuneRequest>) {
  return json::record("TuneRequest", json::field("analysisId", &TuneRequest::analysis_id),
                      json::field("settings", &TuneRequest::settings));
}

// format is required in JSON; the Wav default in the struct serves only requests built in C++.
constexpr auto json_record(json::Tag<ExportRequest>) {
  return json::record("ExportRequest", json::field("renderId", &ExportRequest::render_id),
                      json::field("destinationPath", &ExportRequest::destination_path),
                      json::field("format", &ExportRequest::format));
}

constexpr auto json_record(json::Tag<RenderRequest>) {
  return json::record("RenderRequest", json::field("renderId", &RenderRequest::render_id));
}

constexpr auto json_record(json::Tag<NotePreviewRequest>) {
  using json::Presence;
  using P = NotePreviewRequest;
  // Either note key may be left out. With noteIds alone, noteId stays empty; with noteId alone,
  // the empty noteIds is what lets the single id count. With neither, the request still reads but
  // names no note.
  return json::record("NotePreviewRequest", json::field("analysisId", &P::analysis_id),
                      json::field("noteId", &P::note_id, Presence::Defaulted),
                      json::field("noteIds", &P::note_ids, Presence::Defaulted),
                      json::field("settings", &P::settings));
}

// Object form only: the harmony's keys stand beside rvcInput and are read from the rest.
constexpr auto json_record(json::Tag<HarmonyRenderRequest>) {
  // A plain HarmonyRequest object is also a valid request here and reads with rvcInput false. The
  // flattened keys share one object with rvcInput, so no HarmonyRequest key may take that name.
  return json::record("HarmonyRenderRequest",
                      json::field("rvcInput", &HarmonyRenderRequest::rvc_input,
                                  json::Presence::Defaulted),
                      json::flatten(&HarmonyRenderRequest::harmony));
}

constexpr auto json_record(json::Tag<ExportResult>) {
  return json::record("ExportResult", json::field("outputPath", &ExportResult::output_path),
                      json::field("renderId", &ExportResult::render_id));
}

constexpr auto json_record(json::Tag<ImplementedFeatures>) {
  using F = ImplementedFeatures;
  // export is a C++ keyword, so the member carries an underscore while the key does not.
  return json::record("ImplementedFeatures", json::field("import", &F::import),
                      json::field("analysis", &F::analysis), json::field("tuning", &F::tuning),
                      json::field("playback", &F::playback), json::field("export", &F::export_));
}

constexpr auto json_record(json::Tag<AppStatus>) {
  return json::record("AppStatus", json::field("version", &AppStatus::version),
                      json::field("implemented", &AppStatus::implemented));
}

}  // namespace pelmora
