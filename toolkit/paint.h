// Drawing the desktop and the shown forms into a cell grid.
#pragma once

#include <vector>

#include "toolkit/desktop.h"
#include "toolkit/form.h"
#include "toolkit/terminal.h"

namespace kolm::ui {

struct Scene {
  int width = 0;
  int height = 0;
  DesktopSettings desktop;
  std::vector<const Form*> forms;  // shown forms, bottom to top
  const Form* active = nullptr;    // the form with the focus (its title bar lit)
};

// Draws the desktop fill, then each form in z-order with its shadow, border,
// caption and controls. The cursor shows at the caret of a focused text box
// of the active form.
void Paint(const Scene& scene, CellGrid& grid, Cursor& cursor);

}  // namespace kolm::ui
