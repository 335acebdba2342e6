// The whole installer in-process over the harness: its manifest and forms,
// the sample distribution in A:\, and the command interpreter writing to
// the text screen. For tests that link the installation control
// (kolm_setup) and the sample (kolm_sample).
//
//   test::SampleInstaller run;
//   run.h.terminal.Push(...);
//   RunInstallation(run.h.ctx, run.interpreter);
#pragma once

#include <string>
#include <utility>

#include "dialogs/dialogs.h"
#include "setup/text_console.h"
#include "shell/interpreter.h"
#include "support/installer_harness.h"
#include "tools/sample_distribution.h"

namespace kolm::test {

class SampleInstaller {
 public:
  explicit SampleInstaller(HarnessOptions options = {})
      : h(std::move(options)), console(h.ui), interpreter(h.dos, console) {
    FillInstallerManifest(h);
    RegisterForms(h.ctx);
    sample::WriteSample(h.Host('A'));
  }

  // Every line written to the text screen, as UTF-8 with line ends.
  std::string TextLog() const {
    std::string out;
    for (const Text& line : h.terminal.TextLog()) out += Utf8Of(line) + "\n";
    return out;
  }

  Harness h;
  TextScreenConsole console;
  CommandInterpreter interpreter;
};

}  // namespace kolm::test
