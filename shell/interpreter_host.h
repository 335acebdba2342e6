// Starting a host program directly (fork and execve of the file itself, no
// shell) and waiting for it.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "dos/host_fd.h"

namespace kolm {

struct HostRun {
  bool started = false;  // the program image was loaded
  int error = 0;         // errno of a failed start
  int status = 0;        // wait status once it ended
};

struct HostProgram {
  // What is started: a file the DOS layer opened, from its descriptor
  // (fexecve), or else one of the installer's own programs by its host
  // path (the unpacking helper, which lies on no drive).
  int file = -1;
  bool script = false;  // a "#!" script: its interpreter reads it through its descriptor
  std::filesystem::path path;
  std::vector<std::string> argv;  // argv[0] included, UTF-8
  int directory = -1;             // the working directory, a descriptor (fchdir)
  // Descriptors the program gets open at the same numbers (3 and above),
  // such as an archive handed to the unpacking helper.
  std::vector<int> inherited;
};

// Runs the program with the installer's environment (less PWD and OLDPWD,
// which would name the installer's own directory). Standard output and
// error go to `outputFd` when it is not -1, and otherwise through a pipe to
// `output` piece by piece, standard input then being /dev/null. Returns
// when the program has ended.
HostRun RunHostProgram(const HostProgram& program, int outputFd,
                       const std::function<void(std::string_view)>& output);

// The descriptor at a number above the standard streams (moved there when
// it is 0, 1 or 2), so that it can be inherited at the same number.
dos::HostFd AboveStandardStreams(dos::HostFd fd);

}  // namespace kolm
