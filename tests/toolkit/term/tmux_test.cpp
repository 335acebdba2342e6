// The real terminal back-end in a real terminal: the demo program runs in
// tmux, keys and mouse reports are typed into it with send-keys, and the
// screen, its colours and tmux's view of the terminal modes are read back.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/process_state.h"
#include "toolkit/term/tmux_session.h"

namespace kolm::test {
namespace {

std::string Script(const std::string& term, const std::string& locale, const std::string& tail) {
  return "ulimit -c 0; env TERM=" + term + " LC_ALL=" + locale + " '" KOLM_TERM_DEMO "'; " + tail;
}
// The shell stays after the demo so that its last screen can be read.
const std::string kStatusTail = "echo \"demo status $?\"; exec sleep 600";

std::vector<std::string> Rows(const std::string& screen) {
  std::vector<std::string> rows;
  std::istringstream in(screen);
  std::string row;
  while (std::getline(in, row)) rows.push_back(row);
  return rows;
}

std::string TrimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

bool HasRow(const std::string& screen, const std::string& wanted) {
  for (const std::string& row : Rows(screen)) {
    if (TrimRight(row) == wanted) return true;
  }
  return false;
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Whether a row captured with escapes selects SGR attribute `code` (such as
// 44, blue background) somewhere; the arguments of 38 and 48 are skipped.
bool HasSgr(const std::string& row, int code) {
  for (std::size_t at = row.find("\x1b["); at != std::string::npos;
       at = row.find("\x1b[", at + 2)) {
    const std::size_t end = row.find_first_not_of("0123456789;", at + 2);
    if (end == std::string::npos || row[end] != 'm') continue;
    std::vector<int> params;
    std::istringstream in(row.substr(at + 2, end - at - 2));
    std::string p;
    while (std::getline(in, p, ';')) params.push_back(p.empty() ? 0 : std::stoi(p));
    for (std::size_t i = 0; i < params.size(); ++i) {
      if (params[i] == 38 || params[i] == 48) {
        i += i + 1 < params.size() && params[i + 1] == 5 ? 2 : 4;
        continue;
      }
      if (params[i] == code) return true;
    }
  }
  return false;
}

class DemoFixture : public ::testing::Test {
 protected:
  // Starts the demo in `shell` -c `script` and waits for its first screen.
  void Start(const std::string& script, const std::string& shell = "sh") {
    if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
    session_ = std::make_unique<TmuxSession>(std::vector<std::string>{shell, "-c", script});
    ASSERT_TRUE(session_->started()) << "tmux did not start";
    screen_ = session_->WaitForText("waiting for events");
    ASSERT_FALSE(screen_.empty()) << "the demo did not come up:\n" << session_->Capture();
  }

  // Waits for the echo of the next event.
  ::testing::AssertionResult Echoed(const std::string& description) {
    ++events_;
    const std::string row = " event " + std::to_string(events_) + ": " + description;
    if (!session_->WaitFor([&](const std::string& s) { return HasRow(s, row); }).empty()) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "no \"" << row << "\" on\n" << session_->Capture();
  }

  int DemoPid() {
    const std::string header = RowWith(session_->Capture(), "kolm term demo");
    const std::size_t at = header.find(" pid ");
    return at == std::string::npos ? -1 : std::stoi(header.substr(at + 5));
  }

  bool FormatBecomes(const std::string& format, const std::string& value) {
    const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
    while (std::chrono::steady_clock::now() < deadline) {
      if (session_->Format(format) == value) return true;
    }
    return false;
  }

  // The terminal as the shell should find it again.
  void ExpectRestored() {
    EXPECT_EQ(session_->Format("#{alternate_on}"), "0") << "alternate screen still on";
    EXPECT_EQ(session_->Format("#{cursor_flag}"), "1") << "cursor still hidden";
    EXPECT_EQ(session_->Format("#{mouse_any_flag}"), "0") << "mouse reporting still on";
    EXPECT_EQ(session_->Format("#{keypad_cursor_flag}"), "0") << "cursor keys still in keypad mode";
  }

  std::unique_ptr<TmuxSession> session_;
  std::string screen_;
  int events_ = 0;
};

// The demo under each terminal description, in a UTF-8 locale.
class DemoInTmux : public DemoFixture, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override { Start(Script(GetParam(), "C.UTF-8", kStatusTail)); }
  bool Xterm() const { return std::string(GetParam()) == "xterm-256color"; }
};

TEST_P(DemoInTmux, DrawsGlyphsAndColours) {
  for (const char* glyph : {"▒", "═", "█", "ä", "╔", "Vorführung", "│ Beenden  │"}) {
    EXPECT_NE(screen_.find(glyph), std::string::npos) << glyph << " missing on\n" << screen_;
  }
  const std::vector<std::string> rows = Rows(screen_);
  ASSERT_EQ(rows.size(), 25u);
  EXPECT_EQ(rows[1], Repeat("▒", 80));

  const std::vector<std::string> coloured = Rows(session_->Capture(true));
  ASSERT_EQ(coloured.size(), 25u);
  // The desktop: light grey (37) on blue (44).
  EXPECT_TRUE(HasSgr(coloured[1], 44) && HasSgr(coloured[1], 37)) << coloured[1];
  // The title bar: bright white (97) on red (41).
  EXPECT_TRUE(HasSgr(coloured[3], 41) && HasSgr(coloured[3], 97)) << coloured[3];
  // The blocks: blue (34) on light grey (47).
  EXPECT_TRUE(HasSgr(coloured[7], 34) && HasSgr(coloured[7], 47)) << coloured[7];
}

TEST_P(DemoInTmux, KeysReachTheProgram) {
  struct Case {
    const char* key;
    bool literal;
    const char* echo;
  };
  for (const Case& c : {Case{"Enter", false, "key Enter"}, Case{"M-b", false, "key Alt+b"},
                        Case{"BTab", false, "key BackTab"}, Case{"Tab", false, "key Tab"},
                        Case{"Up", false, "key Up"}, Case{"Left", false, "key Left"},
                        Case{"Home", false, "key Home"}, Case{"End", false, "key End"},
                        Case{"IC", false, "key Insert"}, Case{"DC", false, "key Delete"},
                        Case{"BSpace", false, "key Backspace"}, Case{"PPage", false, "key PageUp"},
                        Case{"NPage", false, "key PageDown"}, Case{"ä", true, "key ä"},
                        Case{"x", false, "key x"}}) {
    if (c.literal) {
      session_->SendLiteral(c.key);
    } else {
      session_->SendKeys({c.key});
    }
    ASSERT_TRUE(Echoed(c.echo)) << "after " << c.key;
  }
}

TEST_P(DemoInTmux, UpdateWritesOnlyTheChangedCells) {
  // What the demo writes for one key: counted by the system between two
  // moments at which it waits for its input.
  const int pid = DemoPid();
  const std::optional<ProcessLook> before = WaitForInputWait(pid);
  ASSERT_TRUE(before) << "the demo does not wait for input";
  session_->SendKeys({"Enter"});
  const std::optional<ProcessLook> after = WaitForInputWait(pid, &*before);
  ASSERT_TRUE(after) << "the demo did not take the key";
  ASSERT_TRUE(Echoed("key Enter"));
  // Only the echo row changed: a cursor move, its colours and the text.
  EXPECT_LT(after->written - before->written, 200u);
}

TEST_P(DemoInTmux, CursorAndBell) {
  EXPECT_EQ(session_->Format("#{cursor_flag}"), "0");
  session_->SendKeys({"c"});
  // The cursor's sequences may follow the echo in a later read of tmux.
  ASSERT_TRUE(Echoed("key c"));
  EXPECT_TRUE(FormatBecomes("#{cursor_flag} #{cursor_x},#{cursor_y}", "1 13,11"))
      << session_->Format("#{cursor_flag} #{cursor_x},#{cursor_y}");
  session_->SendKeys({"c"});
  ASSERT_TRUE(Echoed("key c"));
  EXPECT_TRUE(FormatBecomes("#{cursor_flag}", "0"));
  session_->SendKeys({"b"});
  ASSERT_TRUE(Echoed("key b"));
  EXPECT_TRUE(FormatBecomes("#{window_bell_flag}", "1"));
}

TEST_P(DemoInTmux, MouseClicksInBothEncodings) {
  EXPECT_EQ(session_->Format("#{mouse_standard_flag}"), "1");
  // SGR reporting is asked for where the description says the terminal
  // sends it (xterm); the other decodes all the same.
  EXPECT_EQ(session_->Format("#{mouse_sgr_flag}"), Xterm() ? "1" : "0");

  session_->SendLiteral("\x1b[<0;11;6M");
  ASSERT_TRUE(Echoed("click 10,5"));
  // A release gives no event: the next one is the key after it.
  session_->SendLiteral("\x1b[<0;11;6m");
  session_->SendKeys({"x"});
  ASSERT_TRUE(Echoed("key x"));

  // X10: button, column and row as bytes, each plus 32, 1-based.
  session_->SendLiteral("\x1b[M ?/");
  ASSERT_TRUE(Echoed("click 30,14 button"));
  session_->SendLiteral("\x1b[M#?/");
  session_->SendKeys({"y"});
  ASSERT_TRUE(Echoed("key y"));
}

TEST_P(DemoInTmux, ResizeRedrawsAtTheNewSize) {
  session_->Tmux({"resize-window", "-x", "100", "-y", "30"});
  ASSERT_TRUE(Echoed("resize 100x30"));
  std::vector<std::string> rows = Rows(session_->Capture());
  ASSERT_EQ(rows.size(), 30u);
  EXPECT_EQ(TrimRight(rows[0]).substr(0, 22), " kolm term demo 100x30");
  EXPECT_EQ(rows[1], Repeat("▒", 100));
  EXPECT_EQ(rows[28], Repeat("▒", 100));

  // Smaller than the box: it is clipped, nothing breaks.
  session_->Tmux({"resize-window", "-x", "40", "-y", "12"});
  ASSERT_TRUE(Echoed("resize 40x12"));
  rows = Rows(session_->Capture());
  ASSERT_EQ(rows.size(), 12u);
  EXPECT_EQ(rows[1], Repeat("▒", 40));
  EXPECT_EQ(rows[3], Repeat("▒", 10) + "╔" + Repeat("═", 18) + " Vorführung");
}

TEST_P(DemoInTmux, EscAloneIsTheEscKeyWithoutAnotherKey) {
  // The decoder's own short wait after a lone Esc byte ends it
  // (toolkit/term/key_decoder.h), not curses' wait nor the next key; the
  // key after it is a key of its own, not Alt with it.
  for (int i = 0; i < 3; ++i) {
    session_->SendKeys({"Escape"});
    ASSERT_TRUE(Echoed("key Escape"));
  }
  session_->SendKeys({"x"});
  ASSERT_TRUE(Echoed("key x"));
}

TEST_P(DemoInTmux, QuitLeavesTheTextScreenAndHeldErrors) {
  session_->SendKeys({"e"});
  ASSERT_TRUE(Echoed("key e"));
  EXPECT_EQ(session_->Capture().find("message from standard error"), std::string::npos)
      << "standard error came through onto the full-screen forms";
  session_->SendKeys({"q"});
  const std::string screen = session_->WaitForText("demo status");
  ASSERT_FALSE(screen.empty()) << session_->Capture();
  EXPECT_TRUE(HasRow(screen, "demo status 0")) << screen;
  EXPECT_TRUE(HasRow(screen, "message from standard error")) << screen;
  EXPECT_TRUE(HasRow(screen, "Vorführung beendet nach 2 Ereignissen: ▒═█ä")) << screen;
  EXPECT_EQ(screen.find("▒▒▒"), std::string::npos) << "the forms are still shown:\n" << screen;
  ExpectRestored();
}

TEST_P(DemoInTmux, TextScreenAndBack) {
  session_->SendKeys({"t"});
  ++events_;
  const std::string text = session_->WaitForText("passthrough output");
  ASSERT_FALSE(text.empty()) << session_->Capture();
  EXPECT_TRUE(HasRow(text, "text screen: ▒═█ä")) << text;
  EXPECT_EQ(text.find("▒▒▒"), std::string::npos) << text;
  EXPECT_EQ(session_->Format("#{alternate_on}"), "0");
  EXPECT_EQ(session_->Format("#{mouse_any_flag}"), "0");

  session_->SendKeys({"x"});
  const std::string back = session_->WaitForText("back from the text screen: key x");
  ASSERT_FALSE(back.empty()) << session_->Capture();
  EXPECT_EQ(Rows(back)[1], Repeat("▒", 80));
  EXPECT_EQ(session_->Format("#{alternate_on}"), "1");
  EXPECT_EQ(session_->Format("#{mouse_any_flag}"), "1");
}

TEST_P(DemoInTmux, RestoredAfterSigterm) {
  session_->SendKeys({"e"});
  ASSERT_TRUE(Echoed("key e"));
  const int pid = DemoPid();
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  const std::string screen = session_->WaitForText("demo status");
  ASSERT_FALSE(screen.empty()) << session_->Capture();
  EXPECT_TRUE(HasRow(screen, "demo status 143")) << screen;
  EXPECT_TRUE(HasRow(screen, "message from standard error")) << screen;
  EXPECT_EQ(screen.find("▒▒▒"), std::string::npos) << screen;
  ExpectRestored();
}

INSTANTIATE_TEST_SUITE_P(Terminals, DemoInTmux,
                         ::testing::Values("xterm-256color", "tmux-256color"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param) == "xterm-256color" ? "Xterm" : "Tmux";
                         });

class DemoSignals : public DemoFixture, public ::testing::WithParamInterface<int> {};

TEST_P(DemoSignals, EndWithTheSignalAndRestore) {
  Start(Script("xterm-256color", "C.UTF-8", kStatusTail));
  if (IsSkipped() || HasFatalFailure()) return;
  const int pid = DemoPid();
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, GetParam()), 0);
  const std::string screen = session_->WaitForText("demo status");
  ASSERT_FALSE(screen.empty()) << session_->Capture();
  EXPECT_TRUE(HasRow(screen, "demo status " + std::to_string(128 + GetParam()))) << screen;
  ExpectRestored();
}

// Ways out that skip the terminal's destructor: exit() from deep inside,
// and an exception that nothing catches (std::terminate, then abort).
struct AbruptCase {
  const char* name;
  const char* key;
  const char* status;
  const char* message;  // on the normal screen afterwards
};

class DemoAbruptEnds : public DemoFixture, public ::testing::WithParamInterface<AbruptCase> {};

TEST_P(DemoAbruptEnds, Restore) {
  Start(Script("xterm-256color", "C.UTF-8", kStatusTail));
  if (IsSkipped() || HasFatalFailure()) return;
  session_->SendKeys({"e"});
  ASSERT_TRUE(Echoed("key e"));
  session_->SendKeys({GetParam().key});
  const std::string screen = session_->WaitForText("demo status");
  ASSERT_FALSE(screen.empty()) << session_->Capture();
  EXPECT_TRUE(HasRow(screen, std::string("demo status ") + GetParam().status)) << screen;
  EXPECT_TRUE(HasRow(screen, "message from standard error")) << screen;
  EXPECT_NE(screen.find(GetParam().message), std::string::npos) << screen;
  ExpectRestored();
}

INSTANTIATE_TEST_SUITE_P(
    Ends, DemoAbruptEnds,
    ::testing::Values(AbruptCase{"Exit", "X", "3", "message from standard error"},
                      AbruptCase{"UncaughtException", "!", "134", "an exception nothing catches"}),
    [](const ::testing::TestParamInfo<AbruptCase>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Signals, DemoSignals, ::testing::Values(SIGINT, SIGHUP, SIGQUIT),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return info.param == SIGINT   ? "Int"
                                  : info.param == SIGHUP ? "Hup"
                                                         : "Quit";
                         });

TEST_F(DemoFixture, CtrlZStopsRestoredAndFgComesBack) {
  // A shell with job control, as at a prompt: Ctrl+Z stops the demo, the
  // shell gets its screen back and reads a line, fg brings the demo back in
  // full.
  Start("set -m; " + Script("xterm-256color", "C.UTF-8",
                            "echo \"stopped $?\"; read -r line; fg; echo \"after fg $?\"; "
                            "exec sleep 600"),
        "bash");
  if (IsSkipped() || HasFatalFailure()) return;
  session_->SendKeys({"C-z"});
  const std::string stopped = session_->WaitForText("stopped 148");
  ASSERT_FALSE(stopped.empty()) << session_->Capture();
  EXPECT_EQ(session_->Format("#{alternate_on}"), "0");
  EXPECT_EQ(session_->Format("#{mouse_any_flag}"), "0");
  EXPECT_EQ(session_->Format("#{cursor_flag}"), "1");

  session_->SendKeys({"Enter"});  // the shell's line, then fg
  ASSERT_TRUE(Echoed("resize 80x25"));
  EXPECT_TRUE(FormatBecomes("#{alternate_on}", "1"));
  EXPECT_EQ(session_->Format("#{mouse_any_flag}"), "1");
  EXPECT_EQ(Rows(session_->Capture())[1], Repeat("▒", 80));
  session_->SendKeys({"q"});
  EXPECT_FALSE(session_->WaitForText("after fg 0").empty()) << session_->Capture();
  ExpectRestored();
}

// Whether any SGR colour code in [low, high] appears on the screen.
bool AnyColour(const std::string& screen, int low, int high) {
  for (int code = low; code <= high; ++code) {
    if (HasSgr(screen, code)) return true;
  }
  return false;
}

TEST_F(DemoFixture, EightColoursBoldForBrightForegrounds) {
  Start(Script("xterm", "C.UTF-8", kStatusTail));  // colors#8
  if (IsSkipped() || HasFatalFailure()) return;
  const std::string screen = session_->Capture(true);
  const std::vector<std::string> rows = Rows(screen);
  ASSERT_EQ(rows.size(), 25u);
  EXPECT_TRUE(HasSgr(rows[1], 37) && HasSgr(rows[1], 44)) << rows[1];
  // White on red: bold light grey on red.
  EXPECT_TRUE(HasSgr(rows[3], 1) && HasSgr(rows[3], 37) && HasSgr(rows[3], 41)) << rows[3];
  EXPECT_FALSE(AnyColour(screen, 90, 107)) << "a bright colour on an 8-colour terminal";
}

TEST_F(DemoFixture, MonochromeReverseForLightBackgrounds) {
  Start(Script("xterm-mono", "C.UTF-8", kStatusTail));
  if (IsSkipped() || HasFatalFailure()) return;
  const std::string screen = session_->Capture(true);
  const std::vector<std::string> rows = Rows(screen);
  ASSERT_EQ(rows.size(), 25u);
  EXPECT_FALSE(AnyColour(screen, 30, 37) || AnyColour(screen, 40, 47) || AnyColour(screen, 90, 107))
      << "colours on a monochrome terminal";
  // The form (black on light grey) in reverse video; the desktop in front
  // of it (light grey on blue) not.
  EXPECT_TRUE(HasSgr(rows[5], 7)) << rows[5];
  EXPECT_FALSE(HasSgr(rows[1], 7)) << rows[1];
  // The title bar (white on red): bold.
  EXPECT_TRUE(HasSgr(rows[3], 1)) << rows[3];
}

TEST_F(DemoFixture, AsciiWithoutUtf8Locale) {
  Start(Script("xterm-256color", "C", kStatusTail));
  if (IsSkipped() || HasFatalFailure()) return;
  const std::vector<std::string> rows = Rows(screen_);
  ASSERT_EQ(rows.size(), 25u);
  EXPECT_EQ(rows[1], std::string(80, '#'));
  EXPECT_EQ(rows[3].substr(10, 31), "+" + std::string(18, '=') + " Vorfuhrung ");
  EXPECT_NE(screen_.find("Umlaute: aouAOUB, Schattierung: .##"), std::string::npos) << screen_;
  EXPECT_NE(screen_.find("| Beenden  |"), std::string::npos) << screen_;
  for (const char c : screen_) {
    EXPECT_LT(static_cast<unsigned char>(c), 0x80) << "a byte beyond ASCII on\n" << screen_;
  }
}

}  // namespace
}  // namespace kolm::test
