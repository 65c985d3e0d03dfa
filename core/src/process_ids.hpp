#pragma once
// Process ids written into the names of files and folders that a process leaves while it works,
// so that a later run can tell the leftovers of a process that has ended from the work of one
// that still runs.

#include <sys/types.h>

#include <optional>
#include <string_view>

namespace pelmora {

// The id a name part gives: decimal digits only, above 0; nothing for any other text.
std::optional<pid_t> process_id_of(std::string_view digits);

// Whether another process with this id runs. This process's own id is not another's: what a
// name under it holds was left by an earlier run with the same id (as runs in a container may
// have) or belongs to this run, which the caller tells apart.
bool another_process_runs(pid_t pid);

}  // namespace pelmora
