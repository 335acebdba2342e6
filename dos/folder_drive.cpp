#include "dos/folder_drive.h"

#include <fcntl.h>

namespace kolm::dos {

HostFd FolderDrive::OpenRoot(Op op) const {
  // The configured folder itself is the user's choice and is opened by its
  // name; nothing below it is.
  HostFd root(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root) Fail(Cause::NotReady, op);
  return root;
}

void FolderDrive::CheckReady(Op op) {
  OpenRoot(op);
}

}  // namespace kolm::dos
