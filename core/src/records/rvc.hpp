#pragma once
// Requests of the voice-conversion commands.

#include <string>

namespace pelmora::rvc {

struct ConfigureRequest {
  std::string path;  // taken unchanged as a file-system path

  bool operator==(const ConfigureRequest&) const = default;
};

struct CancelRequest {
  std::string job_id;  // the job's "x-rvc-job" header value

  bool operator==(const CancelRequest&) const = default;
};

}  // namespace pelmora::rvc
