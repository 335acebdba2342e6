// The installer binary on pseudo-terminals, every byte it writes recorded:
// a whole installation and each way out (the signals, Ctrl+Z and fg, the
// input ending, a hang-up). Each terminal mode it switches on (the CSI ?
// modes, the keypad's) must be back in its reset state at the end and
// while it is stopped, and the meta mode (1034) is never sent. The tests
// act when the program waits for its input, seen in /proc, never after a
// pause of the output.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "sample_drives.h"
#include "support/process_state.h"
#include "support/temp_folder.h"
#include "toolkit/term/latin1_locale.h"
#include "toolkit/term/mode_switches.h"
#include "toolkit/term/process.h"
#include "toolkit/term/pty_session.h"
#include "toolkit/term/terminal_check.h"
#include "toolkit/term/terminfo_folder.h"

namespace kolm {
namespace {

namespace fs = std::filesystem;
using test::PtySession;

// The welcome dialog's last line of text.
const std::string kWelcomeLine = "um die Installation zu starten!";

// The end of the output, for messages.
std::string Tail(const std::string& out) {
  return ::testing::PrintToString(out.size() > 400 ? out.substr(out.size() - 400) : out);
}

// The sample as drive A:, an empty C:, and the installer's environment.
class RecordedInstaller : public ::testing::Test {
 protected:
  std::vector<std::string> Environment(const std::string& term) const {
    return {"TERM=" + term, "LANG=C.UTF-8", "HOME=" + c_.string(),
            "KOLMINST_DRIVES=A=" + a_.string() + ";C=" + c_.string(), "PATH=/usr/bin:/bin"};
  }
  std::unique_ptr<PtySession> Start(const std::string& term = "xterm-256color",
                                    PtySession::Input input = PtySession::Input::Shared) {
    auto run = std::make_unique<PtySession>(std::vector<std::string>{KOLMINST_BINARY},
                                            Environment(term), a_, input);
    EXPECT_TRUE(run->started());
    return run;
  }
  // The welcome dialog drawn, and the program waiting for input there.
  static ::testing::AssertionResult Welcomed(PtySession& run) {
    if (!run.WaitFor(kWelcomeLine))
      return ::testing::AssertionFailure() << "no welcome dialog: " << Tail(run.output());
    if (!run.WaitForInputWait())
      return ::testing::AssertionFailure() << "no wait for input at the welcome dialog";
    return ::testing::AssertionSuccess();
  }

  // Presses Enter at each of `dialogs` dialogs from the one that waits now,
  // each time once the program waits for its input.
  static ::testing::AssertionResult EnterThroughDialogs(PtySession& run, int dialogs) {
    std::optional<test::ProcessLook> waiting = run.WaitForInputWait();
    for (int i = 0; i < dialogs; ++i) {
      if (!waiting) return ::testing::AssertionFailure() << "no wait for input at dialog " << i + 1;
      run.Send("\r");
      if (i + 1 < dialogs) waiting = run.WaitForInputWait(&*waiting);
    }
    return ::testing::AssertionSuccess();
  }

  // The modes switched on are all back in their reset state at the end, and
  // 1034 never went out.
  static void ExpectEveryModeBack(const std::string& out) {
    EXPECT_FALSE(test::ModesSwitchedOn(out).empty()) << "no mode was ever switched on";
    const std::map<std::string, std::size_t> left = test::ModesLeftSwitched(out);
    for (const auto& [mode, at] : left) {
      ADD_FAILURE() << "mode " << mode << " left switched at byte " << at << " of " << out.size()
                    << ": " << ::testing::PrintToString(out.substr(at, 40));
    }
    for (const test::ModeSwitch& s : test::ModeSwitches(out))
      EXPECT_NE(s.mode, "?1034") << "the meta mode was sent at byte " << s.at;
  }

  test::SampleDrives drives_;
  const fs::path& a_ = drives_.a;
  const fs::path& c_ = drives_.c;
};

class WholeInstallation : public RecordedInstaller,
                          public ::testing::WithParamInterface<const char*> {};

TEST_P(WholeInstallation, SwitchesEveryModeBack) {
  auto run = Start(GetParam());
  ASSERT_TRUE(Welcomed(*run));
  // Welcome, source, target, options, and the message after the copy.
  ASSERT_TRUE(EnterThroughDialogs(*run, 5)) << Tail(run->output());
  EXPECT_EQ(run->Finish(), 0) << Tail(run->output());
  EXPECT_NE(run->output().find("erfolgreich abgeschlossen"), std::string::npos);
  EXPECT_TRUE(fs::exists(c_ / "KOLM-DAT" / "KOLM-DAT.EXE"));
  ExpectEveryModeBack(run->output());
}

INSTANTIATE_TEST_SUITE_P(Terminals, WholeInstallation,
                         ::testing::Values("xterm-256color", "tmux-256color", "linux", "vt220"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

struct SignalCase {
  const char* name;
  int signal;
};
void PrintTo(const SignalCase& c, std::ostream* os) {
  *os << c.name;
}

class EndedBySignal : public RecordedInstaller, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(EndedBySignal, SwitchesEveryModeBack) {
  auto run = Start();
  ASSERT_TRUE(Welcomed(*run));
  run->Signal(GetParam().signal);
  EXPECT_EQ(run->Finish(), 128 + GetParam().signal);
  ExpectEveryModeBack(run->output());
}

INSTANTIATE_TEST_SUITE_P(Signals, EndedBySignal,
                         ::testing::Values(SignalCase{"Int", SIGINT}, SignalCase{"Term", SIGTERM},
                                           SignalCase{"Hup", SIGHUP}, SignalCase{"Quit", SIGQUIT}),
                         [](const ::testing::TestParamInfo<SignalCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(RecordedInstaller, InputEndingSwitchesEveryModeBack) {
  // The input on a pty of its own, which then goes away; the output stays.
  auto run = Start("xterm-256color", PtySession::Input::OwnPty);
  ASSERT_TRUE(Welcomed(*run));
  run->CloseInput();
  EXPECT_EQ(run->Finish(), 1);
  EXPECT_NE(run->output().find("the terminal's input has ended"), std::string::npos)
      << Tail(run->output());
  ExpectEveryModeBack(run->output());
}

TEST_F(RecordedInstaller, HangUpSwitchesEveryModeBack) {
  // The controlling terminal hangs up (its input side is closed); what the
  // program still writes goes to the output's pty.
  auto run = Start("xterm-256color", PtySession::Input::OwnControlling);
  ASSERT_TRUE(Welcomed(*run));
  run->CloseInput();
  EXPECT_EQ(run->Finish(), 128 + SIGHUP);
  ExpectEveryModeBack(run->output());
}

TEST_F(RecordedInstaller, CtrlZLeavesEveryModeOffWhileStoppedAndFgSwitchesThemOn) {
  // A shell with job control, as at a prompt: Ctrl+Z stops the installer,
  // the shell reads a line, fg continues it.
  const std::string script = "set -m; '" KOLMINST_BINARY
                             "'; echo \"KOLM-STOPPED $?\"; read -r line; fg; "
                             "echo \"KOLM-STATUS $?\"";
  PtySession run({"/bin/bash", "-c", script}, Environment("xterm-256color"), a_);
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.WaitFor(kWelcomeLine)) << Tail(run.output());
  const pid_t program = test::FirstChild(run.pid());  // the installer, bash's job
  ASSERT_TRUE(run.WaitForInputWait(program)) << "no wait for input at the welcome dialog";
  run.Send("\x1a");  // Ctrl+Z
  ASSERT_TRUE(run.WaitFor("KOLM-STOPPED 148")) << Tail(run.output());
  const std::size_t stopped = run.output().find("KOLM-STOPPED");
  EXPECT_TRUE(test::ModesLeftSwitched(run.output(), stopped).empty())
      << "modes left on while stopped: "
      << ::testing::PrintToString(test::ModesLeftSwitched(run.output(), stopped));

  run.Send("\n");  // fg
  // Back: the modes on again and the whole screen drawn anew.
  const auto shadesAfter = [stopped](const std::string& out) {
    std::size_t shades = 0;
    for (std::size_t at = out.find("▒", stopped); at != std::string::npos;
         at = out.find("▒", at + 1))
      ++shades;
    return shades;
  };
  const auto backInFull = [&](const std::string& out) {
    const std::vector<std::string> on = test::ModesSwitchedOn(out.substr(stopped));
    for (const char* mode : {"?1049", "?1000", "?1006", "keypad"})
      if (std::find(on.begin(), on.end(), mode) == on.end()) return false;
    return out.find(kWelcomeLine, stopped) != std::string::npos && shadesAfter(out) > 600;
  };
  EXPECT_TRUE(run.WaitFor(backInFull))
      << "not every mode on again, or the desktop not drawn anew (" << shadesAfter(run.output())
      << " shades): " << Tail(run.output());

  // Beenden, then the message that nothing was installed, then the end.
  const std::optional<test::ProcessLook> back = run.WaitForInputWait(program);
  ASSERT_TRUE(back) << "no wait for input after fg";
  run.Send(
      "\x1b"
      "b");
  ASSERT_TRUE(run.WaitForInputWait(program, &*back)) << "no message after Beenden";
  run.Send("\r");
  ASSERT_TRUE(run.WaitFor("KOLM-STATUS 0")) << Tail(run.output());
  EXPECT_EQ(run.Finish(), 0);
  ExpectEveryModeBack(run.output());
}

// In a locale whose character set is ISO-8859-1 the forms show its own
// glyphs: "für" with the byte 0xFC, no UTF-8, the ASCII stand-in only for
// what Latin-1 lacks.
TEST_F(RecordedInstaller, Latin1LocaleShowsItsOwnGlyphs) {
  const fs::path locales = drives_.root.path() / "locales";
  const std::string why = test::MakeLatin1Locale(locales);
  if (!why.empty()) GTEST_SKIP() << why;
  std::vector<std::string> env = Environment("xterm-256color");
  env[1] = std::string("LANG=") + test::kLatin1Locale;
  env.push_back("LOCPATH=" + locales.string());
  PtySession run({KOLMINST_BINARY}, env, a_);
  // The headline's squares (not in Latin-1) as their stand-in #, its
  // umlaut as Latin-1's own.
  const std::vector<std::string> wanted = {
      "### Installationsprogramm f\xFCr KOLM-DAT Version 2.3 ###", "W\xE4hlen Sie 'Weiter'",
      "Installation zu starten!"};
  EXPECT_TRUE(run.WaitFor([&](const std::string& out) {
    return std::all_of(wanted.begin(), wanted.end(),
                       [&](const std::string& w) { return out.find(w) != std::string::npos; });
  })) << Tail(run.output());
  ASSERT_TRUE(run.WaitForInputWait());
  run.Signal(SIGTERM);
  EXPECT_EQ(run.Finish(), 128 + SIGTERM);
  EXPECT_EQ(run.output().find("\xC3\xBC"), std::string::npos) << "UTF-8 in a Latin-1 locale";
}

// A terminal type without a description here is refused before anything is
// drawn, with the way out: the package to install where it is missing, and
// where its descriptions are here (a folder that TERMINFO_DIRS adds, with
// one of ncurses-term's), that the system lacks this one.
TEST(UnknownTerminal, RefusedWithThePackageAndTheFallback) {
  test::TempFolder folder;
  const std::string why = test::MakeDescription(folder.path(), "alacritty");
  if (!why.empty()) GTEST_SKIP() << why;
  bool ncursesTerm = false;
  for (const char* name : test::kNcursesTermDescriptions)
    ncursesTerm = ncursesTerm || ui::DescribedHere(name);
  const std::string dirs = "TERMINFO_DIRS=" + folder.path().string() + ":";
  struct Case {
    const char* term;
    std::string environment;  // NAME=VALUE, or "" for none
    bool needsNoNcursesTerm;
    std::string advice;
  };
  for (const Case& c :
       {Case{"xterm-kitty", "", false,
             "install its description (Debian package kitty-terminfo) or run with "
             "TERM=xterm-256color"},
        Case{"kolm-unknown-terminal", "", true,
             "install more terminal descriptions (Debian package ncurses-term) or run with "
             "TERM=xterm-256color"},
        Case{"kolm-unknown-terminal", dirs, false,
             "this system has no description of it (those of Debian package ncurses-term are "
             "installed); run with TERM=xterm-256color"}}) {
    SCOPED_TRACE(std::string(c.term) + " " + c.environment);
    if (test::RunProcess({"infocmp", c.term}).exit_status == 0) {
      ADD_FAILURE() << c.term << " is described here; the case cannot show the refusal";
      continue;
    }
    if (c.needsNoNcursesTerm && ncursesTerm) continue;  // shown by the case after it
    std::vector<std::string> argv = {"env", std::string("TERM=") + c.term};
    if (!c.environment.empty()) argv.push_back(c.environment);
    argv.push_back(KOLMINST_BINARY);
    const test::ProcessResult r = test::RunProcess(argv);
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("kolminst: unknown terminal type \"") + c.term +
                         "\": " + c.advice + "\n");
  }
}

}  // namespace
}  // namespace kolm
