// The stop points of the installer binary (core/stop_point.h), in an
// unattended installation of the sample, the binary a child of the test:
// KOLMINST_STOP_AT=write:N stops it right before its Nth write of file
// bytes, with exactly the writes before it done, and SIGCONT lets it go on
// to its normal end; a value that names no point changes nothing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "e2e/sample_drives.h"
#include "support/sample_images.h"

namespace kolm {
namespace {

namespace fs = std::filesystem;

// The installer started with --unattended, KOLMINST_STOP_AT set to
// `setting`, no terminal, its output to /dev/null.
class StoppableRun {
 public:
  explicit StoppableRun(const std::string& setting)
      : child_(drives_.SpawnUnattended({"KOLMINST_STOP_AT=" + setting})) {}

  bool started() const { return child_.started(); }
  // Waits until the program stops or ends: true when it stopped itself.
  bool Stopped() { return child_.Stopped(); }
  // Continues a stopped program and waits for its end; its exit status.
  int Continue() { return child_.Finish(); }
  int exit() const { return child_.exit(); }

  // The size of each file in the target folder.
  std::map<std::string, uintmax_t> TargetSizes() const {
    std::map<std::string, uintmax_t> sizes;
    const fs::path target = drives_.c / "KOLM-DAT";
    if (!fs::is_directory(target)) return sizes;
    for (const fs::directory_entry& e : fs::directory_iterator(target))
      if (e.is_regular_file()) sizes[e.path().filename().string()] = e.file_size();
    return sizes;
  }
  bool InstalledWhole() const {
    for (const sample::SampleFile& f : sample::SampleFiles()) {
      if (f.name == "KOLM-SPR.EXE") continue;
      if (test::HostFileBytes(drives_.c / "KOLM-DAT" / f.name) != f.bytes) return false;
    }
    return true;
  }

 private:
  test::SampleDrives drives_;
  test::InstallerChild child_;
};

uintmax_t SampleSize(const std::string& name) {
  for (const sample::SampleFile& f : sample::SampleFiles())
    if (f.name == name) return f.bytes.size();
  return 0;
}

TEST(StopPoint, StopsRightBeforeTheNamedWriteAndGoesOnWithSigcont) {
  // The files are written in calls of the file buffers' size and a last
  // call at the close: KOLM-DAT.EXE, the first file, takes two.
  const uintmax_t buffer = dos::kFileBufferBytes;
  const uintmax_t first = SampleSize("KOLM-DAT.EXE");
  ASSERT_GT(first, buffer);
  ASSERT_LE(first, 2 * buffer);
  struct Case {
    int write;
    std::map<std::string, uintmax_t> sizes;  // the target folder while stopped
  };
  for (const Case& c : {Case{1, {{"KOLM-DAT.EXE", 0}}}, Case{2, {{"KOLM-DAT.EXE", buffer}}},
                        Case{3, {{"KOLM-DAT.EXE", first}, {"KOLM-HLP.EXE", 0}}}}) {
    StoppableRun run("write:" + std::to_string(c.write));
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.Stopped()) << "write " << c.write << ": ended with " << run.exit();
    EXPECT_EQ(run.TargetSizes(), c.sizes) << "write " << c.write;
    EXPECT_EQ(run.Continue(), 0) << "write " << c.write;
    EXPECT_TRUE(run.InstalledWhole()) << "write " << c.write;
  }
}

TEST(StopPoint, AValueThatNamesNoPointChangesNothing) {
  // Not a point, and a point the installation never reaches.
  for (const char* setting : {"write:0", "write:-3", "write:1x", "copy:1", "write:1000000"}) {
    StoppableRun run(setting);
    ASSERT_TRUE(run.started());
    EXPECT_FALSE(run.Stopped()) << setting;
    EXPECT_EQ(run.exit(), 0) << setting;
    EXPECT_TRUE(run.InstalledWhole()) << setting;
  }
}

}  // namespace
}  // namespace kolm
