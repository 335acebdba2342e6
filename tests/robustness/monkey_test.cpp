// Monkey runs: many whole installations in-process, each answered by a
// random but seeded stream of keys, typed paths and clicks. Every run must
// end (finished, or its step budget spent: the script runs dry), nothing
// may escape but that end, nothing may be written outside the run's drive
// folders, and the distribution files keep their bytes and stamps whatever
// the monkey typed as the target, the source folder itself included.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "dialogs/dialogs.h"
#include "setup/installation.h"
#include "setup/text_console.h"
#include "shell/interpreter.h"
#include "support/installer_harness.h"
#include "tools/sample_distribution.h"

namespace kolm {
namespace {

namespace fs = std::filesystem;
using ui::InputEvent;
using ui::Key;

constexpr int kRuns = 1200;
constexpr int kStepBudget = 400;

// The paths the monkey types, valid and not.
const std::vector<std::string>& TypedPaths() {
  static const std::vector<std::string> paths = {
      "C:\\KOLM-DAT",
      "C:\\",
      "A:\\",
      "a:\\",
      "A:",
      "A:\\.",
      "\\",
      "D:\\X",
      "C:\\ZIEL\\UNTER\\TIEF",
      "C:\\ABCDEFGHI",
      "C:\\LANGER.TEXT",
      "C:\\MÄRZ",
      "c:\\größe",
      "B:\\X",
      "Q:\\",
      "\\KOLM",
      "KOLM",
      "",
      "   ",
      "C:\\A B",
      "C:\\*.*",
      "C:\\..",
      "C:KOLM",
      "A:\\SUB",
      "A:\\KOLM-DAT.EXE",
      "C:\\KOLM-DAT\\..\\X",
      "C:\\" + std::string(40, 'A') + "\\" + std::string(80, 'B'),
      "C:\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\"
      "ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH",
      "1:\\",
      "C:/KOLM",
      "A:\\SUB\\",
      "c:kolm-dat"};
  return paths;
}

// Draws the events of one run.
class Monkey {
 public:
  Monkey(uint32_t seed, int width, int height)
      : random_(seed), width_(width), height_(height), patience_(seed % 4) {}

  InputEvent Next() {
    if (!queue_.empty()) {
      const InputEvent e = queue_.front();
      queue_.erase(queue_.begin());
      return e;
    }
    // Some monkeys mostly press Enter and get far; others wander.
    const int enterWeight = 20 + 20 * patience_;
    const int roll = Uniform(0, 99 + enterWeight);
    if (roll >= 100) return InputEvent::Press(Key::Enter);
    if (roll < 10) return InputEvent::Press(Key::Tab);
    if (roll < 15) return InputEvent::Press(Key::BackTab);
    if (roll < 22) return InputEvent::Press(Key::Escape);
    if (roll < 30) return InputEvent::Typed(' ');
    if (roll < 40) {
      static const std::u32string kChars = U"abcxyzKOLMDAT019:\\.-_äöüÄÖÜß€ *?/";
      return InputEvent::Typed(kChars[Uniform(0, static_cast<int>(kChars.size()) - 1)]);
    }
    if (roll < 46) {
      static const std::u32string kAccess = U"wbhWBHaoxq1";
      return InputEvent::Typed(kAccess[Uniform(0, static_cast<int>(kAccess.size()) - 1)], true);
    }
    if (roll < 52) {
      static const Key kArrows[] = {Key::Left, Key::Right, Key::Up, Key::Down, Key::Home, Key::End};
      return InputEvent::Press(kArrows[Uniform(0, 5)]);
    }
    if (roll < 56) return InputEvent::Press(Key::Backspace);
    if (roll < 59) return InputEvent::Press(Key::Delete);
    if (roll < 90) {
      TypePath();
      return Next();
    }
    return InputEvent::ClickAt(Uniform(-1, width_), Uniform(-1, height_));
  }

 private:
  int Uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

  // Clears the field, types a path of the list and mostly confirms it.
  void TypePath() {
    queue_.push_back(InputEvent::Press(Key::End));
    for (int i = Uniform(0, 3) == 0 ? 5 : 140; i > 0; --i)
      queue_.push_back(InputEvent::Press(Key::Backspace));
    const std::string& path = TypedPaths()[Uniform(0, static_cast<int>(TypedPaths().size()) - 1)];
    for (char32_t c : Utf32Of(path)) queue_.push_back(InputEvent::Typed(c));
    if (Uniform(0, 2) > 0) queue_.push_back(InputEvent::Press(Key::Enter));
  }

  static std::u32string Utf32Of(const std::string& utf8) {
    std::u32string out;
    for (std::size_t i = 0; i < utf8.size();) {
      const auto b0 = static_cast<unsigned char>(utf8[i]);
      const int length = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 1;
      char32_t value = length == 1 ? b0 : b0 & (0x7F >> length);
      for (int k = 1; k < length; ++k) value = (value << 6) | (utf8[i + k] & 0x3F);
      out += value;
      i += length;
    }
    return out;
  }

  std::mt19937 random_;
  int width_;
  int height_;
  int patience_;
  std::vector<InputEvent> queue_;
};

// A small distribution: the package's files with a few bytes each and a
// small spectra archive, so that a run costs little.
std::map<std::string, std::string> SmallSample(const Manifest& manifest) {
  std::map<std::string, std::string> files;
  for (int k = 1; k <= manifest.FileCount; ++k) {
    Text name = manifest.FileTable[k].Name;
    while (!name.empty() && name.back() == ' ') name.pop_back();
    files[name] = "MZ " + name + std::string(static_cast<std::size_t>(k * 7), char('a' + k));
  }
  files["KOLM-SPR.EXE"] = sample::ZipSfx(
      {{"SPEKTR01.SPC", "1 100.0\r\n", sample::Member::Kind::File, sample::SampleTime()}},
      sample::ZipOffsets::FromFile);
  return files;
}

std::vector<std::string> EntriesOf(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(dir, error))
    names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Everything a run may touch lives below one folder: TMPDIR points there
// (the harness makes its drives in it) and the process works in an empty
// folder beside it.
class MonkeyRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    tmp_ = outer_.path() / "tmp";
    cwd_ = outer_.path() / "cwd";
    fs::create_directories(tmp_);
    fs::create_directories(cwd_);
    if (const char* old = std::getenv("TMPDIR")) oldTmp_ = old;
    ::setenv("TMPDIR", tmp_.c_str(), 1);
    oldCwd_ = fs::current_path();
    fs::current_path(cwd_);
  }
  void TearDown() override {
    fs::current_path(oldCwd_);
    if (oldTmp_)
      ::setenv("TMPDIR", oldTmp_->c_str(), 1);
    else
      ::unsetenv("TMPDIR");
  }

  test::TempFolder outer_;
  fs::path tmp_, cwd_, oldCwd_;
  std::optional<std::string> oldTmp_;
};

struct Tally {
  int finished = 0;
  int budgetSpent = 0;
  int fatalStops = 0;
  int failures = 0;
  int copies = 0;          // runs that reached the summary
  int sourceAsTarget = 0;  // runs that copied with the source folder as the target
};

TEST_F(MonkeyRuns, EveryRunEndsAndTheDistributionStaysIntact) {
  Tally tally;
  const auto start = std::chrono::steady_clock::now();
  for (int run = 0; run < kRuns && !HasFailure(); ++run) {
    const uint32_t seed = 0x4B4F4C4Du + static_cast<uint32_t>(run) * 7919u;
    test::HarnessOptions options;
    options.drives = "ACD";
    options.notReady = "B";
    if (run % 5 == 4) options.startDirectory = "\\SUB";  // started below the root
    test::Harness h(options);
    test::FillInstallerManifest(h);
    RegisterForms(h.ctx);
    const auto files = SmallSample(h.ctx.manifest);
    for (const auto& [name, bytes] : files)
      h.WriteFile('A', name, bytes, test::LocalTime(1996, 5, 14, 12, 0, 0, 500000000));
    std::map<std::string, timespec> stamps;
    for (const auto& [name, bytes] : files)
      stamps[name] = test::Harness::StampOf(h.Host('A', name));

    Monkey monkey(seed, h.terminal.Width(), h.terminal.Height());
    for (int step = 0; step < kStepBudget; ++step)
      h.terminal.Expect([&monkey](const ui::Snapshot&) { return monkey.Next(); });
    TextScreenConsole console(h.ui);
    CommandInterpreter interpreter(h.dos, console);
    const std::string where = "run " + std::to_string(run) + " (seed " + std::to_string(seed) + ")";
    try {
      RunInstallation(h.ctx, interpreter);
      ++tally.finished;
    } catch (const ui::ScriptExhausted&) {
      ++tally.budgetSpent;
    } catch (const FatalStop& stop) {
      ++tally.fatalStops;
      ADD_FAILURE() << where << " stopped on failure " << stop.number();
    } catch (const std::exception& e) {
      ++tally.failures;
      ADD_FAILURE() << where << " ended with " << e.what();
    }
    for (const Text& line : h.terminal.TextLog())
      if (Utf8Of(line).find("erfolgreich abgeschlossen") != std::string::npos) {
        ++tally.copies;
        if (DosUpper(h.ctx.TargetPath) == DosUpper(h.ctx.SourcePath)) ++tally.sourceAsTarget;
        break;
      }

    EXPECT_EQ(h.dos.FreeFileNumber(), 1) << where << " left a file open";
    for (const auto& [name, bytes] : files) {
      EXPECT_EQ(h.ReadFile('A', name), bytes) << where << ": " << name << " changed";
      const timespec now = test::Harness::StampOf(h.Host('A', name));
      EXPECT_TRUE(now.tv_sec == stamps[name].tv_sec && now.tv_nsec == stamps[name].tv_nsec)
          << where << ": the stamp of " << name << " changed";
    }
    EXPECT_EQ(EntriesOf(h.Root()), (std::vector<std::string>{"a", "c", "d"}))
        << where << " wrote beside the drives";
    EXPECT_EQ(EntriesOf(tmp_), (std::vector<std::string>{h.Root().filename()}))
        << where << " wrote into the temporary folder";
    EXPECT_TRUE(EntriesOf(cwd_).empty()) << where << " wrote into the working directory";
    EXPECT_EQ(EntriesOf(outer_.path()), (std::vector<std::string>{"cwd", "tmp"}))
        << where << " wrote beside the test's folders";
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf(
      "%d monkey runs in %.2f s: %d finished (%d with the summary, %d of them into the source "
      "folder), %d spent their budget\n",
      kRuns, seconds, tally.finished, tally.copies, tally.sourceAsTarget, tally.budgetSpent);
  EXPECT_EQ(tally.finished + tally.budgetSpent, kRuns);
  // The seeds reach every ending: the summary, the failure ending, and a
  // budget spent on a dialog.
  EXPECT_GT(tally.copies, 0);
  EXPECT_GT(tally.finished, tally.copies);
  EXPECT_GT(tally.budgetSpent, 0);
  EXPECT_GT(tally.sourceAsTarget, 0);
}

}  // namespace
}  // namespace kolm
