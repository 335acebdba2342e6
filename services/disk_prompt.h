// Prompt for the next distribution diskette.
#pragma once

#include <cstdint>

#include "core/context.h"

namespace kolm {

// Returns kTrue once `expectedFile` can be found; until then rings the bell
// and asks for diskette `disk`. kFalse when the user gives up.
int16_t AwaitDisk(Context& ctx, int16_t disk, const Text& expectedFile);

}  // namespace kolm
