// The installer binary installing into an image, C: of the drive table: in
// tmux into a 1.44 MB diskette image made by mformat, a 720 KB one made by
// mkfs.fat and the FAT16 partition of a 32 MB hard-disk image, each clean
// for fsck.fat afterwards and read back by mtools with every file, its
// bytes and its stamp, the spectra unpacked into SPEKTRUM among them;
// killed with SIGKILL right before its Nth write to the image (the stop
// point image-write:N) at twenty points spread over the copy and the
// unpacking, each cut leaving fsck.fat nothing but the leftovers of a
// cut, and a second run completing; and an image another program holds a
// lock on, which is not ready and is not written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "e2e/sample_drives.h"
#include "support/installed_image.h"
#include "support/written_images.h"
#include "toolkit/term/tmux_session.h"

namespace kolm {
namespace {

namespace fs = std::filesystem;

const test::TargetFormat& FormatNamed(const std::string& name) {
  for (const test::TargetFormat& format : test::TargetFormats())
    if (format.name == name) return format;
  throw std::invalid_argument("no format " + name);
}

class IntoImageInTmux : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (!test::TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
    if (!test::HaveWriteTools()) GTEST_SKIP() << test::kNoWriteTools;
  }
  test::SampleDrives drives_;
};

TEST_P(IntoImageInTmux, InstallsAsIntoAFolder) {
  const test::TargetFormat& format = FormatNamed(GetParam());
  const test::ImageOnDisk image(drives_.root.path() / "target.img", format.volumeOffset);
  format.make(image.path());
  test::TmuxSession tmux({"/bin/sh", "-c",
                          "cd '" + drives_.a.string() +
                              "' && TERM=xterm-256color KOLMINST_DRIVES='A=" + drives_.a.string() +
                              ";C=" + image.path().string() +
                              "' '" KOLMINST_BINARY "'; echo EXIT=$?; exec sleep 600"});
  ASSERT_TRUE(tmux.started());
  for (const char* text :
       {"Wählen Sie 'Weiter'", "Quellverzeichnis:", "Zielverzeichnis:",
        "Geben Sie die Installationsoptionen an:", "Die Installation ist abgeschlossen."}) {
    ASSERT_FALSE(tmux.WaitForText(text).empty()) << "no \"" << text << "\" on\n" << tmux.Capture();
    tmux.SendKeys({"Enter"});
  }
  const std::string summary = tmux.WaitForText("EXIT=0");
  ASSERT_FALSE(summary.empty()) << tmux.Capture();
  for (const char* shown : {"erfolgreich abgeschlossen!", " Verzeichnis von C:\\KOLM-DAT",
                            "KOLM-DAT.EXE", "[ERGEBNIS]", "8 Datei(en)"})
    EXPECT_NE(summary.find(shown), std::string::npos) << shown << " not on\n" << summary;
  EXPECT_EQ(summary.find("kolminst:"), std::string::npos) << summary;

  const test::FsckReport report = image.Fsck();
  EXPECT_EQ(report.status, 0) << report.output;
  test::ExpectSampleInstalled(image);
}

INSTANTIATE_TEST_SUITE_P(Formats, IntoImageInTmux,
                         ::testing::Values("Diskette144", "Diskette720", "Fat16Partition"),
                         [](const auto& info) { return info.param; });

// --- Killed between two writes -----------------------------------------------

// An unattended run of the binary into C: on an image, its standard error
// to a file.
class ImageRun {
 public:
  ImageRun(test::SampleDrives& drives, const fs::path& image, const std::string& stopAt = "")
      : errors_(drives.root.path() / "errors"), child_(Spawn(drives, image, stopAt, errors_)) {}

  bool started() const { return child_.started(); }
  // Waits until the program stops itself or ends: true when it stopped.
  bool Stopped() { return child_.Stopped(); }
  // Its exit status once it has ended.
  int Exit() { return child_.Finish(); }
  void Kill() { child_.Kill(); }
  std::string Errors() const {
    std::ifstream in(errors_);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  static pid_t Spawn(test::SampleDrives& drives, const fs::path& image, const std::string& stopAt,
                     const fs::path& errorsFile) {
    drives.c = image;
    const int errors = ::open(errorsFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // The time zone is the test's, in which the sample's stamps were set.
    std::vector<std::string> environment;
    if (!stopAt.empty()) environment.push_back("KOLMINST_STOP_AT=" + stopAt);
    const pid_t pid = drives.SpawnUnattended(environment, "/dev/null", errors);
    ::close(errors);
    return pid;
  }

  fs::path errors_;
  test::InstallerChild child_;
};

// Whether an image cut off holds KOLM-DAT\SPEKTRUM, which the installer
// makes right before it unpacks the spectra into it: the cut came in the
// unpacking.
bool ReachedTheUnpacking(const test::ImageOnDisk& image) {
  try {
    return image.Mtools("mdir", {"-b", "::KOLM-DAT"}).find("SPEKTRUM") != std::string::npos;
  } catch (const std::runtime_error&) {
    return false;  // no KOLM-DAT yet
  }
}

class KilledAtAnImageWrite : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (!test::HaveWriteTools()) GTEST_SKIP() << test::kNoWriteTools;
    const test::TargetFormat& format = FormatNamed(GetParam());
    format.make(fresh_);
    offset_ = format.volumeOffset;
  }
  // A copy of the fresh image to be written.
  test::ImageOnDisk FreshCopy() {
    const fs::path copy = drives_.root.path() / "target.img";
    fs::copy_file(fresh_, copy, fs::copy_options::overwrite_existing);
    return {copy, offset_};
  }
  // Whether a run stops itself right before its Nth write to the image.
  bool StopsAt(uint64_t n) {
    const test::ImageOnDisk image = FreshCopy();
    ImageRun run(drives_, image.path(), "image-write:" + std::to_string(n));
    return run.started() && run.Stopped();
  }

  test::SampleDrives drives_;
  fs::path fresh_ = drives_.root.path() / "fresh.img";
  uint64_t offset_ = 0;
};

TEST_P(KilledAtAnImageWrite, LeavesOnlyTheLeftoversOfACutAndASecondRunCompletes) {
  // How many writes a whole installation makes, found through the stop
  // point itself: the largest N it stops at.
  uint64_t beyond = 16;
  while (StopsAt(beyond)) beyond *= 2;
  uint64_t within = beyond / 2;
  while (beyond - within > 1) {
    const uint64_t middle = within + (beyond - within) / 2;
    (StopsAt(middle) ? within : beyond) = middle;
  }
  const uint64_t writes = within;
  ASSERT_GE(writes, 20u);

  int withLeftovers = 0;
  int inTheUnpacking = 0;
  for (int k = 0; k < 20; ++k) {
    const uint64_t n = 1 + k * (writes - 1) / 19;
    SCOPED_TRACE("killed right before image write " + std::to_string(n) + " of " +
                 std::to_string(writes));
    const test::ImageOnDisk image = FreshCopy();
    {
      ImageRun run(drives_, image.path(), "image-write:" + std::to_string(n));
      ASSERT_TRUE(run.started());
      ASSERT_TRUE(run.Stopped()) << "it ended with " << run.Exit() << ":\n" << run.Errors();
      run.Kill();
    }
    const test::FsckReport cut = image.Fsck();
    EXPECT_TRUE(cut.unexpected.empty()) << cut.output;
    if (cut.status != 0) ++withLeftovers;
    if (ReachedTheUnpacking(image)) ++inTheUnpacking;

    ImageRun again(drives_, image.path());
    ASSERT_TRUE(again.started());
    EXPECT_EQ(again.Exit(), 0) << again.Errors();
    const test::FsckReport report = image.Fsck();
    EXPECT_EQ(report.status, 0) << report.output;
    test::ExpectSampleInstalled(image);
  }
  // The points lie in the copy and in the unpacking both.
  EXPECT_GT(inTheUnpacking, 0);
  EXPECT_LT(inTheUnpacking, 20);
  std::printf(
      "%s: %llu writes to the image; killed at 20 of them, %d in the copy and %d in the "
      "unpacking, %d cuts with leftovers\n",
      GetParam().c_str(), static_cast<unsigned long long>(writes), 20 - inTheUnpacking,
      inTheUnpacking, withLeftovers);
}

INSTANTIATE_TEST_SUITE_P(Formats, KilledAtAnImageWrite,
                         ::testing::Values("Diskette144", "Fat16Partition"),
                         [](const auto& info) { return info.param; });

// --- Locked by another program -----------------------------------------------

// Another program's lock of each kind on the image: the drive is not ready,
// its line says the image is in use, the target is refused, and nothing is
// written.
TEST(LockedImageTarget, IsNotReadyWithItsLineAndIsNotWritten) {
  if (!test::HaveWriteTools()) GTEST_SKIP() << test::kNoWriteTools;
  struct Lock {
    const char* kind;
    bool flock;
  };
  for (const Lock& lock : {Lock{"a lock", false}, Lock{"a whole-file lock (flock)", true}}) {
    SCOPED_TRACE(lock.kind);
    test::SampleDrives drives;
    const fs::path image = drives.root.path() / "target.img";
    FormatNamed("Diskette144").make(image);
    const std::string before = test::FileBytes(image);
    // Held by a child: a program of its own, as an emulator would be.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
      const int fd = ::open(image.c_str(), O_RDWR);
      struct flock whole {};
      whole.l_type = F_RDLCK;  // even a shared lock keeps a writer out
      whole.l_whence = SEEK_SET;
      const bool held = lock.flock ? ::flock(fd, LOCK_SH) == 0 : ::fcntl(fd, F_SETLK, &whole) == 0;
      [[maybe_unused]] const ssize_t told = ::write(ready[1], held ? "y" : "n", 1);
      ::pause();
      ::_exit(0);
    }
    ::close(ready[1]);
    char held = 0;
    ASSERT_EQ(::read(ready[0], &held, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(held, 'y');

    ImageRun run(drives, image);
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.Exit(), 3);
    const std::string errors = run.Errors();
    EXPECT_NE(errors.find("kolminst: drive C: is not ready, the image " + image.string() +
                          " is not usable: the image is in use: another program holds " +
                          lock.kind + " on it\n"),
              std::string::npos)
        << errors;
    EXPECT_NE(errors.find("Ungültige Pfadangabe: C:\\KOLM-DAT"), std::string::npos) << errors;
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    EXPECT_TRUE(test::FileBytes(image) == before) << "the image was written";
  }
}

}  // namespace
}  // namespace kolm
