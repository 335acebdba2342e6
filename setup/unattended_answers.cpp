/*
 * Stands in for the user: for each form it returns the button to press, and for each message box
 * the answer code. AnswerForm picks a handler by the form's name, and the handler fills in the
 * path or ticks the options before it returns the button. The set asked_ is shared by the path,
 * options and message box answers, and a question already in it is turned down.
 */
#include "setup/unattended_answers.h"

#include <string>
#include <utility>

#include "dialogs/form_names.h"
#include "setup/installation.h"
#include "setup/message_line.h"
#include "setup/output_stream.h"
#include "toolkit/names.h"
#include "toolkit/toolkit.h"

namespace kolm {

UnattendedAnswers::UnattendedAnswers(const Manifest& manifest, UnattendedChoices choices,
                                     std::ostream& messages)
    : manifest_(manifest), choices_(std::move(choices)), messages_(messages) {}

ui::Control* UnattendedAnswers::AnswerForm(ui::Form& form) {
  if (ui::SameName(form.Name(), message_form::kName)) return AnswerMessage(form);
  if (ui::SameName(form.Name(), path_form::kName)) return AnswerPath(form);
  if (ui::SameName(form.Name(), option_form::kName)) return AnswerOptions(form);
  return nullptr;
}

int UnattendedAnswers::AnswerMessageBox(const Text& text, int buttons, const Text&) {
  Tell(text);
  // The button test comes first, so only OK/Cancel boxes are recorded; a box with other buttons
  // gets OK however often it returns.
  if (buttons == ui::ButtonsOkCancel && AskedBefore("MessageBox:" + text)) return ui::AnswerCancel;
  return ui::AnswerOk;
}

ui::Control* UnattendedAnswers::AnswerMessage(ui::Form& form) {
  const Text& text = form.Control(message_form::kLblMessage).Caption();
  if (text == manifest_.WelcomeText || text == manifest_.ClosingText)
    return &form.Control(message_form::kCmdContinue);
  // The only other message: a file that could not be copied.
  Tell(text);
  if (!choices_.skipFailed) return &form.Control(message_form::kCmdExit);
  ++skipped_;
  return &form.Control(message_form::kCmdContinue);
}

ui::Control* UnattendedAnswers::AnswerPath(ui::Form& form) {
  const Text& prompt = form.Control(path_form::kLblPrompt).Caption();
  const bool source = prompt == SourcePrompt();
  // The prompt is part of the key, so source and target count as separate questions. A prompt that
  // is neither of them exits without being recorded.
  if ((!source && prompt != TargetPrompt()) || AskedBefore(path_form::kName + (":" + prompt)))
    return &form.Control(path_form::kCmdExit);
  const std::optional<Text>& path = source ? choices_.source : choices_.target;
  if (path) form.Control(path_form::kTxtPath).SetText(*path);
  return &form.Control(path_form::kCmdContinue);
}

ui::Control* UnattendedAnswers::AnswerOptions(ui::Form& form) {
  if (AskedBefore(option_form::kName)) return &form.Control(option_form::kCmdExit);
  if (!choices_.components.empty()) {
    for (const auto& control : form.Controls()) {
      const int k = control->Index();
      if (!ui::SameName(control->Name(), option_form::kChkOption) || k < 0) continue;
      // With components {kFalse, kFalse, kTrue}, index 2 is ticked, 0 and 1 are cleared, and so is
      // 3, which lies past the end.
      const bool chosen = static_cast<std::size_t>(k) < choices_.components.size() &&
                          choices_.components[static_cast<std::size_t>(k)] != kFalse;
      control->SetValue(chosen ? 1 : 0);
    }
  }
  return &form.Control(option_form::kCmdContinue);
}

bool UnattendedAnswers::AskedBefore(const Text& question) {
  return !asked_.insert(question).second;
}

void UnattendedAnswers::Tell(const Text& text) {
  WriteLine(messages_, MessageLine(text));
}

}  // namespace kolm
