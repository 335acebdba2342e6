// One installation from the welcome message to the summary.
//
// Layer setup/: the program itself (main, the manifest, the sequence, the
// completion). It may include every other layer; nothing includes it.
#pragma once

#include "core/context.h"
#include "services/copy_progress.h"

namespace kolm {

class CommandInterpreter;

// How an installation ended.
enum class InstallationEnding {
  Completed,      // the closing message and the completion ran
  FailureEnding,  // a refusal or a checked failure: the one failure message
};

// Walks the installation: welcome, source and target questions, free-space
// check, directory chain, components, copying with the gauge, closing
// message and completion. Every refusal and every checked failure ends in
// the one failure message and a cleared screen. Failures outside what the
// installation checks follow the trap; with the trap off they throw
// FatalStop. `copyWatcher`, when given, is told of the copy as the status
// form is, after it.
InstallationEnding RunInstallation(Context& ctx, CommandInterpreter& interpreter,
                                   CopyProgress* copyWatcher = nullptr);

// The prompts of the source and the target question (LblPrompt of
// frmPath), by which the two are told apart.
const Text& SourcePrompt();
const Text& TargetPrompt();

// The tail of a successful installation: the working subdirectories, the
// unpacked spectra (from a drive root), the summary on the text screen.
void RunCompletion(Context& ctx, CommandInterpreter& interpreter);

}  // namespace kolm
