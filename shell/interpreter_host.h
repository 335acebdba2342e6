// Starting a host program directly (fork and execve of the file itself, no
// shell) and waiting for it.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kolm {

struct HostRun {
  bool started = false;  // the program image was loaded
  int error = 0;         // errno of a failed start
  int status = 0;        // wait status once it ended
};

// Runs `program` with the argument vector `argv` (argv[0] included, UTF-8)
// and the installer's environment in `directory`. Standard output and error
// go to `outputFd` when it is not -1, and otherwise through a pipe to
// `output` piece by piece, standard input then being /dev/null. Returns
// when the program has ended.
HostRun RunHostProgram(const std::filesystem::path& program, const std::vector<std::string>& argv,
                       const std::filesystem::path& directory, int outputFd,
                       const std::function<void(std::string_view)>& output);

}  // namespace kolm
