// A host file as the source of an open file: reads, writes, length and
// stamp straight on its descriptor. What a folder drive opens.
#pragma once

#include <memory>

#include "dos/byte_source.h"
#include "dos/host_fd.h"

namespace kolm::dos {

// A host file, its descriptor taken over.
std::unique_ptr<ByteSource> HostFileSource(HostFd fd);

}  // namespace kolm::dos
