// Program-wide state of one installer run, created by main and passed down,
// so that a test can run many installations in one process.
#pragma once

#include <cstdint>
#include <vector>

#include "core/manifest.h"
#include "core/trap.h"

namespace kolm {

namespace dos {
class Dos;
}
namespace ui {
class Toolkit;
}

struct Context {
  Context(dos::Dos& dosLayer, ui::Toolkit& toolkit) : dos(dosLayer), ui(toolkit) {}

  Manifest manifest;
  Text SourcePath;
  Text TargetPath;
  std::vector<int16_t> ComponentChosen;  // 1..ComponentCount, element 0 unused
  float GaugeProgress = 0.0f;            // the status gauge's fill in blocks
  Trap trap;                             // the main module's trap

  dos::Dos& dos;    // the operating-system layer
  ui::Toolkit& ui;  // the forms toolkit and the plain text screen
};

}  // namespace kolm
