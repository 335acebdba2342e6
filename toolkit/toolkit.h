// The forms toolkit: forms built from registered designs, modal and
// modeless display with its event loop, the message box, the Screen object,
// the desktop settings and the plain text screen behind the forms.
//
// One Toolkit exists per program run; it draws on the Terminal it is given.
//   ui.RegisterForm(design, handlers);
//   Form& f = ui.Form("frmMessage");          // loads the form if needed
//   f.Control("lblMessage").SetCaption(text);
//   ui.ShowModal(f);                          // until a handler hides it
//   ui.UnloadForm(f);
//
// Layer toolkit/: the platform's text-mode forms toolkit; toolkit/term/ is
// its ncursesw back-end. It may include core/ only.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.h"
#include "toolkit/control.h"
#include "toolkit/design.h"
#include "toolkit/desktop.h"
#include "toolkit/failures.h"
#include "toolkit/form.h"
#include "toolkit/geometry.h"
#include "toolkit/modal_answers.h"
#include "toolkit/screen.h"
#include "toolkit/terminal.h"

namespace kolm::ui {

// The terminal's input has ended while a form waited for the user; the
// program cannot go on and should end cleanly.
class InputClosed : public std::runtime_error {
 public:
  InputClosed() : std::runtime_error("input closed") {}
};

enum MessageButtons { ButtonsOk = 0, ButtonsOkCancel = 1 };
enum MessageAnswer { AnswerOk = 1, AnswerCancel = 2 };

// The names of the message box and of its controls: the box is built from
// them, and the answers given in place of the user and the tests find its
// text and its buttons through them.
namespace message_box {
inline constexpr const char* kName = "MessageBox";
inline constexpr const char* kLblText = "lblText";
inline constexpr const char* kCmdOk = "cmdOk";
// Only in the button set ButtonsOkCancel.
inline constexpr const char* kCmdCancel = "cmdCancel";
}  // namespace message_box

class Toolkit {
 public:
  explicit Toolkit(Terminal& terminal);
  Toolkit(const Toolkit&) = delete;
  Toolkit& operator=(const Toolkit&) = delete;
  ~Toolkit();

  // --- Designs ---
  // Registers (or replaces) the design of a form and the click handlers of
  // its code module. A replaced design takes effect at the next load.
  void RegisterForm(FormDesign design, ClickHandlers handlers = {});

  // --- Forms ---
  // The form of that name (case ignored), loaded if it was not. Fails with
  // 424 for a name no design was registered for.
  ui::Form& Form(std::string_view name);
  ui::Form& LoadForm(std::string_view name) { return Form(name); }
  // Hides the form and empties it (controls and created elements dropped).
  void UnloadForm(ui::Form& form);
  void UnloadForm(std::string_view name);
  // Shows the form on top, focuses its first focusable control by TabIndex
  // and runs the event loop until the form is hidden or unloaded. Fails
  // with 400 if the form is already shown modally.
  void ShowModal(ui::Form& form);
  // Shows the form on top, repaints and returns at once.
  void ShowModeless(ui::Form& form);
  void HideForm(ui::Form& form);
  // Repaints the screen at once (draws and presents).
  void Refresh();
  // Repaints the cells of one control at once; the rest of the screen stays
  // as it was last shown, so changes elsewhere wait for their own repaint.
  void Refresh(const ui::Control& control);

  // A modal box with the text (left-aligned, sized to it, centred on the
  // screen) and the buttons of the set: ButtonsOk "OK", ButtonsOkCancel
  // "OK" and "Abbrechen". The focus starts on the first button; Esc answers
  // with the last. Returns AnswerOk or AnswerCancel. Fails with 5 for
  // another button set.
  int MessageBox(const kolm::Text& text, int buttons, const kolm::Text& title);

  // Answers given in place of the user (nullptr: the user answers). While
  // they are set, a modal form or message box asks them wherever it would
  // wait for input, and the terminal's input is never read. A form they
  // cannot answer ends the display as the end of the input does
  // (InputClosed). The answers must outlive their use.
  void SetModalAnswers(ModalAnswers* answers) { answers_ = answers; }

  int TextHeight(std::string_view text) const;
  int TextWidth(std::string_view text) const;

  ui::Screen& Screen() { return screen_; }
  // Desktop colours, fill character and title-bar colours; changes show at
  // the next repaint.
  DesktopSettings& Desktop() { return desktop_; }
  const DesktopSettings& Desktop() const { return desktop_; }
  void SetDesktop(const DesktopSettings& settings);

  // --- The plain text screen ---
  // Clears it; fails with 5 while a form is shown.
  void ClearTextScreen();
  // Writes the text and a line end.
  void PrintLine(const kolm::Text& text);

  Terminal& terminal() { return terminal_; }
  const Terminal& terminal() const { return terminal_; }

  // --- State for drawing and for the forms ---
  // The shown forms, bottom to top.
  const std::vector<ui::Form*>& ZOrder() const { return zOrder_; }
  // The form that has the focus: the top modal form, else the top shown one.
  ui::Form* ActiveForm() const;
  void MarkDirty() { dirty_ = true; }
  bool Dirty() const { return dirty_; }
  void FocusControl(ui::Control& control);
  void PointerChanged();
  void FormUnloading(ui::Form& form);

 private:
  void RunEventLoop(ui::Form& form);
  // Presses what the modal answers give for the form (a message box: its
  // text and buttons, any other form: the form itself).
  void PressAnswer(ui::Form& form);
  // Draws the screen and shows it all, or only the cells of `region`. A
  // screen that has changed its size since the last time is shown all, its
  // forms placed anew first.
  void Present(const Rect* region = nullptr);
  // Places every loaded form again by the rule it carries, for a screen of
  // that size.
  void PlaceFormsAnew(int width, int height);
  void BringToFront(ui::Form& form);
  void DropFromScreen(ui::Form& form);

  // Event handling (events.cpp), for the top modal form.
  void Dispatch(ui::Form& form, const InputEvent& event);
  void HandleKey(ui::Form& form, const InputEvent& event);
  void HandleClick(ui::Form& form, int x, int y);
  void HandleTyping(ui::Control& box, const InputEvent& event);
  bool HandleAccessKey(ui::Form& form, uint8_t key);
  void MoveFocus(ui::Form& form, int direction);
  void Click(ui::Control& control);
  void Toggle(ui::Control& checkBox);
  // Space, an access key or a click on a button clicks it, on a check box
  // toggles it; other kinds do nothing.
  void Press(ui::Control& control);

  Terminal& terminal_;
  ui::Screen screen_;
  DesktopSettings desktop_;
  std::vector<std::unique_ptr<ui::Form>> forms_;
  std::vector<ui::Form*> zOrder_;
  std::vector<ui::Form*> modalStack_;
  bool dirty_ = true;
  CellGrid shown_;  // the screen as last given to the terminal
  // The screen size the forms were last placed for.
  int placedWidth_ = -1;
  int placedHeight_ = -1;
  int pointerSent_ = -1;
  ModalAnswers* answers_ = nullptr;
  // The message boxes being shown, innermost last, with what they were
  // given.
  struct BoxQuestion {
    const ui::Form* box;
    const kolm::Text* text;
    int buttons;
    const kolm::Text* title;
  };
  std::vector<BoxQuestion> boxQuestions_;
};

}  // namespace kolm::ui
