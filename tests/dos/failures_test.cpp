#include "dos/failures.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace kolm::dos {
namespace {

TEST(FailureMapping, HostErrorsByOperation) {
  struct Case {
    int error;
    Op op;
    int failure;
  } const cases[] = {
      {EROFS, Op::Directory, 70},
      {EROFS, Op::Open, 70},
      {EROFS, Op::Transfer, 70},
      {EIO, Op::Directory, 57},
      {EIO, Op::Transfer, 57},
      {ENOSPC, Op::Transfer, 57},
      {EDQUOT, Op::Transfer, 57},
      {ENOSPC, Op::Directory, 75},
      {EACCES, Op::Open, 75},
      {EPERM, Op::Open, 75},
      {ENOENT, Op::Open, 75},
      {ENOTDIR, Op::Open, 75},
      {EEXIST, Op::Directory, 75},
      {ENOTEMPTY, Op::Directory, 75},
      {EACCES, Op::Directory, 75},
      {ENOENT, Op::Directory, 76},
      {ENOTDIR, Op::Directory, 76},
      {ENAMETOOLONG, Op::Listing, 76},
      {EBADF, Op::Transfer, 57},
      {EINVAL, Op::Open, 75},
      {EINVAL, Op::Directory, 76},
      // A link that leads out of the drive is a missing entry; a link where
      // a file is written (never followed) is refused access.
      {EXDEV, Op::Open, 75},
      {EXDEV, Op::Directory, 76},
      {EXDEV, Op::Listing, 76},
      {ELOOP, Op::Open, 75},
      {ELOOP, Op::Directory, 75},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FailureOf(CauseOfErrno(c.error), c.op), c.failure)
        << "errno " << c.error << " op " << static_cast<int>(c.op);
  }
}

}  // namespace
}  // namespace kolm::dos
