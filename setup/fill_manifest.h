// The package description built into the installer.
#pragma once

#include "core/manifest.h"
#include "toolkit/desktop.h"

namespace kolm {

// Fills every field of the manifest and makes the desktop settings (colours
// and fill character), in the order the installer has always done it.
void FillManifest(Manifest& manifest, ui::DesktopSettings& desktop);

}  // namespace kolm
