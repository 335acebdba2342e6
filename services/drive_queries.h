// Free space of a drive and the time stamp of a copied file.
#pragma once

#include <cstdint>

#include "core/context.h"

namespace kolm {

// Free bytes of the drive named by the first character of `drive`, which is
// rewritten to the upper-case letter and a colon ("c" becomes "C:"). The
// current drive is the same before and after.
int32_t QueryDriveFreeBytes(Context& ctx, Text& drive);

// Gives the file `target` the date and time stamp of `source`. A failure to
// open either file reaches the caller as kolm::Failure.
void CloneFileTimes(Context& ctx, const Text& source, const Text& target);

}  // namespace kolm
