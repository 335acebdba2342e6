// The answers of an unattended installation: what the user would answer in
// each of the four forms and in every message box, given to the toolkit in
// place of the user (ui::ModalAnswers).
//
// Welcome and closing message: "Weiter". Source and target question: the
// path of the choices typed over the proposal, or the proposal, then
// "Weiter". Options: the chosen components ticked (or all, as proposed),
// then "Weiter". A copy failure: "Weiter" with skipFailed, else "Beenden".
// Every message box: OK. A question that comes a second time (the path
// dialog after its own refusal, the source question after a folder that
// cannot be entered, a disk prompt after OK) is answered "Beenden" (in a
// box: "Abbrechen"), so that the installation never loops.
//
// Each message box and each copy-failure question goes to `messages` as
// one line (message_line.h); a line that cannot be written throws
// OutputLost (output_stream.h), so no question is answered untold.
#pragma once

#include <ostream>
#include <set>

#include "core/manifest.h"
#include "setup/unattended_choices.h"
#include "toolkit/modal_answers.h"

namespace kolm {

class UnattendedAnswers final : public ui::ModalAnswers {
 public:
  // `manifest` and `messages` must outlive the answers.
  UnattendedAnswers(const Manifest& manifest, UnattendedChoices choices, std::ostream& messages);

  ui::Control* AnswerForm(ui::Form& form) override;
  int AnswerMessageBox(const Text& text, int buttons, const Text& title) override;

  // The copy failures answered "Weiter": files the installation went on
  // without.
  int SkippedFiles() const { return skipped_; }

 private:
  ui::Control* AnswerMessage(ui::Form& form);
  ui::Control* AnswerPath(ui::Form& form);
  ui::Control* AnswerOptions(ui::Form& form);
  // Records the question; true when it was asked before.
  bool AskedBefore(const Text& question);
  void Tell(const Text& text);

  const Manifest& manifest_;
  UnattendedChoices choices_;
  std::ostream& messages_;
  std::set<Text> asked_;
  int skipped_ = 0;
};

}  // namespace kolm
