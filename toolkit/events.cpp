// The event loop's dispatch: keys and clicks for the top modal form.
#include <algorithm>
#include <utility>

#include "toolkit/focus.h"
#include "toolkit/placement.h"
#include "toolkit/text_layout.h"
#include "toolkit/toolkit.h"

namespace kolm::ui {
namespace {

bool IsButton(const Control* c) {
  return c != nullptr && c->Kind() == ControlKind::CommandButton;
}
bool IsTextBox(const Control* c) {
  return c != nullptr && c->Kind() == ControlKind::TextBox;
}

// The usable button of the form that has Default (or Cancel) set.
Control* FindButton(const Form& form, bool cancel) {
  // The first match in the form's own order wins. A button that is hidden, disabled or wholly
  // clipped away is passed over, so Enter or Escape cannot press it.
  for (const auto& c : form.Controls()) {
    if (!IsButton(c.get()) || !CanHoldFocus(*c)) continue;
    if (cancel ? c->Cancel() : c->Default()) return c.get();
  }
  return nullptr;
}

// What an editing key does to a text box's line; nullptr for other keys.
using EditAction = void (*)(EditState&);
EditAction EditActionOf(Key key) {
  static constexpr std::pair<Key, EditAction> kActions[] = {
      {Key::Backspace, [](EditState& s) { DeleteBack(s); }},
      {Key::Delete, [](EditState& s) { DeleteForward(s); }},
      {Key::Left, MoveLeft},
      {Key::Right, MoveRight},
      {Key::Home, MoveHome},
      {Key::End, MoveEnd},
  };
  for (const auto& [k, action] : kActions)
    if (k == key) return action;
  return nullptr;
}

// The cp437 key of a typed character, upper-cased for access keys.
uint8_t AccessKeyOfEvent(const InputEvent& e) {
  const auto code = Cp437Of(e.unicode);
  // Zero stands for no access key: blanks, control codes, 127 and characters outside cp437 end
  // here, and HandleAccessKey gives up on it at once.
  if (!code || *code <= ' ' || *code == 127) return 0;
  return DosUpper(*code);
}

}  // namespace

void Toolkit::Dispatch(ui::Form& form, const InputEvent& event) {
  switch (event.kind) {
    case InputEvent::Kind::Closed:
      throw InputClosed();
    case InputEvent::Kind::Resize:
      MarkDirty();
      return;
    case InputEvent::Kind::Click:
      HandleClick(form, event.x, event.y);
      return;
    case InputEvent::Kind::Key:
      HandleKey(form, event);
      return;
  }
}

void Toolkit::HandleKey(ui::Form& form, const InputEvent& e) {
  ui::Control* focus = form.Focus();
  // A focused control that has since been hidden or disabled counts as no focus here, so Enter
  // goes to the default button. MoveFocus still starts from form.Focus(), so Tab goes on from the
  // old place.
  if (focus != nullptr && !CanHoldFocus(*focus)) focus = nullptr;
  const bool inText = IsTextBox(focus);
  switch (e.key) {
    case Key::Tab:
      return MoveFocus(form, +1);
    case Key::BackTab:
      return MoveFocus(form, -1);
    case Key::Enter:
      // A focused button wins over the default one; from a text box or a check box Enter presses
      // the default button.
      if (IsButton(focus)) return Click(*focus);
      if (ui::Control* button = FindButton(form, false)) return Click(*button);
      return;
    case Key::Escape:
      if (ui::Control* button = FindButton(form, true)) return Click(*button);
      return;
    case Key::Char:
      // Alt is tested before the text box, so access keys work while typing. Without Alt a focused
      // text box takes the character, space included; elsewhere a plain letter acts as an access
      // key.
      if (e.alt) {
        HandleAccessKey(form, AccessKeyOfEvent(e));
        return;
      }
      if (inText) return HandleTyping(*focus, e);
      if (e.unicode == U' ') {
        if (focus != nullptr) Press(*focus);
        return;
      }
      HandleAccessKey(form, AccessKeyOfEvent(e));
      return;
    case Key::Backspace:
    case Key::Delete:
    case Key::Left:
    case Key::Right:
    case Key::Home:
    case Key::End:
      if (inText) return HandleTyping(*focus, e);
      if (e.key == Key::Left) return MoveFocus(form, -1);
      if (e.key == Key::Right) return MoveFocus(form, +1);
      return;
    case Key::Up:
      if (!inText) MoveFocus(form, -1);
      return;
    case Key::Down:
      if (!inText) MoveFocus(form, +1);
      return;
    default:
      return;
  }
}

void Toolkit::HandleTyping(ui::Control& box, const InputEvent& e) {
  // The edit runs on a local state that reaches the box only through ApplyEdit, so a rejected
  // character rings the bell and leaves the box as it was.
  EditState state = box.Edit();
  if (e.key == Key::Char) {
    const auto code = Cp437Of(e.unicode);
    if (!code || *code < ' ' || *code == 127) {
      terminal_.Bell();
      return;
    }
    TypeChar(state, *code);
  } else if (const EditAction edit = EditActionOf(e.key)) {
    edit(state);
  } else {
    return;
  }
  box.ApplyEdit(state);
}

bool Toolkit::HandleAccessKey(ui::Form& form, uint8_t key) {
  if (key == 0) return false;
  const auto& order = form.TabOrder();
  const int n = static_cast<int>(order.size());
  // Search from the control after the focus, so that controls sharing a key
  // are reached in turn.
  auto at = std::find(order.begin(), order.end(), form.Focus());
  // Without a focus, start is -1 and the first step looks at index 0. With four controls and the
  // focus at 2, the steps visit 3, 0, 1 and 2, so the focused control comes last.
  const int start = at == order.end() ? -1 : static_cast<int>(at - order.begin());
  for (int step = 1; step <= n; ++step) {
    ui::Control& c = *order[static_cast<std::size_t>((start + step) % n)];
    // Only being shown is asked here, because a label never passes CanHoldFocus; buttons and check
    // boxes are tested for that in their own case.
    if (!ShownOnForm(c) || AccessKeyOf(c.Caption()) != key) continue;
    switch (c.Kind()) {
      case ControlKind::CommandButton:
      case ControlKind::CheckBox:
        if (!CanHoldFocus(c)) continue;
        FocusControl(c);
        Press(c);
        return true;
      case ControlKind::Label:
        // A label passes the key to the next control that can hold the focus; if none follows, the
        // search goes on.
        if (ui::Control* next = NextFocusable(form, c)) {
          FocusControl(*next);
          return true;
        }
        continue;
      default:
        continue;
    }
  }
  return false;
}

void Toolkit::MoveFocus(ui::Form& form, int direction) {
  if (ui::Control* next = NextInTabCycle(form, form.Focus(), direction)) FocusControl(*next);
}

void Toolkit::Click(ui::Control& control) {
  if (const ClickHandler* handler = control.Parent().HandlerFor(control)) {
    // The handler may unload the form: keep a copy and touch nothing after.
    const ClickHandler run = *handler;
    run();
  }
}

void Toolkit::Toggle(ui::Control& checkBox) {
  // The value changes before the click handler runs, so the handler sees the new state.
  checkBox.SetValue(checkBox.Value() != 0 ? 0 : 1);
  Click(checkBox);
}

void Toolkit::Press(ui::Control& control) {
  // A click handler may unload the form: nothing is touched after it.
  switch (control.Kind()) {
    case ControlKind::CommandButton:
      return Click(control);
    case ControlKind::CheckBox:
      return Toggle(control);
    default:
      return;
  }
}

void Toolkit::HandleClick(ui::Form& form, int x, int y) {
  const Rect screen{0, 0, terminal_.Width(), terminal_.Height()};
  // Only the top form takes clicks; one elsewhere does nothing.
  const ui::Form* hit = nullptr;
  // The top form is last in zOrder_, so the walk runs backwards and stops at the first form under
  // the point.
  for (auto it = zOrder_.rbegin(); it != zOrder_.rend() && hit == nullptr; ++it)
    if (FormRect(**it).Intersect(screen).Contains(x, y)) hit = *it;
  if (hit != &form) return;
  const auto order = DrawOrder(form);
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    ui::Control& c = **it;
    if (!ShownOnForm(c)) continue;
    const Placement p = PlaceControl(form, c, screen);
    if (!p.clip.Contains(x, y)) continue;
    // The topmost shown control at the point decides: a label or an unusable control swallows the
    // click instead of letting it through to what lies beneath.
    if (c.Kind() == ControlKind::Label || !CanHoldFocus(c)) return;
    FocusControl(c);
    switch (c.Kind()) {
      case ControlKind::CommandButton:
      case ControlKind::CheckBox:
        return Press(c);
      case ControlKind::TextBox: {
        EditState state = c.Edit();
        // The caret column counts from the box's interior: with the interior at column 10, a click
        // at column 13 passes 3.
        PlaceCaret(state, x - p.interior.x);
        c.ApplyEdit(state);
        return;
      }
      default:
        return;
    }
  }
}

}  // namespace kolm::ui
