// A file of an image drive as the source of an open file: read through its
// cluster chain, or written through the image's writer (fat_writer.h).
#pragma once

#include <functional>
#include <memory>

#include "dos/byte_source.h"
#include "dos/fat_image.h"
#include "dos/fat_writer.h"

namespace kolm::dos {

// Records a stamp in a file's directory entry; throws Failure where the
// image is not written (70) or the entry is gone.
using EntryStamper = std::function<void(const FatStamp& stamp)>;

// A file of an image opened for reading, with the stamp of its directory
// entry. A stamp given to the handle (the copy gives the copied file its
// source's stamp on a handle opened for reading) reaches the entry at the
// close through `stamper`; a refusal there is passed over, as the host's
// refusal of a stamp is.
std::unique_ptr<ByteSource> ImageFileSource(FatFile file, FileStamp stamp, EntryStamper stamper);

// A file of an image opened for writing (and reading). Its stamp is the
// one given to the handle, else the time of its last write, else
// `stamp` (its entry's when it was opened); the entry gets it at the close.
std::unique_ptr<ByteSource> ImageWriteSource(std::unique_ptr<FatWriteFile> file, FileStamp stamp,
                                             FatClock clock);

}  // namespace kolm::dos
