// How the host's refusals become DOS failure numbers. Every failure the
// operating-system layer raises goes through FailureOf, so the whole mapping
// stands in one table.
#pragma once

namespace kolm::dos {

// Why an operation failed, in host-independent terms.
enum class Cause {
  MissingDrive,    // no such drive letter (or not a letter)
  NotReady,        // the drive's root is missing or unreadable
  WriteProtected,  // read-only file system
  Device,          // an input/output error of the device
  Malformed,       // a name DOS cannot express
  PathNotFound,    // a directory on the way is missing, .. above the root, path too long
  NotFound,        // the entry itself is missing
  Denied,          // access denied, the entry exists, is busy or not empty
  NoSpace,         // the disk or the user's quota is full
  Other,           // anything else the host reports
};

// The kind of operation, which decides some of the numbers.
enum class Op {
  Directory,  // drive, directory and entry operations
  Open,       // opening a file
  Listing,    // directory listings and search patterns
  Transfer,   // reading, writing and closing an open file
};

// The DOS failure number of a cause in an operation.
int FailureOf(Cause cause, Op op);

// The cause of a host errno value.
Cause CauseOfErrno(int error);

// Throw the Failure of a cause or of the errno value.
[[noreturn]] void Fail(Cause cause, Op op);
[[noreturn]] void FailErrno(int error, Op op);

}  // namespace kolm::dos
