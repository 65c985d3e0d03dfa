#pragma once
// Process ids written into the names of files and folders that a process leaves while it works,
// so that a later run can tell the leftovers of a process that has ended from the work of one
// that still runs.

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string_view>

namespace pelmora {

// The writer's id in the part of a name that reads "<id>-<tag>", with the id in decimal digits
// above 0 and a tag of exactly `tag_length` characters; nothing for any other text.
std::optional<pid_t> tagged_process_id(std::string_view text, std::size_t tag_length);

// Whether another process with this id runs. This process's own id is not another's: what a
// name under it holds was left by an earlier run with the same id (as runs in a container may
// have) or belongs to this run, which the caller tells apart.
bool another_process_runs(pid_t pid);

}  // namespace pelmora
