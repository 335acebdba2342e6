/*
 * Keeps the registered forms, shows them modally or modelessly and paints them on the terminal.
 * ShowModal puts a form on the modal stack and runs an event loop for it: each pass repaints if
 * the screen is dirty, then handles one terminal event or one supplied answer, until the form is
 * hidden or unloaded. The z-order decides what is painted, while ActiveForm looks at the modal
 * stack first. Present paints the shown forms into a grid and gives it to the terminal.
 */
#include "toolkit/toolkit.h"

#include <algorithm>

#include "toolkit/focus.h"
#include "toolkit/names.h"
#include "toolkit/paint.h"
#include "toolkit/placement.h"
#include "toolkit/text_layout.h"

namespace kolm::ui {

int Screen::Width() const {
  return toolkit_.terminal().Width();
}
int Screen::Height() const {
  return toolkit_.terminal().Height();
}

void Screen::SetMousePointer(int shape) {
  RequireValid(IsPointerShape(shape));
  mousePointer_ = shape;
  toolkit_.PointerChanged();
}

Toolkit::Toolkit(Terminal& terminal) : terminal_(terminal), screen_(*this) {}

Toolkit::~Toolkit() = default;

void Toolkit::RegisterForm(FormDesign design, ClickHandlers handlers) {
  for (auto& form : forms_) {
    if (SameName(form->Name(), design.Name)) {
      // Redesigning in place keeps the form's address, which zOrder_ and modalStack_ may hold.
      form->Redesign(std::move(design), std::move(handlers));
      return;
    }
  }
  forms_.push_back(std::make_unique<ui::Form>(*this, std::move(design), std::move(handlers)));
}

ui::Form& Toolkit::Form(std::string_view name) {
  for (auto& form : forms_) {
    if (SameName(form->Name(), name)) {
      form->Load();
      return *form;
    }
  }
  throw Failure(kFormNotFound);
}

void Toolkit::UnloadForm(ui::Form& form) {
  form.Unload();
  PointerChanged();
}

void Toolkit::UnloadForm(std::string_view name) {
  for (auto& form : forms_)
    if (SameName(form->Name(), name)) return UnloadForm(*form);
  throw Failure(kFormNotFound);
}

// Leaves modalStack_ alone: ActiveForm skips a form that is not loaded, and ShowModal removes its
// own entry when its loop ends.
void Toolkit::FormUnloading(ui::Form& form) {
  DropFromScreen(form);
  MarkDirty();
}

void Toolkit::BringToFront(ui::Form& form) {
  // Removed first, so that a form stands in zOrder_ at most once.
  DropFromScreen(form);
  zOrder_.push_back(&form);
  MarkDirty();
}

void Toolkit::DropFromScreen(ui::Form& form) {
  zOrder_.erase(std::remove(zOrder_.begin(), zOrder_.end(), &form), zOrder_.end());
}

ui::Form* Toolkit::ActiveForm() const {
  // Searches from the innermost modal form outwards. With A and B on the stack and B just hidden,
  // A is active even before B's ShowModal has returned.
  for (auto it = modalStack_.rbegin(); it != modalStack_.rend(); ++it)
    if ((*it)->Loaded() && (*it)->Visible()) return *it;
  return zOrder_.empty() ? nullptr : zOrder_.back();
}

void Toolkit::ShowModal(ui::Form& form) {
  form.Load();
  if (std::find(modalStack_.begin(), modalStack_.end(), &form) != modalStack_.end())
    throw Failure(kFormAlreadyShown);
  form.SetShown(true);
  BringToFront(form);
  form.SetFocusControl(FirstInTabCycle(form));
  modalStack_.push_back(&form);
  // Takes the form off the stack also when an exception such as InputClosed leaves the event loop.
  // After a normal end the entry is already gone and this erase removes nothing.
  struct Pop {
    std::vector<ui::Form*>& stack;
    ui::Form* form;
    ~Pop() { stack.erase(std::remove(stack.begin(), stack.end(), form), stack.end()); }
  } pop{modalStack_, &form};
  PointerChanged();
  RunEventLoop(form);
  // The closed form disappears at once, also when no event loop follows
  // (a message box over the status form while files are copied).
  modalStack_.erase(std::remove(modalStack_.begin(), modalStack_.end(), &form), modalStack_.end());
  PointerChanged();
  Present();
}

void Toolkit::RunEventLoop(ui::Form& form) {
  while (form.Loaded() && form.Visible()) {
    if (dirty_) Present();
    if (answers_ != nullptr) {
      PressAnswer(form);
    } else {
      Dispatch(form, terminal_.NextEvent());
    }
  }
}

void Toolkit::PressAnswer(ui::Form& form) {
  ui::Control* answer = nullptr;
  const auto box = std::find_if(boxQuestions_.rbegin(), boxQuestions_.rend(),
                                [&form](const BoxQuestion& q) { return q.box == &form; });
  if (box != boxQuestions_.rend()) {
    // Cancel counts only with ButtonsOkCancel, as the other set has no such button to look up; any
    // other answer presses OK.
    const bool cancel =
        answers_->AnswerMessageBox(*box->text, box->buttons, *box->title) == AnswerCancel &&
        box->buttons == ButtonsOkCancel;
    answer = &form.Control(cancel ? message_box::kCmdCancel : message_box::kCmdOk);
  } else {
    answer = answers_->AnswerForm(form);
  }
  // Only what the user could press: a button or check box of this form
  // that can take the focus. Anything else would leave the form waiting.
  if (answer == nullptr || &answer->Parent() != &form || !CanHoldFocus(*answer) ||
      (answer->Kind() != ControlKind::CommandButton && answer->Kind() != ControlKind::CheckBox))
    throw InputClosed();
  // As a click does: the focus goes to the control, then it is pressed.
  FocusControl(*answer);
  Press(*answer);
}

void Toolkit::ShowModeless(ui::Form& form) {
  form.Load();
  form.SetShown(true);
  BringToFront(form);
  // Unlike ShowModal, this keeps a focus the form already has.
  if (form.Focus() == nullptr) form.SetFocusControl(FirstInTabCycle(form));
  PointerChanged();
  Present();
}

// The modal stack is not touched: a ShowModal running for this form finds it hidden at the next
// loop test and returns.
void Toolkit::HideForm(ui::Form& form) {
  form.Load();
  form.SetShown(false);
  DropFromScreen(form);
  MarkDirty();
  PointerChanged();
}

void Toolkit::Refresh() {
  Present();
}

void Toolkit::Refresh(const ui::Control& control) {
  const Rect screen{0, 0, terminal_.Width(), terminal_.Height()};
  const Rect region = PlaceControl(control.Parent(), control, screen).clip;
  Present(&region);
}

void Toolkit::PlaceFormsAnew(int width, int height) {
  // The registered forms, then those shown without a design of their own
  // (message boxes).
  for (auto& form : forms_) form->PlaceAnew(width, height);
  for (ui::Form* shown : zOrder_) {
    const bool registered = std::any_of(forms_.begin(), forms_.end(),
                                        [shown](const auto& form) { return form.get() == shown; });
    if (!registered) shown->PlaceAnew(width, height);
  }
}

void Toolkit::Present(const Rect* region) {
  terminal_.PollSize();
  const int width = terminal_.Width();
  const int height = terminal_.Height();
  // The placed size starts at -1, so the first call places the forms. A new size can move any of
  // them, so a region is widened to the whole screen.
  if (width != placedWidth_ || height != placedHeight_) {
    placedWidth_ = width;
    placedHeight_ = height;
    PlaceFormsAnew(width, height);
    region = nullptr;
  }
  if (!terminal_.ShowsGrid()) {
    // Cleared although nothing is drawn, or the event loop would call Present again on every pass.
    dirty_ = false;
    return;
  }
  Scene scene;
  scene.width = width;
  scene.height = height;
  scene.desktop = desktop_;
  for (const ui::Form* f : zOrder_)
    if (f->Loaded() && f->Visible()) scene.forms.push_back(f);
  scene.active = ActiveForm();
  CellGrid grid;
  Cursor cursor;
  Paint(scene, grid, cursor);
  if (region == nullptr || shown_.width() != grid.width() || shown_.height() != grid.height()) {
    shown_ = std::move(grid);
    dirty_ = false;
  } else {
    // The whole scene was painted, but only these cells are taken over, and dirty_ stays as it was
    // so that changes elsewhere still get their repaint. On a screen 80 wide, a region 20 wide
    // from x 70 is cut to columns 70 to 79.
    const Rect cells = region->Intersect({0, 0, grid.width(), grid.height()});
    for (int y = cells.y; y < cells.Bottom(); ++y)
      for (int x = cells.x; x < cells.Right(); ++x) shown_.at(x, y) = grid.at(x, y);
  }
  terminal_.Present(shown_, cursor);
}

void Toolkit::FocusControl(ui::Control& control) {
  if (!CanHoldFocus(control)) throw Failure(kIllegalFunctionCall);
  control.Parent().SetFocusControl(&control);
  MarkDirty();
  PointerChanged();
}

void Toolkit::PointerChanged() {
  // A shape of 0 defers to the next in line: the screen, the focused control, then the active
  // form. With 0, 0 and 2 the form's 2 is sent.
  int pointer = screen_.MousePointer();
  if (pointer == 0) {
    if (const ui::Form* form = ActiveForm()) {
      const ui::Control* focus = form->Focus();
      pointer = focus != nullptr && focus->MousePointer() != 0 ? focus->MousePointer()
                                                               : form->MousePointer();
    }
  }
  // pointerSent_ starts at -1, so the first shape goes out even if it is 0.
  if (pointer == pointerSent_) return;
  pointerSent_ = pointer;
  terminal_.SetMousePointer(pointer);
}

int Toolkit::TextHeight(std::string_view text) const {
  // The qualifier is needed: a plain TextHeight would find this method and call itself without
  // end.
  return ui::TextHeight(text);
}
int Toolkit::TextWidth(std::string_view text) const {
  return ui::TextWidth(text);
}

void Toolkit::SetDesktop(const DesktopSettings& settings) {
  desktop_ = settings;
  MarkDirty();
}

void Toolkit::ClearTextScreen() {
  // Tested before anything is cleared, so a refused call leaves the text as it was.
  for (const ui::Form* f : zOrder_)
    if (f->Loaded() && f->Visible()) throw Failure(kIllegalFunctionCall);
  terminal_.ClearText();
  MarkDirty();
}

void Toolkit::PrintLine(const kolm::Text& text) {
  terminal_.WriteText(text + "\r\n");
  MarkDirty();
}

}  // namespace kolm::ui
