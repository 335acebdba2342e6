// Which controls can take the focus, and the order Tab moves it in.
#pragma once

#include "toolkit/control.h"
#include "toolkit/form.h"

namespace kolm::ui {

// A control can hold the focus if it is not a label, it and its containers
// are visible and enabled, and some of it lies within its container's
// interior (a control moved outside the form cannot be reached).
bool CanHoldFocus(const Control& control);

// Tab stops among those: the controls Tab and Shift+Tab move through.
bool InTabCycle(const Control& control);

// The first control of the tab cycle by TabIndex, or nullptr.
Control* FirstInTabCycle(const Form& form);

// The next (direction +1) or previous (-1) control of the tab cycle after
// `from` (which need not be in the cycle itself), wrapping around; nullptr
// if the cycle is empty.
Control* NextInTabCycle(const Form& form, const Control* from, int direction);

// The first control after `from` in TabIndex order that can hold the focus
// (where the access key of a label sends it), or nullptr.
Control* NextFocusable(const Form& form, const Control& from);

}  // namespace kolm::ui
