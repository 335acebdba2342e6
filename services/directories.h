// Creation of the target directory chain, and the probe whether a file can
// be read.
#pragma once

#include <cstdint>

#include "core/context.h"

namespace kolm {

// Makes every missing level of `path` from the drive's root down and enters
// it; on success the path's drive is current and its deepest level the
// current directory. Appends a closing backslash to `path` if it lacks one.
// On failure tells the user and returns kFalse.
int16_t BuildDirectoryChain(Context& ctx, Text& path);

// kTrue if the file can be opened for reading; no message.
int16_t ProbeFileExists(Context& ctx, const Text& file);

}  // namespace kolm
