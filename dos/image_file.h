// A file of an image drive as the source of an open file: read through its
// cluster chain, read only, with the stamp of its directory entry.
#pragma once

#include <memory>

#include "dos/byte_source.h"
#include "dos/fat_image.h"

namespace kolm::dos {

// A file of an image, read only, with the stamp of its directory entry.
std::unique_ptr<ByteSource> ImageFileSource(FatFile file, FileStamp stamp);

}  // namespace kolm::dos
