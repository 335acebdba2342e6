/*
 * Decides from a control's state and placement whether it can take the focus, and searches the
 * form's focus order for the next one that can. Nothing is cached, so each answer reflects the
 * present state.
 */
#include "toolkit/focus.h"

#include <algorithm>
#include <climits>

#include "toolkit/placement.h"

namespace kolm::ui {
namespace {

// Stands in for the screen, so that only containers and the form clip a control. The quarter and
// half limits keep x + width within int.
const Rect kEverywhere{INT_MIN / 4, INT_MIN / 4, INT_MAX / 2, INT_MAX / 2};

}  // namespace

bool CanHoldFocus(const Control& control) {
  if (control.Kind() == ControlKind::Label) return false;
  for (const Control* c = &control; c != nullptr; c = c->Container())
    if (!c->Visible() || !c->Enabled()) return false;
  return !PlaceControl(control.Parent(), control, kEverywhere).clip.Empty();
}

bool InTabCycle(const Control& control) {
  return control.TabStop() && CanHoldFocus(control);
}

Control* FirstInTabCycle(const Form& form) {
  for (Control* c : form.TabOrder())
    if (InTabCycle(*c)) return c;
  return nullptr;
}

Control* NextInTabCycle(const Form& form, const Control* from, int direction) {
  const auto& order = form.TabOrder();
  const int n = static_cast<int>(order.size());
  if (n == 0) return nullptr;
  auto it = std::find(order.begin(), order.end(), from);
  int start = it == order.end() ? (direction > 0 ? -1 : n) : static_cast<int>(it - order.begin());
  for (int step = 1; step <= n; ++step) {
    // Adding n keeps the index from going negative: with n = 4, start 0 and direction -1, -1
    // becomes 3. The last step returns to the start, so a lone tab stop finds itself.
    const int i = ((start + direction * step) % n + n) % n;
    if (InTabCycle(*order[static_cast<std::size_t>(i)])) return order[static_cast<std::size_t>(i)];
  }
  return nullptr;
}

Control* NextFocusable(const Form& form, const Control& from) {
  const auto& order = form.TabOrder();
  auto it = std::find(order.begin(), order.end(), &from);
  if (it == order.end()) return nullptr;
  for (++it; it != order.end(); ++it)
    if (CanHoldFocus(**it)) return *it;
  return nullptr;
}

}  // namespace kolm::ui
