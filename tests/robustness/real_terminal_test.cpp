// The real binary on hostile terminals, in tmux: too small for the forms,
// shrinking and growing while a dialog waits, 8 colours, no colours, the
// Linux console's description, no cursor addressing at all, and a locale
// without UTF-8. It either runs to its end with a readable screen or
// refuses with one clear line; it never crashes or leaves the terminal
// broken. Also the ends by SIGTERM and SIGHUP in the middle of a big file,
// and by SIGINT and SIGQUIT in the middle of an unpacked entry, where the
// program or its helper stops itself (core/stop_point.h) until the signal
// is sent. The test acts only when the program waits for its input or is
// stopped, never at a moment it must catch.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "support/harness.h"
#include "support/process_state.h"
#include "tmux_driver.h"
#include "tools/sample_distribution.h"

namespace kolm {
namespace {

namespace fs = std::filesystem;

const fs::path kInstaller = fs::path(KOLM_BINARY_DIR) / "kolminst";

std::string Quoted(const std::string& s) {
  return "'" + s + "'";
}

// A distribution folder a/ and an empty target drive c/ below one
// temporary folder.
class RealTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::TmuxDriver::Available()) GTEST_SKIP() << "tmux is not installed";
    if (!fs::exists(kInstaller)) GTEST_SKIP() << "no installer binary at " << kInstaller;
    fs::create_directories(A());
    fs::create_directories(C());
    sample::WriteSample(A());
  }

  fs::path A() const { return root_.path() / "a"; }
  fs::path C() const { return root_.path() / "c"; }

  // Runs the installer in A with `environment` (TERM=..., LANG=...).
  void Start(const std::string& environment, int width, int height) {
    const std::string script = "cd " + Quoted(A().string()) + " && env KOLMINST_DRIVES=" +
                               Quoted("A=" + A().string() + ";C=" + C().string()) + " " +
                               environment + " " + Quoted(kInstaller.string()) +
                               "; echo \"kolminst status $?\"; sleep 600";
    tmux_ = std::make_unique<test::TmuxDriver>(script, width, height);
    ASSERT_TRUE(tmux_->started()) << "tmux did not start";
  }

  // Presses Enter at each of the next `dialogs` dialogs, each time once the
  // program waits for its input, then waits for the shell's line with the
  // exit status; returns that status, or -1.
  int EnterThroughDialogs(int dialogs) {
    const int pid = tmux_->ProgramPid();
    std::optional<test::ProcessLook> waiting = test::WaitForInputWait(pid);
    for (int i = 0; i < dialogs && waiting; ++i) {
      tmux_->SendKeys("Enter");
      if (i + 1 < dialogs) waiting = test::WaitForInputWait(pid, &*waiting);
    }
    const std::string screen = tmux_->WaitForText("kolminst status ");
    const std::size_t at = screen.find("kolminst status ");
    return at == std::string::npos ? -1 : std::stoi(screen.substr(at + 16));
  }

  void ExpectRestored() {
    EXPECT_EQ(tmux_->Format("#{alternate_on}"), "0") << "the alternate screen is still on";
    EXPECT_EQ(tmux_->Format("#{cursor_flag}"), "1") << "the cursor is still hidden";
    EXPECT_EQ(tmux_->Format("#{mouse_any_flag}"), "0") << "mouse reporting is still on";
  }

  void ExpectInstalled() {
    for (const sample::SampleFile& f : sample::SampleFiles()) {
      if (f.name == "KOLM-SPR.EXE") continue;
      EXPECT_TRUE(fs::exists(C() / "KOLM-DAT" / f.name)) << f.name;
    }
    EXPECT_TRUE(fs::is_directory(C() / "KOLM-DAT" / "SPEKTRUM"));
  }

  test::TempFolder root_;
  std::unique_ptr<test::TmuxDriver> tmux_;
};

struct TerminalCase {
  const char* name;
  const char* environment;
  int width;
  int height;
  bool ascii;  // the locale has no UTF-8: only ASCII on the screen
};

class HostileTerminal : public RealTerminal, public ::testing::WithParamInterface<TerminalCase> {};

TEST_P(HostileTerminal, RunsToItsEndWithAReadableScreen) {
  const TerminalCase& c = GetParam();
  Start(c.environment, c.width, c.height);
  if (HasFatalFailure()) return;
  const std::string welcome = tmux_->WaitForText("Weiter");
  ASSERT_FALSE(welcome.empty()) << "no welcome dialog:\n" << tmux_->Capture();

  EXPECT_EQ(EnterThroughDialogs(5), 0) << tmux_->Capture(true);
  const std::string all = tmux_->Capture(true);
  if (c.ascii) {
    EXPECT_NE(all.find("Installation von KOLM-DAT V2.3 erfolgreich abgeschlossen!"),
              std::string::npos)
        << all;
    for (unsigned char ch : all) {
      if (ch >= 0x80) {
        ADD_FAILURE() << "a byte beyond ASCII in a C locale:\n" << all;
        break;
      }
    }
  } else {
    EXPECT_NE(all.find("│ Installation von KOLM-DAT V2.3 erfolgreich abgeschlossen! │"),
              std::string::npos)
        << all;
  }
  EXPECT_NE(all.find("[SPEKTRUM]"), std::string::npos) << all;
  ExpectInstalled();
  ExpectRestored();
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, HostileTerminal,
    ::testing::Values(
        TerminalCase{"SmallerThanTheForms", "TERM=xterm-256color LANG=C.UTF-8", 40, 12, false},
        TerminalCase{"XtermEightColours", "TERM=xterm LANG=C.UTF-8", 80, 25, false},
        TerminalCase{"Vt100", "TERM=vt100 LANG=C.UTF-8", 80, 25, false},
        TerminalCase{"LinuxConsole", "TERM=linux LANG=C.UTF-8", 80, 25, false},
        TerminalCase{"LangC", "TERM=xterm-256color LANG=C LC_ALL=", 80, 25, true},
        TerminalCase{"LcAllC", "TERM=xterm-256color LANG=C.UTF-8 LC_ALL=C", 80, 25, true}),
    [](const ::testing::TestParamInfo<TerminalCase>& info) {
      return std::string(info.param.name);
    });

TEST_F(RealTerminal, DumbTerminalIsRefusedWithOneLine) {
  Start("TERM=dumb LANG=C.UTF-8", 80, 25);
  if (HasFatalFailure()) return;
  const std::string screen = tmux_->WaitForText("kolminst status");
  ASSERT_FALSE(screen.empty()) << tmux_->Capture();
  EXPECT_NE(screen.find("kolminst status 2"), std::string::npos) << screen;
  // One line of explanation, then the status; nothing drawn.
  std::vector<std::string> lines;
  std::istringstream in(screen);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  ASSERT_EQ(lines.size(), 2u) << screen;
  EXPECT_NE(lines[0].find("kolminst"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("Weiter"), std::string::npos) << screen;
  EXPECT_FALSE(fs::exists(C() / "KOLM-DAT"));
  ExpectRestored();
}

TEST_F(RealTerminal, ShrinksAndGrowsWhileADialogWaits) {
  Start("TERM=xterm-256color LANG=C.UTF-8", 80, 25);
  if (HasFatalFailure()) return;
  ASSERT_FALSE(tmux_->WaitForText("Quadrupol").empty()) << tmux_->Capture();
  tmux_->SendKeys("Enter");
  ASSERT_FALSE(tmux_->WaitForText("Quellverzeichnis:").empty()) << tmux_->Capture();
  // Each new size once the program has drawn the one before and waits for
  // its input again.
  const int pid = tmux_->ProgramPid();
  std::optional<test::ProcessLook> waiting = test::WaitForInputWait(pid);
  ASSERT_TRUE(waiting) << "the installer does not wait at the source question:\n"
                       << tmux_->Capture();
  for (const auto& [w, h] : {std::pair{30, 8}, std::pair{12, 4}, std::pair{120, 40},
                             std::pair{50, 14}, std::pair{80, 25}}) {
    tmux_->Resize(w, h);
    waiting = test::WaitForInputWait(pid, &*waiting);
    ASSERT_TRUE(waiting) << "the installer did not come back to its question at " << w << " x " << h
                         << ":\n"
                         << tmux_->Capture();
  }
  // Back at the full size the source question is whole again, in its place.
  const std::string screen =
      tmux_->WaitForText("Geben Sie das Quellverzeichnis mit den Dateien ein!");
  ASSERT_FALSE(screen.empty()) << tmux_->Capture();
  EXPECT_NE(screen.find("Quellverzeichnis:   │A:\\"), std::string::npos) << screen;
  EXPECT_EQ(EnterThroughDialogs(4), 0) << tmux_->Capture(true);
  ExpectInstalled();
  ExpectRestored();
}

// --- Signals in the middle of a big file ---

// KOLM-HLP.EXE, the second file copied, made 16 MiB: many writes of the
// file buffers' size.
constexpr std::size_t kBigFile = 16u << 20;

std::string BigPiece(std::size_t index) {
  std::string piece(1 << 20, '\0');
  uint32_t x = static_cast<uint32_t>(index) * 2654435761u + 1;
  for (std::size_t i = 0; i < piece.size(); i += 4) {
    x = x * 1664525u + 1013904223u;
    piece[i] = static_cast<char>(x >> 24);
  }
  return piece;
}

class SignalDuringCopy : public RealTerminal, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    RealTerminal::SetUp();
    if (IsSkipped()) return;
    std::ofstream out(A() / "KOLM-HLP.EXE", std::ios::binary | std::ios::trunc);
    for (std::size_t i = 0; i < kBigFile >> 20; ++i) out << BigPiece(i);
    out.close();
    const timespec stamp = test::LocalTime(1996, 5, 14, 12, 0, 0);
    test::Harness::SetStamp(A() / "KOLM-HLP.EXE", stamp);
  }

  // The write at which the program stops itself: the fourth of the big
  // file, after the first file's writes of the file buffers' size.
  std::string StopInTheBigFile() const {
    const uint64_t first = fs::file_size(A() / "KOLM-DAT.EXE");
    const uint64_t firstWrites = (first + dos::kFileBufferBytes - 1) / dos::kFileBufferBytes;
    return "KOLMINST_STOP_AT=write:" + std::to_string(firstWrites + 4);
  }

  bool SourceIntact() {
    struct stat info {};
    if (::stat((A() / "KOLM-HLP.EXE").c_str(), &info) != 0) return false;
    if (static_cast<std::size_t>(info.st_size) != kBigFile) return false;
    if (info.st_mtim.tv_sec != test::LocalTime(1996, 5, 14, 12, 0, 0).tv_sec) return false;
    std::ifstream in(A() / "KOLM-HLP.EXE", std::ios::binary);
    std::string piece(1 << 20, '\0');
    for (std::size_t i = 0; i < kBigFile >> 20; ++i) {
      in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
      if (!in || piece != BigPiece(i)) return false;
    }
    return true;
  }
};

TEST_P(SignalDuringCopy, EndsWithTheSignalAndRestoresTheTerminal) {
  const int signal = GetParam();
  Start(StopInTheBigFile() + " TERM=xterm-256color LANG=C.UTF-8", 80, 25);
  if (HasFatalFailure()) return;
  for (const char* text :
       {"Quadrupol", "Quellverzeichnis:", "Zielverzeichnis:", "Installationsoptionen"}) {
    ASSERT_FALSE(tmux_->WaitForText(text).empty()) << text << ":\n" << tmux_->Capture();
    tmux_->SendKeys("Enter");
  }
  // The program holds in the middle of the big file: the first file whole,
  // the big one begun and not ended, none after it.
  const int pid = tmux_->ProgramPid();
  ASSERT_TRUE(test::WaitUntilStopped(pid)) << "the installer did not stop in the big file:\n"
                                           << tmux_->Capture();
  const fs::path target = C() / "KOLM-DAT" / "KOLM-HLP.EXE";
  EXPECT_EQ(fs::file_size(C() / "KOLM-DAT" / "KOLM-DAT.EXE"), fs::file_size(A() / "KOLM-DAT.EXE"));
  ASSERT_TRUE(fs::exists(target));
  const std::uintmax_t partial = fs::file_size(target);
  EXPECT_GT(partial, 0u);
  EXPECT_LT(partial, kBigFile);

  // The signal waits while the program is stopped and ends it as soon as
  // it goes on, before its next write.
  ASSERT_EQ(::kill(pid, signal), 0);
  ASSERT_EQ(::kill(pid, SIGCONT), 0);
  const std::string screen = tmux_->WaitForText("kolminst status");
  ASSERT_FALSE(screen.empty()) << tmux_->Capture();
  EXPECT_NE(screen.find("kolminst status " + std::to_string(128 + signal)), std::string::npos)
      << screen;
  ExpectRestored();
  EXPECT_EQ(screen.find("▒▒▒"), std::string::npos) << "the desktop is still on the screen:\n"
                                                   << screen;

  // The one in hand as it was at the signal, none after it; the source
  // untouched.
  EXPECT_EQ(fs::file_size(target), partial);
  for (const char* later : {"KOLM-HLP.TXT", "KOLM-DAT.PIF", "KOLMINST.EXE"})
    EXPECT_FALSE(fs::exists(C() / "KOLM-DAT" / later)) << later;
  EXPECT_TRUE(SourceIntact());
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalDuringCopy, ::testing::Values(SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == SIGTERM ? "Term" : "Hup");
                         });

// The same in the middle of an unpacked entry, with the helper held before
// its second piece of it: the installer ends the helper, removes the file
// cut short and then ends as the signal says, the terminal restored.
class SignalDuringUnpacking : public RealTerminal, public ::testing::WithParamInterface<int> {};

TEST_P(SignalDuringUnpacking, EndsTheHelperAndRemovesTheFileCutShort) {
  const int signal = GetParam();
  const std::string big = BigPiece(0) + BigPiece(1);
  const time_t stamp = test::LocalTime(1996, 5, 14, 12, 0, 0).tv_sec;
  std::ofstream(A() / "KOLM-SPR.EXE", std::ios::binary | std::ios::trunc)
      << sample::ZipSfx({{"GROSS.SPC", big, sample::Member::Kind::File, stamp},
                         {"DANACH.SPC", "danach", sample::Member::Kind::File, stamp}},
                        sample::ZipOffsets::FromFile);
  Start("KOLMINST_STOP_AT=piece:2 TERM=xterm-256color LANG=C.UTF-8", 80, 25);
  if (HasFatalFailure()) return;
  for (const char* text : {"Quadrupol", "Quellverzeichnis:", "Zielverzeichnis:",
                           "Installationsoptionen", "Die Installation ist abgeschlossen."}) {
    ASSERT_FALSE(tmux_->WaitForText(text).empty()) << text << ":\n" << tmux_->Capture();
    tmux_->SendKeys("Enter");
  }
  const int pid = tmux_->ProgramPid();
  pid_t helper = -1;
  ASSERT_TRUE(test::WaitForLook(pid,
                                [&](const test::ProcessLook&) {
                                  helper = test::FirstChild(pid);
                                  return helper > 0 && test::Look(helper).state == 'T';
                                }))
      << "the helper did not stop in the big entry:\n"
      << tmux_->Capture();
  ASSERT_TRUE(test::WaitForInputWait(pid).has_value());
  const fs::path spektrum = C() / "KOLM-DAT" / "SPEKTRUM";
  ASSERT_TRUE(fs::exists(spektrum / "GROSS.SPC"));

  ASSERT_EQ(::kill(pid, signal), 0);
  const std::string screen = tmux_->WaitForText("kolminst status");
  ASSERT_FALSE(screen.empty()) << tmux_->Capture();
  EXPECT_NE(screen.find("kolminst status " + std::to_string(128 + signal)), std::string::npos)
      << screen;
  ExpectRestored();
  EXPECT_NE(screen.find("  Nicht entpackt: GROSS.SPC (abgebrochen)"), std::string::npos) << screen;
  EXPECT_FALSE(fs::exists("/proc/" + std::to_string(helper))) << "the helper remains";
  EXPECT_FALSE(fs::exists(spektrum / "GROSS.SPC"));
  EXPECT_FALSE(fs::exists(spektrum / "DANACH.SPC"));
  for (const auto& e : fs::directory_iterator(spektrum))
    EXPECT_NE(e.path().filename().string().front(), '.') << e.path();
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalDuringUnpacking, ::testing::Values(SIGINT, SIGQUIT),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == SIGINT ? "Int" : "Quit");
                         });

}  // namespace
}  // namespace kolm
