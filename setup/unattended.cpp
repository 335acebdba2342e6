/*
 * Runs RunInstallation with prepared answers and turns its endings, returned or thrown, into exit
 * statuses. StatusWithOutput comes after the run and replaces the status when output was lost.
 */
#include "setup/unattended.h"

#include <string>

#include "core/failure.h"
#include "setup/installation.h"
#include "setup/message_line.h"
#include "setup/output_stream.h"
#include "setup/progress_lines.h"
#include "setup/unattended_answers.h"
#include "toolkit/toolkit.h"

namespace kolm {

int RunUnattendedInstallation(Context& ctx, CommandInterpreter& interpreter,
                              const UnattendedChoices& choices, std::ostream& messages) {
  UnattendedAnswers answers(ctx.manifest, choices, messages);
  ProgressLines progress(ctx, messages);
  ctx.ui.SetModalAnswers(&answers);
  // Takes the pointer to the local answers back on every way out, exceptions included; declared
  // after answers, it is destroyed before them.
  struct Unset {
    ui::Toolkit& ui;
    ~Unset() { ui.SetModalAnswers(nullptr); }
  } unset{ctx.ui};

  // A line that cannot be written ends the installation where it stands.
  try {
    // Two levels are needed because the inner handlers write lines themselves, and an OutputLost
    // thrown there is caught only by an enclosing try.
    try {
      if (RunInstallation(ctx, interpreter, &progress) == InstallationEnding::FailureEnding)
        return kNotInstalled;
      return answers.SkippedFiles() > 0 ? kInstalledSkipped : kInstalled;
    } catch (const FatalStop& stop) {
      WriteLine(messages, "kolminst: Fehler " + std::to_string(stop.number()) + ": " +
                              MessageLine(FailureText(stop.number())));
      return kFatalStop;
    } catch (const ui::InputClosed&) {
      WriteLine(messages,
                "kolminst: a dialog came that has no unattended answer; nothing more was done");
      return kUnexpectedError;
    }
  } catch (const OutputLost&) {
    return kNotInstalled;
  }
}

int StatusWithOutput(int status, const OutputStream& text, OutputStream& messages) {
  // Checked first, since a lost message stream cannot take the line about the text screen either.
  if (messages.Lost()) return kNotInstalled;
  if (!text.Lost()) return status;
  try {
    WriteLine(messages, "kolminst: " + text.LossLine());
  } catch (const OutputLost&) {
  }
  return kNotInstalled;
}

}  // namespace kolm
