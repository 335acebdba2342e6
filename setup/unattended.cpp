#include "setup/unattended.h"

#include <string>

#include "core/failure.h"
#include "setup/installation.h"
#include "setup/message_line.h"
#include "setup/progress_lines.h"
#include "setup/unattended_answers.h"
#include "toolkit/toolkit.h"

namespace kolm {

int RunUnattendedInstallation(Context& ctx, CommandInterpreter& interpreter,
                              const UnattendedChoices& choices, std::ostream& messages) {
  UnattendedAnswers answers(ctx.manifest, choices, messages);
  ProgressLines progress(ctx, messages);
  ctx.ui.SetModalAnswers(&answers);
  struct Unset {
    ui::Toolkit& ui;
    ~Unset() { ui.SetModalAnswers(nullptr); }
  } unset{ctx.ui};

  try {
    if (RunInstallation(ctx, interpreter, &progress) == InstallationEnding::FailureEnding)
      return kNotInstalled;
    return answers.SkippedFiles() > 0 ? kInstalledSkipped : kInstalled;
  } catch (const FatalStop& stop) {
    messages << "kolminst: Fehler " + std::to_string(stop.number()) + ": " +
                    MessageLine(FailureText(stop.number())) + "\n"
             << std::flush;
    return kFatalStop;
  } catch (const ui::InputClosed&) {
    messages << "kolminst: a dialog came that has no unattended answer; nothing more was done\n"
             << std::flush;
    return kUnexpectedError;
  }
}

}  // namespace kolm
