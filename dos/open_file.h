// One file the installer has open under a file number.
#pragma once

#include <optional>

#include "dos/dos.h"

namespace kolm::dos {

struct Dos::OpenFile {
  int fd = -1;
  std::optional<FileStamp> stamp;  // recorded by SetFileTime, applied at close
};

}  // namespace kolm::dos
