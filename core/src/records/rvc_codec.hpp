#pragma once
// JSON forms of the voice-conversion commands' requests.

#include "json/record.hpp"
#include "records/rvc.hpp"

namespace pelmora::rvc {

constexpr auto json_record(json::Tag<ConfigureRequest>) {
  return json::record("ConfigureRequest", json::field("path", &ConfigureRequest::path));
}

constexpr auto json_record(json::Tag<CancelRequest>) {
  return json::record("CancelRequest", json::field("jobId", &CancelRequest::job_id));
}

}  // namespace pelmora::rvc
