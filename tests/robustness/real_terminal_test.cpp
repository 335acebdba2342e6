// The real binary on hostile terminals, in tmux: too small for the forms,
// shrinking and growing while a dialog waits, 8 colours, no colours, the
// Linux console's description, no cursor addressing at all, and a locale
// without UTF-8. It either runs to its end with a readable screen or
// refuses with one clear line; it never crashes or leaves the terminal
// broken. Also the ends by SIGTERM and SIGHUP in the middle of a big file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "support/harness.h"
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

  // Presses Enter whenever the screen has changed and settled, until the
  // shell reports the exit status; returns the status line's number.
  int EnterThroughEveryDialog() {
    std::string last;
    auto pressed = std::chrono::steady_clock::now();
    const auto deadline = pressed + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      const std::string screen = tmux_->Capture();
      const std::size_t at = screen.find("kolminst status ");
      if (at != std::string::npos) return std::stoi(screen.substr(at + 16));
      const auto quiet = std::chrono::steady_clock::now() - pressed;
      if ((screen != last && quiet > std::chrono::milliseconds(300)) ||
          quiet > std::chrono::seconds(3)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        if (tmux_->Capture() != screen) continue;  // still drawing
        last = screen;
        tmux_->SendKeys("Enter");
        pressed = std::chrono::steady_clock::now();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    return -1;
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

  EXPECT_EQ(EnterThroughEveryDialog(), 0) << tmux_->Capture(true);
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
  for (const auto& [w, h] : {std::pair{30, 8}, std::pair{12, 4}, std::pair{120, 40},
                             std::pair{50, 14}, std::pair{80, 25}}) {
    tmux_->Resize(w, h);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_GT(tmux_->ProgramPid(), 0) << "the installer ended at " << w << " x " << h << ":\n"
                                      << tmux_->Capture();
  }
  // Back at the full size the source question is whole again, in its place.
  const std::string screen = tmux_->WaitForText("Quellverzeichnis:");
  ASSERT_FALSE(screen.empty()) << tmux_->Capture();
  EXPECT_NE(screen.find("Geben Sie das Quellverzeichnis mit den Dateien ein!"), std::string::npos)
      << screen;
  EXPECT_EQ(EnterThroughEveryDialog(), 0) << tmux_->Capture(true);
  ExpectInstalled();
  ExpectRestored();
}

// --- Signals in the middle of a big file ---

// KOLM-HLP.EXE, the second file copied, made 200 MB: long enough to be hit
// by a signal while it is copied.
constexpr std::size_t kBigFile = 200u << 20;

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
  Start("TERM=xterm-256color LANG=C.UTF-8", 80, 25);
  if (HasFatalFailure()) return;
  for (const char* text :
       {"Quadrupol", "Quellverzeichnis:", "Zielverzeichnis:", "Installationsoptionen"}) {
    ASSERT_FALSE(tmux_->WaitForText(text).empty()) << text << ":\n" << tmux_->Capture();
    tmux_->SendKeys("Enter");
  }
  // The big file is being copied once its target has some bytes and not
  // all.
  const fs::path target = C() / "KOLM-DAT" / "KOLM-HLP.EXE";
  const int pid = tmux_->ProgramPid();
  ASSERT_GT(pid, 0) << tmux_->Capture();
  bool sent = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!sent && std::chrono::steady_clock::now() < deadline) {
    struct stat info {};
    if (::stat(target.c_str(), &info) == 0 && info.st_size > 0 &&
        static_cast<std::size_t>(info.st_size) < kBigFile / 2) {
      ASSERT_EQ(::kill(pid, signal), 0);
      sent = true;
    }
  }
  ASSERT_TRUE(sent) << "the big file was never seen in the middle of its copy";
  const std::string screen = tmux_->WaitForText("kolminst status");
  ASSERT_FALSE(screen.empty()) << tmux_->Capture();
  EXPECT_NE(screen.find("kolminst status " + std::to_string(128 + signal)), std::string::npos)
      << screen;
  ExpectRestored();
  EXPECT_EQ(screen.find("▒▒▒"), std::string::npos) << "the desktop is still on the screen:\n"
                                                   << screen;

  // The first file whole, the one in hand partial, none after it; the
  // source untouched.
  EXPECT_EQ(fs::file_size(C() / "KOLM-DAT" / "KOLM-DAT.EXE"), fs::file_size(A() / "KOLM-DAT.EXE"));
  EXPECT_LT(fs::file_size(target), kBigFile);
  for (const char* later : {"KOLM-HLP.TXT", "KOLM-DAT.PIF", "KOLMINST.EXE"})
    EXPECT_FALSE(fs::exists(C() / "KOLM-DAT" / later)) << later;
  EXPECT_TRUE(SourceIntact());
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalDuringCopy, ::testing::Values(SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == SIGTERM ? "Term" : "Hup");
                         });

}  // namespace
}  // namespace kolm
