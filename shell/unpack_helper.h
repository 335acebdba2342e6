// Where the installer finds kolminst-unpack, the helper program that
// unpacks self-extracting archives (shell/unpack/). The installer looks for
// it before it draws anything, so that an installation without it stops at
// once instead of ending without the spectra.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace kolm {

// The places the helper is looked for, in this order: next to the running
// program (the build tree, or an installation that keeps it there), the
// libexec folder beside the running program's bin folder (an installation
// moved to another prefix), the libexec folder the build was configured
// for.
std::vector<std::filesystem::path> UnpackHelperPlaces();

// Whether `file` is a regular file this process may run.
bool IsRunnableFile(const std::filesystem::path& file);

// The first of those places that holds a regular file this process may
// run; nothing when none does.
std::optional<std::filesystem::path> FindUnpackHelper();

}  // namespace kolm
