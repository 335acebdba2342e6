// Decoding a self-extracting program and unpacking it in one process: the
// helper's records handed straight to the installer's side. This is what
// `kolminst-unpack FILE` shows by hand (with a target that writes
// nothing), and what the tests and the fuzz targets check without a
// second process. The installer itself never does this: it runs the
// decoder in the helper's process (shell/unpack_helper.h).
#pragma once

#include "core/text.h"
#include "shell/console.h"
#include "shell/sfx_archive.h"
#include "shell/unpack_target.h"

namespace kolm::sfx {

// Unpacks the DOS program `file`, whose name the user knows as `name`,
// through `target`, telling it on `console` as the installer does
// (shell/unpack_reading.h). Returns whether every entry was unpacked.
bool UnpackInProcess(const ArchiveFile& file, const Text& name, UnpackTarget& target,
                     Console& console);

}  // namespace kolm::sfx
