#include "dos/failures.h"

#include <cerrno>

#include "core/failure.h"

namespace kolm::dos {

int FailureOf(Cause cause, Op op) {
  switch (cause) {
    case Cause::MissingDrive:
      // Selecting a missing drive is refused as an unavailable device; a
      // directory operation on a path of that drive finds no path.
      return op == Op::Directory ? kPathNotFound : kDeviceUnavailable;
    case Cause::NotReady:
      return kDiskNotReady;
    case Cause::WriteProtected:
      return kPermissionDenied;
    case Cause::Device:
      return kDeviceIoError;
    case Cause::Malformed:
      return op == Op::Directory ? kPathNotFound : kBadFileName;
    case Cause::PathNotFound:
      return op == Op::Open ? kPathFileAccessError : kPathNotFound;
    case Cause::NotFound:
      return op == Op::Open ? kPathFileAccessError : kPathNotFound;
    case Cause::Denied:
      return kPathFileAccessError;
    case Cause::NoSpace:
      return op == Op::Transfer ? kDeviceIoError : kPathFileAccessError;
    case Cause::Other:
      break;
  }
  switch (op) {
    case Op::Open:
      return kPathFileAccessError;
    case Op::Transfer:
      return kDeviceIoError;
    case Op::Directory:
    case Op::Listing:
      break;
  }
  return kPathNotFound;
}

Cause CauseOfErrno(int error) {
  switch (error) {
    case EROFS:
      return Cause::WriteProtected;
    case EIO:
      return Cause::Device;
    case ENOENT:
    case EXDEV:  // a link that leads out of the drive: as if nothing were there
      return Cause::NotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
      return Cause::PathNotFound;
    case ELOOP:  // a link where a file is written, which is never followed
    case EACCES:
    case EPERM:
    case EEXIST:
    case ENOTEMPTY:
    case EBUSY:
    case EISDIR:
    case ETXTBSY:
      return Cause::Denied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return Cause::NoSpace;
    default:
      return Cause::Other;
  }
}

void Fail(Cause cause, Op op) {
  throw Failure(FailureOf(cause, op));
}

void FailErrno(int error, Op op) {
  Fail(CauseOfErrno(error), op);
}

}  // namespace kolm::dos
