// Copy of one distribution file into the target directory.
#pragma once

#include <cstdint>

#include "core/context.h"
#include "services/copy_progress.h"

namespace kolm {

// Copies `name` (the 12-character name field) from `sourceDir` to
// `targetDir` (closing backslashes appended to the copies the caller
// passes), in the fixed piece sizes, with the source's stamp. Shows the two
// names and advances the gauge through `progress`. Returns kTrue when the
// file was copied and stamped, kFalse otherwise (with a message only when
// the source cannot be opened for reading).
int16_t TransferFile(Context& ctx, CopyProgress& progress, Text sourceDir, Text targetDir,
                     const Text& name);

}  // namespace kolm
