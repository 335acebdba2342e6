// Validation of a directory path typed by the user.
#pragma once

#include <cstdint>

#include "core/context.h"

namespace kolm {

// Decides whether `path` is acceptable as a source or target directory and
// rewrites it in place towards the canonical form (drive, colon, backslash,
// names, closing backslash), also when it is refused. `defaultDrive` ("C:")
// completes a path that begins with a backslash. Returns kTrue or kFalse.
// Leaves the main module's trap mode at skip; the drive of an accepted path
// is the current drive afterwards.
int16_t IsValidPath(Context& ctx, Text& path, const Text& defaultDrive);

}  // namespace kolm
