// kolminst: the installer of KOLM-DAT 2.3.
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "services/dos/drives.h"
#include "setup/manifest.h"

int main() {
  using namespace kolm;
  dos::DriveTable drives;
  try {
    const char* home = std::getenv("HOME");
    drives = dos::DriveTable::FromSetting(std::getenv("KOLMINST_DRIVES"),
                                          std::filesystem::current_path(),
                                          home ? home : "/");
  } catch (const dos::DriveConfigError& error) {
    std::fprintf(stderr, "kolminst: %s\n", error.what());
    return 2;
  }
  Manifest manifest;
  ui::DesktopSettings desktop;
  FillManifest(manifest, desktop);
  return 0;
}
