#pragma once
// The worker script the core writes out for the user's Python, embedded byte for byte from
// core/resources/rvc_worker.py at build time.

#include <string_view>

namespace pelmora::rvc {

std::string_view worker_script();

}  // namespace pelmora::rvc
