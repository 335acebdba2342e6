// kolminst-unpack, the helper program that decodes self-extracting
// archives (shell/unpack/): where the installer finds it, and one run of it
// on an archive.
//
// The installer looks for the helper before it draws anything, so that an
// installation without it stops at once instead of ending without the
// spectra. A run starts it with the archive as an open, read-only
// descriptor and a pipe for its records (shell/unpack_records.h); its
// standard input and output are /dev/null, its standard error is the
// installer's (a library's warning or a sanitizer's report never mixes
// with the records). The helper ends with the installer, whatever ends
// the installer: the kernel kills it when the installer's main thread
// ends, and the installer kills and reaps it on every way out of a run,
// the signals that end it included (shell/held_signals.h).
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "dos/host_fd.h"
#include "shell/held_signals.h"
#include "shell/unpack_records.h"

namespace kolm {

// The places the helper is looked for, in this order: next to the running
// program (the build tree, or an installation that keeps it there), the
// libexec folder beside the running program's bin folder (an installation
// moved to another prefix), the libexec folder the build was configured
// for.
std::vector<std::filesystem::path> UnpackHelperPlaces();

// Whether `file` is a regular file this process may run.
bool IsRunnableFile(const std::filesystem::path& file);

// The first of those places that holds a regular file this process may
// run; nothing when none does.
std::optional<std::filesystem::path> FindUnpackHelper();

// Told the helper's process number when a run starts it, and -1 when the
// run has reaped it: for a signal path that must end it too (called from
// the main thread, never from a signal handler).
using HelperWatch = void (*)(pid_t pid);

// One run of the helper. Must be made on the main thread.
class UnpackHelperRun {
 public:
  // Starts `helper` on the archive open on `archive`, with the ending
  // signals held from before the start until this is gone.
  UnpackHelperRun(const std::filesystem::path& helper, int archive, HelperWatch watch);
  // Ends the helper (SIGKILL) if it still runs, reaps it, then lets the
  // held signals go.
  ~UnpackHelperRun();
  UnpackHelperRun(const UnpackHelperRun&) = delete;
  UnpackHelperRun& operator=(const UnpackHelperRun&) = delete;

  bool started() const { return pid_ > 0; }
  int error() const { return error_; }  // errno of a failed start

  enum class Stop {
    Ended,   // the End record came
    Closed,  // the records ended before it (the helper ended, or was killed)
    Broken,  // they broke the rules of the stream
    Asked,   // `more` said no
    Signal,  // a signal that ends the installer came
  };
  // Hands the helper's records to `reader` until one of the stops; `more`
  // is asked after each piece of the stream.
  Stop Pump(sfx::RecordReader& reader, const std::function<bool()>& more);

  // After the End record: waits until the helper has ended by itself (or a
  // signal that ends the installer comes: then it is killed). Otherwise
  // kills it. Reaps it; its wait status.
  int Finish(bool waitForIt);
  // Whether a signal that ends the installer is pending.
  bool Signalled() const { return held_.Pending(); }

 private:
  HeldEndingSignals held_;
  HelperWatch watch_;
  dos::HostFd records_;
  dos::HostFd pidfd_;
  pid_t pid_ = -1;
  int error_ = 0;
  int status_ = 0;
};

}  // namespace kolm
