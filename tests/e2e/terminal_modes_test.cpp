// The installer binary on pseudo-terminals, every byte it writes recorded:
// a whole installation and each way out (the signals, Ctrl+Z and fg, the
// input ending, a hang-up). Each terminal mode it switches on (the CSI ?
// modes, the keypad's) must be back in its reset state at the end and
// while it is stopped, and the meta mode (1034) is never sent. The tests
// act when the program waits for its input, seen in /proc, never after a
// pause of the output.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "sample_drives.h"
#include "support/process_state.h"
#include "support/temp_folder.h"
#include "toolkit/screen_dump.h"
#include "toolkit/term/descriptions.h"
#include "toolkit/term/latin1_locale.h"
#include "toolkit/term/mode_switches.h"
#include "toolkit/term/process.h"
#include "toolkit/term/pty_session.h"
#include "toolkit/term/terminal_check.h"
#include "toolkit/term/terminfo_folder.h"
#include "toolkit/term/vt_screen.h"

namespace kolm {
namespace {

namespace fs = std::filesystem;
using test::PtySession;

// The welcome dialog's last line of text.
const std::string kWelcomeLine = "um die Installation zu starten!";

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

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
  // The environment in the ISO-8859-1 locale, made for the test; `why` says
  // why not where it cannot be made.
  std::vector<std::string> Latin1Environment(const std::string& term, std::string& why) const {
    const fs::path locales = drives_.root.path() / "locales";
    why = test::MakeLatin1Locale(locales);
    std::vector<std::string> env = Environment(term);
    env[1] = std::string("LANG=") + test::kLatin1Locale;
    env.push_back("LOCPATH=" + locales.string());
    return env;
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

// The fields in which two sets of terminal modes differ, for messages;
// empty when they are the same.
std::string ModesDifference(const termios& a, const termios& b) {
  std::ostringstream out;
  out << std::hex;
  auto field = [&](const char* name, unsigned long x, unsigned long y) {
    if (x != y) out << name << " 0x" << x << " against 0x" << y << "; ";
  };
  field("c_iflag", a.c_iflag, b.c_iflag);
  field("c_oflag", a.c_oflag, b.c_oflag);
  field("c_cflag", a.c_cflag, b.c_cflag);
  field("c_lflag", a.c_lflag, b.c_lflag);
  for (int i = 0; i < NCCS; ++i)
    field(("c_cc[" + std::to_string(i) + "]").c_str(), a.c_cc[i], b.c_cc[i]);
  field("input speed", cfgetispeed(&a), cfgetispeed(&b));
  field("output speed", cfgetospeed(&a), cfgetospeed(&b));
  return out.str();
}

// Ctrl+Z with the installer as the foreground job of the test's own
// session leader, which puts back no modes itself (a shell would): while
// it is stopped the terminal has the modes the installer found at its
// start; fg gives it its own modes again and draws the screen anew, the
// hidden cursor never shown on the way.
TEST_F(RecordedInstaller, StoppedByCtrlZTheTerminalHasTheModesItFoundAtItsStart) {
  PtySession run({KOLMINST_BINARY}, Environment("xterm-256color"), a_,
                 PtySession::Input::SharedAsJob);
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.WaitForInputWait()) << Tail(run.output());
  ASSERT_NE(run.output().find(kWelcomeLine), std::string::npos) << Tail(run.output());
  const termios running = run.modes();
  ASSERT_NE(ModesDifference(running, run.startModes()), "") << "it runs in the modes it found";

  run.Send("\x1a");  // Ctrl+Z
  ASSERT_EQ(run.WaitStopped(), std::optional<int>(SIGTSTP)) << Tail(run.output());
  EXPECT_EQ(ModesDifference(run.modes(), run.startModes()), "");
  ASSERT_TRUE(run.Sync());
  EXPECT_TRUE(test::ModesLeftSwitched(run.output()).empty())
      << ::testing::PrintToString(test::ModesLeftSwitched(run.output()));
  const std::size_t stopped = run.output().size();

  run.ContinueJob();
  ASSERT_TRUE(run.WaitForInputWait()) << Tail(run.output());
  EXPECT_EQ(ModesDifference(run.modes(), running), "") << "not its own modes again";
  EXPECT_NE(run.output().find(kWelcomeLine, stopped), std::string::npos) << "not drawn anew";
  for (const test::ModeSwitch& s : test::ModeSwitches(run.output().substr(stopped)))
    EXPECT_FALSE(s.mode == "?25" && s.set) << "the hidden cursor shown for a moment";
  run.Signal(SIGTERM);
  EXPECT_EQ(run.Finish(), 128 + SIGTERM);
  EXPECT_EQ(ModesDifference(run.modes(), run.startModes()), "");
  ExpectEveryModeBack(run.output());
}

// Where the cursor shows (in the path entry), it shows again after fg.
TEST_F(RecordedInstaller, CtrlZInThePathEntryShowsTheCursorAgainAfterFg) {
  PtySession run({KOLMINST_BINARY}, Environment("xterm-256color"), a_,
                 PtySession::Input::SharedAsJob);
  ASSERT_TRUE(run.started());
  const std::optional<test::ProcessLook> welcome = run.WaitForInputWait();
  ASSERT_TRUE(welcome) << Tail(run.output());
  run.Send("\r");  // Weiter: the source dialog with its path entry
  ASSERT_TRUE(run.WaitForInputWait(&*welcome)) << Tail(run.output());
  auto cursorShown = [&](std::size_t from) {
    bool shown = false;
    for (const test::ModeSwitch& s : test::ModeSwitches(run.output().substr(from)))
      if (s.mode == "?25") shown = s.set;
    return shown;
  };
  ASSERT_TRUE(cursorShown(0)) << "no cursor in the path entry";
  run.Send("\x1a");
  ASSERT_EQ(run.WaitStopped(), std::optional<int>(SIGTSTP)) << Tail(run.output());
  ASSERT_TRUE(run.Sync());
  const std::size_t stopped = run.output().size();
  run.ContinueJob();
  ASSERT_TRUE(run.WaitForInputWait()) << Tail(run.output());
  EXPECT_TRUE(cursorShown(stopped)) << ::testing::PrintToString(run.output().substr(stopped));
  run.Signal(SIGTERM);
  EXPECT_EQ(run.Finish(), 128 + SIGTERM);
}

// Continued in the background after Ctrl+Z (bg), it needs the terminal and
// stops again; SIGTERM and a SIGCONT (what the shell's kill does to a
// stopped job) end it, and it writes nothing to the terminal that is no
// longer its own.
TEST_F(RecordedInstaller, StoppedInTheBackgroundEndsBySigtermWithoutWriting) {
  PtySession run({KOLMINST_BINARY}, Environment("xterm-256color"), a_,
                 PtySession::Input::SharedAsJob);
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.WaitForInputWait()) << Tail(run.output());
  run.Send("\x1a");
  ASSERT_EQ(run.WaitStopped(), std::optional<int>(SIGTSTP)) << Tail(run.output());
  ASSERT_TRUE(run.Sync());
  const std::size_t stopped = run.output().size();

  run.ContinueJob(false);
  ASSERT_EQ(run.WaitStopped(), std::optional<int>(SIGTTOU)) << "it did not stop for the terminal";
  run.Signal(SIGTERM);
  run.ContinueJob(false);
  EXPECT_EQ(run.Finish(), 128 + SIGTERM);
  EXPECT_EQ(run.output().substr(stopped), "") << "written from the background";
  EXPECT_EQ(ModesDifference(run.modes(), run.startModes()), "");
}

// Started in the background by a shell with job control (interactive bash
// on a pty), the installer stops for the terminal; kill %1 (SIGTERM, then
// SIGCONT to the stopped job) ends it, and the terminal is as it was.
TEST_F(RecordedInstaller, BackgroundJobEndsByKillAndLeavesTheTerminalAsItWas) {
  std::vector<std::string> env = Environment("xterm-256color");
  env.push_back("PS1=kolm$ ");
  env.push_back("HISTFILE=/dev/null");
  PtySession bash({"/bin/bash", "--norc", "--noprofile", "-i"}, env, a_);
  ASSERT_TRUE(bash.started());
  ASSERT_TRUE(bash.WaitFor("kolm$ ")) << Tail(bash.output());
  // Types a line once the shell shows its prompt, and finds what it
  // answers (never part of the line itself) and the prompt after it.
  auto answer = [&](const std::string& line, const std::string& wanted) {
    const std::size_t from = bash.output().size();
    bash.Send(line + "\n");
    if (!bash.WaitFor(wanted, from)) return std::string::npos;
    const std::size_t at = bash.output().find(wanted, from);
    return bash.WaitFor("kolm$ ", at) ? at : std::string::npos;
  };
  const std::string modes = "echo \"KOLM-MODES\"\"=$(stty -g)\"";
  const std::size_t before = answer(modes, "KOLM-MODES=");
  ASSERT_NE(before, std::string::npos) << Tail(bash.output());
  const std::size_t started = bash.output().size();
  ASSERT_NE(answer("'" KOLMINST_BINARY "' &", "[1] "), std::string::npos) << Tail(bash.output());
  // wait returns when the job changes its state: stopped for the terminal
  // (128 + SIGTTOU).
  ASSERT_NE(answer("wait %1; echo \"KOLM-WAITED $?\"", "KOLM-WAITED 150"), std::string::npos)
      << Tail(bash.output());
  // Right after kill the shell still has the job as stopped, and its wait
  // would return at once: the line waits until the shell has reaped the
  // job, then asks for its status. Builtins only: after an external
  // command the shell would report the job's end and forget the job.
  ASSERT_NE(answer("kill %1; while kill -0 $! 2>/dev/null; do :; done; wait $!; "
                   "echo \"KOLM-STATUS $?\"",
                   "KOLM-STATUS 143"),
            std::string::npos)
      << Tail(bash.output());
  const std::size_t after = answer(modes, "KOLM-MODES=");
  ASSERT_NE(after, std::string::npos) << Tail(bash.output());
  const std::string& out = bash.output();
  auto lineAt = [&](std::size_t at) { return out.substr(at, out.find('\r', at) - at); };
  EXPECT_EQ(lineAt(after), lineAt(before));
  // Nothing of the installer's full-screen mode reached the terminal.
  for (const test::ModeSwitch& s : test::ModeSwitches(out.substr(started)))
    EXPECT_EQ(s.mode, "?2004") << "the shell's bracketed paste is the only mode switched";
  bash.Send("exit\n");
  EXPECT_EQ(bash.Finish(), 0);
}

// In a locale whose character set is ISO-8859-1 the forms show its own
// glyphs: "für" with the byte 0xFC, no UTF-8, the ASCII stand-in for what
// neither Latin-1 nor the terminal's line-drawing set has.
TEST_F(RecordedInstaller, Latin1LocaleShowsItsOwnGlyphs) {
  std::string why;
  const std::vector<std::string> env = Latin1Environment("xterm-256color", why);
  if (!why.empty()) GTEST_SKIP() << why;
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

// Outside UTF-8 the locale's set has no lines and shades: the welcome
// screen draws them with the terminal's alternate set, which its
// description names (acsc, smacs, enacs), and only a terminal without one
// gets the ASCII stand-ins. The umlauts are the locale's own. The goldens
// are read back from the bytes by a model of the screen.
struct WelcomeCase {
  const char* term;
  bool latin1;  // ISO-8859-1, else the C locale
};
void PrintTo(const WelcomeCase& c, std::ostream* os) {
  *os << c.term << (c.latin1 ? " ISO-8859-1" : " C");
}

class WelcomeOutsideUtf8 : public RecordedInstaller,
                           public ::testing::WithParamInterface<WelcomeCase> {};

TEST_P(WelcomeOutsideUtf8, LinesAndShadesFromTheTerminalsAlternateSet) {
  const WelcomeCase& c = GetParam();
  std::string why;
  std::vector<std::string> env = c.latin1 ? Latin1Environment(c.term, why) : Environment(c.term);
  if (!why.empty()) GTEST_SKIP() << why;
  if (!c.latin1) env[1] = "LANG=C";
  struct Set {
    std::string acsc, smacs, enacs;
  };
  const std::optional<Set> set =
      test::FromSystemDescription(c.term, [](const ui::term::CapabilityLookup& capability) {
        return Set{capability("acsc"), capability("smacs"), capability("enacs")};
      });
  ASSERT_TRUE(set) << "no description of " << c.term << " here";

  PtySession run({KOLMINST_BINARY}, env, a_);
  ASSERT_TRUE(run.WaitForInputWait()) << Tail(run.output());
  const std::string out = run.output();
  test::VtScreen screen(80, 25, set->acsc,
                        c.latin1 ? test::VtScreen::Bytes::Latin1 : test::VtScreen::Bytes::Ascii);
  screen.Feed(out);
  if (set->smacs.empty()) {
    EXPECT_EQ(screen.switches(), 0);
  } else {
    const std::size_t on = out.find(set->smacs);
    EXPECT_NE(on, std::string::npos) << "never switched to the alternate set";
    if (!set->enacs.empty()) {
      EXPECT_LT(out.find(set->enacs), on) << "not made available first";
    }
    // The desktop, the frames and the rule under the headline.
    EXPECT_GT(screen.AlternateCells(), 1000);
  }
  // One golden a locale: the same screen on every terminal with the set.
  const std::string name = set->smacs.empty() ? "welcome_ascii_stand_ins"
                           : c.latin1         ? "welcome_latin1"
                                              : "welcome_c";
  const fs::path golden = fs::path(KOLM_TEST_DATA) / "e2e" / "golden" / (name + ".screen");
  const ui::GoldenResult match = ui::MatchGolden(screen.Dump(), golden);
  EXPECT_TRUE(match) << match.message << "\nthe screen was:\n" << screen.Dump();
  run.Signal(SIGTERM);
  EXPECT_EQ(run.Finish(), 128 + SIGTERM);
}

INSTANTIATE_TEST_SUITE_P(Terminals, WelcomeOutsideUtf8,
                         ::testing::Values(WelcomeCase{"xterm-256color", true},
                                           WelcomeCase{"xterm-256color", false},
                                           WelcomeCase{"linux", true}, WelcomeCase{"linux", false},
                                           WelcomeCase{"vt100", true}, WelcomeCase{"vt100", false},
                                           WelcomeCase{"xterm-r5", false}),
                         [](const ::testing::TestParamInfo<WelcomeCase>& info) {
                           std::string name = info.param.term;
                           for (char& ch : name)
                             if (ch == '-') ch = '_';
                           return name + (info.param.latin1 ? "_Latin1" : "_C");
                         });

// The summary on the text screen is a box too: in the ISO-8859-1 locale
// its lines come from the terminal's alternate set, and the terminal is
// back in its normal set when the program has ended.
TEST_F(RecordedInstaller, Latin1SummaryBoxFromTheAlternateSet) {
  std::string why;
  const std::vector<std::string> env = Latin1Environment("xterm-256color", why);
  if (!why.empty()) GTEST_SKIP() << why;
  const std::optional<std::string> acsc = test::FromSystemDescription(
      "xterm-256color",
      [](const ui::term::CapabilityLookup& capability) { return capability("acsc"); });
  ASSERT_TRUE(acsc);
  PtySession run({KOLMINST_BINARY}, env, a_);
  // Welcome, source, target, options, and the message after the copy.
  ASSERT_TRUE(EnterThroughDialogs(run, 5)) << Tail(run.output());
  EXPECT_EQ(run.Finish(), 0) << Tail(run.output());
  test::VtScreen screen(80, 25, *acsc, test::VtScreen::Bytes::Latin1);
  screen.Feed(run.output());
  const std::string dump = screen.Dump();
  const std::string line = Repeat("─", 59);
  EXPECT_EQ(dump.find("┌" + line + "┐" + std::string(19, ' ') + "\n" +
                      "│ Installation von KOLM-DAT V2.3 erfolgreich abgeschlossen! │" +
                      std::string(19, ' ') + "\n" + "└" + line + "┘"),
            0u)
      << dump;
  EXPECT_EQ(dump.substr(dump.find("== alternate set ==\n") + 20, 81),
            std::string(61, '*') + std::string(19, '.') + "\n");
  EXPECT_FALSE(screen.LineDrawing()) << "the terminal is left in its line-drawing set";
  ExpectEveryModeBack(run.output());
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
    if (test::RunProcess({"infocmp", c.term}).exitStatus == 0) {
      ADD_FAILURE() << c.term << " is described here; the case cannot show the refusal";
      continue;
    }
    if (c.needsNoNcursesTerm && ncursesTerm) continue;  // shown by the case after it
    std::vector<std::string> argv = {"env", std::string("TERM=") + c.term};
    if (!c.environment.empty()) argv.push_back(c.environment);
    argv.push_back(KOLMINST_BINARY);
    const test::ProcessResult r = test::RunProcess(argv);
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("kolminst: unknown terminal type \"") + c.term +
                         "\": " + c.advice + "\n");
  }
}

}  // namespace
}  // namespace kolm
