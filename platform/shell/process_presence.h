#pragma once
// Whether a process that left files behind still runs, judged by its id
// alone: an id that names any process, even another user's or one reused
// since, counts as running, so what such a process may still use is left
// alone.
#include <sys/types.h>

namespace vrl::shell {

// True only when no process with this id exists.
bool process_is_gone(pid_t pid);

}  // namespace vrl::shell
