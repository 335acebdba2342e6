// The installation without a terminal, for scripts: the very installation
// of RunInstallation, its dialogs answered by UnattendedAnswers, its copy
// told by ProgressLines.
#pragma once

#include <ostream>

#include "core/context.h"
#include "setup/unattended_choices.h"

namespace kolm {

class CommandInterpreter;
class OutputStream;

// The exit statuses of an unattended installation (besides 2 for a wrong
// command line, found before it starts, and 128 + n for a signal).
enum UnattendedStatus {
  kInstalled = 0,         // every chosen file was copied
  kUnexpectedError = 1,   // a dialog without an answer
  kNotInstalled = 3,      // the failure ending, whatever led to it, or lost output
  kInstalledSkipped = 4,  // completed without the files skipFailed skipped
  kFatalStop = 255,       // a failure the installation does not handle
};

// Runs the installation of `ctx` with the answers of `choices` in place of
// the user's. Message boxes, copy-failure questions and one line per copied
// file go to `messages`, as does the line of a fatal stop or of a dialog
// without an answer; the text screen goes where the toolkit's terminal
// writes it. Returns the exit status. A line that `messages` does not take
// ends the installation at once, with kNotInstalled.
int RunUnattendedInstallation(Context& ctx, CommandInterpreter& interpreter,
                              const UnattendedChoices& choices, std::ostream& messages);

// The exit status of an unattended run that ended with `status`, its text
// screen written to `text` and its messages to `messages`: `status` when
// both took every write, else kNotInstalled, and where the text screen was
// lost and `messages` still works, one line there that names the stream.
// (The text screen is written while the unpacking helper's output is
// passed on, so its loss is not thrown there but looked at here, once the
// helper has ended.)
int StatusWithOutput(int status, const OutputStream& text, OutputStream& messages);

}  // namespace kolm
