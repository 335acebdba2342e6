// A harness with the installer's manifest and the four forms registered,
// and golden screens under tests/dialogs/golden.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "dialogs/dialogs.h"
#include "support/harness.h"
#include "support/installer_harness.h"
#include "toolkit/screen_dump.h"
#include "toolkit/toolkit.h"

namespace kolm::test {

using ui::InputEvent;
using ui::Key;

inline InputEvent Press(Key key) {
  return InputEvent::Press(key);
}
// The access key of a button: Alt and the letter.
inline InputEvent Alt(char32_t letter) {
  return InputEvent::Typed(letter, true);
}

// Compares a screen with tests/dialogs/golden/<name>.screen (written anew
// with KOLM_UPDATE_GOLDEN=1).
inline void ExpectGolden(const ui::Snapshot& screen, const std::string& name) {
  const auto golden =
      std::filesystem::path(KOLM_TEST_DATA) / "dialogs" / "golden" / (name + ".screen");
  const ui::GoldenResult match = ui::MatchGolden(ui::DumpScreen(screen), golden);
  EXPECT_TRUE(match) << match.message << "\nthe screen was:\n" << ui::DumpText(screen.grid);
}

class DialogTest : public ::testing::Test {
 protected:
  explicit DialogTest(HarnessOptions options = {}) : h_(std::move(options)) {
    FillInstallerManifest(h_);
    RegisterForms(h_.ctx);
  }

  // The form on top of the screen (a dialog, or a message box over it).
  ui::Form& Top() { return *h_.ui.ZOrder().back(); }

  Harness h_;
};

}  // namespace kolm::test
