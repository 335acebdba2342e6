// Answers to the modal dialogs given in place of the user, for a run that
// has no one at a terminal. Set on the toolkit (Toolkit::SetModalAnswers),
// it is asked wherever the event loop of a modal form would wait for input,
// so that the forms' own click handlers run as they do after a key.
#pragma once

#include "core/text.h"

namespace kolm::ui {

class Control;
class Form;

class ModalAnswers {
 public:
  virtual ~ModalAnswers() = default;

  // `form` is shown modally and waits. Returns the control the user would
  // press (a command button is clicked, a check box toggled), having first
  // set what the user would type or tick; nullptr when the form has no
  // answer. A control that is not a usable control of `form` is no answer
  // either. A form that stays open after the press is asked again.
  virtual Control* AnswerForm(Form& form) = 0;

  // A message box waits: its text and title as given to MessageBox, and its
  // button set (ButtonsOk, ButtonsOkCancel). Returns AnswerOk or
  // AnswerCancel.
  virtual int AnswerMessageBox(const Text& text, int buttons, const Text& title) = 0;
};

}  // namespace kolm::ui
