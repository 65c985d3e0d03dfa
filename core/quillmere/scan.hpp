#pragma once

#include <string>
#include <vector>

namespace pelmora::quillmere {

// Writes one "loading" line before each bundle and one result line after it to the list
// file, each line whole on disk before the next step, so a bundle that crashes the process is
// still named by its "loading" line.
int run_scan(const std::string& list_file, const std::vector<std::string>& bundles);

}  // namespace pelmora::quillmere
