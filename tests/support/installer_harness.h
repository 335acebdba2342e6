// The harness with the installer's own manifest: for tests that link the
// installation control (kolm_setup), which fills it.
//
//   test::Harness h;
//   test::FillInstallerManifest(h);   // manifest and desktop settings
#pragma once

#include <string>
#include <vector>

#include "setup/fill_manifest.h"
#include "support/harness.h"

namespace kolm::test {

// Fills the harness's manifest as the installer does at start-up, and puts
// the desktop settings it makes into the toolkit.
inline void FillInstallerManifest(Harness& harness) {
  FillManifest(harness.ctx.manifest, harness.ui.Desktop());
}

// The names of the package's files, in the order of the file table,
// without the blanks that pad a name field to 12 characters.
inline std::vector<std::string> PackageFiles(const Harness& harness) {
  std::vector<std::string> names;
  const Manifest& m = harness.ctx.manifest;
  for (int k = 1; k <= m.FileCount; ++k) {
    const Text& field = m.FileTable[k].Name;
    names.push_back(field.substr(0, field.find_last_not_of(' ') + 1));
  }
  return names;
}

// The answers of the usual scripts, and the start of the one message of
// the failure ending.
inline const ui::InputEvent kEnter = ui::InputEvent::Press(ui::Key::Enter);
inline const ui::InputEvent kAltB = ui::InputEvent::Typed(U'b', true);  // "&Beenden"
inline constexpr const char* kFailureMessage =
    "Das Programm wurde auf Ihrem System nicht ordnungsgemäß installiert.";

// The screen as text, one row a line (UTF-8).
inline std::string ScreenText(const ui::Snapshot& s) {
  std::string out;
  for (int y = 0; y < s.grid.height(); ++y) out += s.Row(y) + "\n";
  return out;
}

// The plain text screen since it was last cleared, one line a line (UTF-8).
inline std::string TextScreenOf(const Harness& harness) {
  std::string out;
  for (const Text& line : harness.terminal.TextScreen()) out += Utf8Of(line) + "\n";
  return out;
}

}  // namespace kolm::test
