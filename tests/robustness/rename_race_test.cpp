// Whole installations while another thread keeps renaming the target's
// SPEKTRUM to a folder outside C: and making a new one: the installer
// writes every spectrum through the DOS layer, which reaches each file from
// the drive's root afresh, so no file is ever made in a SPEKTRUM that was
// moved out. A moved folder holds what it held when it was moved (the
// racer lists it at once), and nothing comes into it later. The racer runs
// while the spectra are written.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "setup/installation.h"
#include "support/installer_harness.h"
#include "support/sample_installer.h"
#include "tools/sample_distribution.h"

namespace kolm {
namespace {

namespace fs = std::filesystem;

constexpr int kInstallations = 200;

// The names in a folder, read at once.
std::set<std::string> NamesIn(const fs::path& folder) {
  std::set<std::string> names;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* e = ::readdir(dir)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.insert(name);
    }
    ::closedir(dir);
  }
  return names;
}

// Moves `spektrum` to a new folder below `outside` and makes it anew, again
// and again once started, until told to stop; keeps what each moved folder
// held when it was moved.
class Racer {
 public:
  Racer(fs::path spektrum, fs::path outside, int round)
      : spektrum_(std::move(spektrum)), outside_(std::move(outside)), round_(round) {
    thread_ = std::thread([this] { Run(); });
  }
  ~Racer() { Stop(); }
  void Start() { started_ = true; }
  void Stop() {
    started_ = true;
    done_ = true;
    if (thread_.joinable()) thread_.join();
  }

  struct Moved {
    fs::path folder;
    std::set<std::string> held;  // when it was moved
  };
  const std::vector<Moved>& moved() const { return moved_; }

 private:
  void Run() {
    while (!started_.load()) std::this_thread::yield();
    while (!done_.load()) {
      const fs::path to = outside_ / (std::to_string(round_) + "-" + std::to_string(moved_.size()));
      if (::rename(spektrum_.c_str(), to.c_str()) == 0) moved_.push_back({to, NamesIn(to)});
      ::mkdir(spektrum_.c_str(), 0777);
    }
  }

  fs::path spektrum_, outside_;
  int round_;
  std::atomic<bool> started_{false};
  std::atomic<bool> done_{false};
  std::vector<Moved> moved_;
  std::thread thread_;
};

TEST(RenameRace, NoSpectrumIsEverWrittenOutsideTheDrive) {
  int moves = 0, movedWithFiles = 0, spectraInside = 0;
  for (int round = 0; round < kInstallations; ++round) {
    test::SampleInstaller run;
    const fs::path outside = run.h.Root() / "outside";
    fs::create_directories(outside);
    run.h.MakeDir('C', "KOLM-DAT/SPEKTRUM");
    for (int step = 0; step < 8; ++step) {
      run.h.terminal.Expect([](const ui::Snapshot&) { return test::kEnter; });
    }
    std::vector<Racer::Moved> moved;
    {
      // The racer starts with the first spectrum the installer writes:
      // moved before, SPEKTRUM would take the batch file that unpacks
      // them along.
      Racer racer(run.h.Host('C', "KOLM-DAT/SPEKTRUM"), outside, round);
      run.h.dos.SetOpenHook([&](const Text& path, dos::OpenMode mode) {
        if (mode == dos::OpenMode::Output && path.ends_with(".SPC")) racer.Start();
      });
      RunInstallation(run.h.ctx, run.interpreter);
      racer.Stop();
      moved = racer.moved();
    }
    moves += static_cast<int>(moved.size());
    for (const Racer::Moved& m : moved) {
      const std::set<std::string> now = NamesIn(m.folder);
      if (!m.held.empty()) ++movedWithFiles;
      for (const std::string& name : now) {
        EXPECT_TRUE(m.held.count(name) != 0) << "round " << round << ": " << name << " was made in "
                                             << m.folder << " after it was moved out of C:";
      }
    }
    // Nothing else appears outside: only the moved folders.
    EXPECT_EQ(NamesIn(outside).size(), moved.size()) << "round " << round;
    for (const sample::Member& spectrum : sample::SpectraMembers())
      if (run.h.Exists('C', "KOLM-DAT/SPEKTRUM/" + spectrum.name)) ++spectraInside;
    if (HasFailure()) break;
  }
  std::printf(
      "%d installations, %d moves of SPEKTRUM (%d with files in it), %d spectra "
      "written inside C: at the end\n",
      kInstallations, moves, movedWithFiles, spectraInside);
  EXPECT_GT(moves, 0) << "the racer never moved SPEKTRUM";
}

}  // namespace
}  // namespace kolm
