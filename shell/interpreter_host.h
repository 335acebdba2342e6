// Starting a host program directly (vfork and execve of the file itself, no
// shell) and waiting for it.
#pragma once

#include <sys/types.h>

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
  // The working directory, a descriptor (fchdir); -1 keeps the installer's.
  int directory = -1;
  // Descriptors the program gets open at the same numbers (3 and above),
  // such as an archive handed to the unpacking helper.
  std::vector<int> inherited;
  // The program must not outlive the installer: the kernel kills it
  // (SIGKILL) when the thread that started it ends, and it ends before its
  // image is loaded when the installer ended first. The signal follows the
  // starting thread, so such a program is started from the main thread.
  bool endsWithInstaller = false;
};

// The standard streams of a started program: descriptors, -1 for the
// installer's own.
struct ProgramStreams {
  int input = -1;
  int output = -1;
  int error = -1;
};

struct StartedProgram {
  pid_t pid = -1;  // -1 when it did not start
  int error = 0;   // errno of a failed start
};

// Starts the program with the installer's environment (less PWD and
// OLDPWD, which would name the installer's own directory) and returns once
// its image is loaded or it failed to be (then reaped already).
StartedProgram StartHostProgram(const HostProgram& program, const ProgramStreams& streams);

// Waits for the program to end; its wait status.
int WaitForProgram(pid_t pid);

// Runs the program to its end. Standard output and error go to `outputFd`
// when it is not -1, and otherwise through a pipe to `output` piece by
// piece, standard input then being /dev/null.
HostRun RunHostProgram(const HostProgram& program, int outputFd,
                       const std::function<void(std::string_view)>& output);

// The descriptor at a number above the standard streams (moved there when
// it is 0, 1 or 2), so that it can be inherited at the same number.
dos::HostFd AboveStandardStreams(dos::HostFd fd);

// Writes every byte to the descriptor (a pipe, a memory file), going on
// after an interruption or a short write; false when the host refuses.
bool WriteAll(int fd, std::string_view bytes);

}  // namespace kolm
