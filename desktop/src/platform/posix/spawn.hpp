#pragma once
// Process creation on POSIX systems, always from an argument vector (never
// through a command interpreter).
#include <sys/types.h>

#include <expected>
#include <string>
#include <vector>

namespace vorna::platform::posix {

// Starts `argv` (argv[0] looked up on PATH when it holds no slash) detached
// from us: a session and process group of its own, standard input from
// /dev/null, standard output and error inherited, no other descriptor of ours.
// It is not waited for by the caller; a thread of ours reaps it when it ends,
// so it never lingers as a zombie. The error is the errno of the failed start.
std::expected<pid_t, int> spawn_detached(const std::vector<std::string>& argv);

}  // namespace vorna::platform::posix
