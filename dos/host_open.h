// Opening the host file that a walked place names, for reading or for
// writing, so that nothing but a regular file of the drive is ever read or
// written, and nothing is written through a second name of a file.
//
// Each open looks first (O_PATH, fstat), then opens without truncating and
// without waiting or taking a terminal (O_NONBLOCK, O_NOCTTY), then checks
// the descriptor it got: a regular file, the one the look saw, and where it
// is written one with no other name (one link). Only then is a file that is
// written afresh cut to length 0. A device, a FIFO, a socket or a directory
// is refused by the look and never opened; one swapped in after the look is
// refused by the check, before anything is read, written or cut.
#pragma once

#include "dos/host_fd.h"
#include "dos/values.h"

namespace kolm::dos {

struct HostPlace;

// Opens the file the place names (walked with Last::Name) in the mode, the
// descriptor still non-blocking. Reading follows a link that stays inside
// the drive; writing never follows one (a link there is refused). A missing
// file is created for writing (with its DOS name, exclusively). An existing
// file with more than one link that may be written is replaced by a new
// file under this name: its other names keep their bytes, and a file opened
// for raw updating (Binary) starts with the bytes it had. Fails with Op::Open
// numbers: a file that is not a regular file, or was swapped between the
// look and the open, is Denied; a read-only file fails as its open would.
HostFd OpenHostFile(const HostPlace& place, OpenMode mode);

}  // namespace kolm::dos
