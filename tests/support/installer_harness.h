// The harness with the installer's own manifest: for tests that link the
// installation control (kolm_setup), which fills it.
//
//   test::Harness h;
//   test::FillInstallerManifest(h);   // manifest and desktop settings
#pragma once

#include "setup/fill_manifest.h"
#include "support/harness.h"

namespace kolm::test {

// Fills the harness's manifest as the installer does at start-up, and puts
// the desktop settings it makes into the toolkit.
inline void FillInstallerManifest(Harness& harness) {
  FillManifest(harness.ctx.manifest, harness.ui.Desktop());
}

}  // namespace kolm::test
