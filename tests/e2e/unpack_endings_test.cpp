// The installer binary and its unpacking helper in unattended
// installations, both children of the test: the helper ends with the
// installer whatever ends it, a file it was writing is removed, and
// nothing hidden is left behind; a 3 GiB archive costs them no memory to
// speak of; and no control byte of an entry's name reaches the terminal.
// The helper is held in the middle of an entry by the stop point "piece"
// (core/stop_point.h), never caught at a moment.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "e2e/sample_drives.h"
#include "support/process_state.h"
#include "support/sanitized.h"
#include "tools/sample_distribution.h"

namespace kolm {
namespace {

namespace fs = std::filesystem;
using sample::Member;

const time_t kStamp = sample::SampleTime();

// Bytes that do not compress: the entry is as large in the archive.
std::string Noise(std::size_t size) {
  std::string noise = sample::Filler(size, 11, {});
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>(noise[i] ^ (i * 131));
  return noise;
}

// The distribution with `archive` as its spectra archive.
void PutArchive(const test::SampleDrives& drives, const std::string& archive) {
  std::ofstream(drives.a / "KOLM-SPR.EXE", std::ios::binary | std::ios::trunc) << archive;
}

fs::path Spektrum(const test::SampleDrives& drives) {
  return drives.c / "KOLM-DAT" / "SPEKTRUM";
}

// The names in SPEKTRUM that start with a full stop: hidden from DOS.
std::vector<std::string> HiddenIn(const fs::path& folder) {
  std::vector<std::string> hidden;
  std::error_code error;
  for (const auto& e : fs::directory_iterator(folder, error))
    if (e.path().filename().string().front() == '.') hidden.push_back(e.path().filename());
  return hidden;
}

std::string FileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The helper, the installer's child, once it has stopped itself; -1 when
// it did not.
pid_t StoppedHelperOf(pid_t installer) {
  pid_t helper = -1;
  const auto found = test::WaitForLook(installer, [&](const test::ProcessLook&) {
    helper = test::FirstChild(installer);
    return helper > 0 && test::Look(helper).state == 'T';
  });
  return found ? helper : -1;
}

// This process adopts what its children leave behind, while it lives.
class Subreaper {
 public:
  Subreaper() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }
  ~Subreaper() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }
  Subreaper(const Subreaper&) = delete;
  Subreaper& operator=(const Subreaper&) = delete;
};

int PidDescriptor(pid_t pid) {
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

class HelperEndsWithTheInstaller : public ::testing::TestWithParam<int> {};

TEST_P(HelperEndsWithTheInstaller, WhicheverSignalEndsIt) {
  const int signal = GetParam();
  test::SampleDrives drives;
  const std::string big = Noise(2 << 20);
  PutArchive(drives, sample::ZipSfx({{"SPEKTR01.SPC", "1.0 100.0\r\n", Member::Kind::File, kStamp},
                                     {"GROSS.SPC", big, Member::Kind::File, kStamp},
                                     {"SPEKTR02.SPC", "2.0 50.0\r\n", Member::Kind::File, kStamp}},
                                    sample::ZipOffsets::FromFile));
  const Subreaper subreaper;
  const fs::path output = drives.root.path() / "output";
  // The first spectrum is the first piece, the big one's first piece the
  // second: the helper holds before the big one's second.
  const pid_t installer = drives.SpawnUnattended({"KOLMINST_STOP_AT=piece:3"}, output);
  ASSERT_GT(installer, 0);
  const pid_t helper = StoppedHelperOf(installer);
  ASSERT_GT(helper, 0) << "the helper did not stop in the big entry";
  // The installer has taken what the helper sent and waits for more.
  ASSERT_TRUE(test::WaitForInputWait(installer).has_value());
  EXPECT_TRUE(fs::exists(Spektrum(drives) / "SPEKTR01.SPC"));
  EXPECT_TRUE(fs::exists(Spektrum(drives) / "GROSS.SPC")) << "the big entry is being written";
  const int pidfd = PidDescriptor(helper);
  ASSERT_GE(pidfd, 0);

  ASSERT_EQ(::kill(installer, signal), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(installer, &status, 0), installer);
  const auto reaped = std::chrono::steady_clock::now();
  ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
  EXPECT_EQ(WTERMSIG(status), signal);
  pollfd gone{pidfd, POLLIN, 0};
  EXPECT_EQ(::poll(&gone, 1, 60000), 1) << "the helper still runs a minute after the installer";
  const auto ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - reaped);
  std::printf("%s: the helper was gone %.3f ms after the installer was reaped\n",
              ::strsignal(signal), ms.count());
  ::close(pidfd);
  // After SIGKILL the kernel killed it and this process adopted it.
  if (signal == SIGKILL) {
    EXPECT_EQ(::waitpid(helper, nullptr, 0), helper);
  }
  EXPECT_FALSE(fs::exists("/proc/" + std::to_string(helper))) << "the helper remains";

  EXPECT_TRUE(HiddenIn(Spektrum(drives)).empty()) << "a hidden file remains";
  EXPECT_EQ(FileText(Spektrum(drives) / "SPEKTR01.SPC"), "1.0 100.0\r\n");
  EXPECT_FALSE(fs::exists(Spektrum(drives) / "SPEKTR02.SPC"));
  if (signal == SIGKILL) {
    // Nothing can remove what a killed installer was writing; it stays
    // under its own name, a beginning of the entry.
    EXPECT_LT(fs::file_size(Spektrum(drives) / "GROSS.SPC"), big.size());
  } else {
    EXPECT_FALSE(fs::exists(Spektrum(drives) / "GROSS.SPC")) << "the file cut short remains";
    const std::string lines = FileText(output);
    EXPECT_NE(lines.find("  Entpacke: GROSS.SPC\n  Nicht entpackt: GROSS.SPC (abgebrochen)\n"
                         "Entpacken von KOLM-SPR.EXE abgebrochen\n"),
              std::string::npos)
        << lines;
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, HelperEndsWithTheInstaller,
                         ::testing::Values(SIGTERM, SIGINT, SIGHUP, SIGKILL),
                         [](const ::testing::TestParamInfo<int>& info) {
                           switch (info.param) {
                             case SIGTERM:
                               return std::string("Term");
                             case SIGINT:
                               return std::string("Int");
                             case SIGHUP:
                               return std::string("Hup");
                             default:
                               return std::string("Kill");
                           }
                         });

// The peak resident size so far of a process, in KiB (VmHWM).
long PeakResidentKiB(pid_t pid) {
  const std::string status = test::ProcText(pid, "status");
  const std::size_t at = status.find("VmHWM:");
  return at == std::string::npos ? -1 : std::stol(status.substr(at + 6));
}

// A 3 GiB program, almost all of it a hole: the archive at its end is read
// where it lies, and neither process holds a copy of the file. The peak of
// each process over the whole run is at most the larger of the two, which
// the installer's end reports (its reaped child counts).
TEST(SparseArchive, InstallerAndHelperStayUnder64MiBResident) {
  test::SampleDrives drives;
  constexpr off_t kHole = off_t{3} << 30;
  {
    const std::string stub = sample::SfxStub();
    const std::string zip = sample::ArchiveOf(sample::SpectraMembers());
    const int fd = ::open((drives.a / "KOLM-SPR.EXE").c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, stub.data(), stub.size()), static_cast<ssize_t>(stub.size()));
    ASSERT_EQ(::pwrite(fd, zip.data(), zip.size(), static_cast<off_t>(stub.size()) + kHole),
              static_cast<ssize_t>(zip.size()));
    ::close(fd);
  }
  struct stat st {};
  ASSERT_EQ(::stat((drives.a / "KOLM-SPR.EXE").c_str(), &st), 0);
  ASSERT_GT(st.st_size, kHole);
  if (st.st_blocks * 512 > (64 << 20)) GTEST_SKIP() << "the file system keeps no holes";

  // Held before the last spectrum's bytes: both have done their work but
  // for that.
  const int last = static_cast<int>(sample::SpectraMembers().size());
  const pid_t installer =
      drives.SpawnUnattended({"KOLMINST_STOP_AT=piece:" + std::to_string(last)});
  ASSERT_GT(installer, 0);
  const pid_t helper = StoppedHelperOf(installer);
  ASSERT_GT(helper, 0) << "the helper did not stop";
  ASSERT_TRUE(test::WaitForInputWait(installer).has_value());
  const long installerKiB = PeakResidentKiB(installer);
  const long helperKiB = PeakResidentKiB(helper);
  ASSERT_EQ(::kill(helper, SIGCONT), 0);
  int status = 0;
  struct rusage usage {};
  ASSERT_EQ(::wait4(installer, &status, 0, &usage), installer);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  for (const Member& m : sample::SpectraMembers())
    EXPECT_EQ(FileText(Spektrum(drives) / m.name), m.data) << m.name;
  std::printf(
      "peak resident: installer %ld KiB and helper %ld KiB before the last piece, together "
      "%ld KiB; the larger of the two over the whole run %ld KiB\n",
      installerKiB, helperKiB, installerKiB + helperKiB, usage.ru_maxrss);
  ASSERT_GT(installerKiB, 0);
  ASSERT_GT(helperKiB, 0);
  if (test::kAddressSanitized) {
    GTEST_SKIP() << "the resident sizes of an address-sanitized build are its shadow memory's";
  }
  EXPECT_LT(2 * usage.ru_maxrss, 64 * 1024) << "together over the whole run";
}

// Names with ESC, CR and line feed in the real program's text screen: one
// line each, and no byte of standard output is a control but the line
// ends.
TEST(ControlCharactersInNames, NeverReachTheTerminal) {
  test::SampleDrives drives;
  PutArchive(drives, sample::ZipSfx({{"ESC\x1B[2J.SPC", "e", Member::Kind::File, kStamp},
                                     {"CR\rINSTALLIERT.SPC", "r", Member::Kind::File, kStamp},
                                     {"LF\nFERTIG.SPC", "n", Member::Kind::File, kStamp},
                                     {"GUT.SPC", "gut", Member::Kind::File, kStamp}},
                                    sample::ZipOffsets::FromFile));
  const fs::path output = drives.root.path() / "output";
  const pid_t installer = drives.SpawnUnattended({}, output);
  ASSERT_GT(installer, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(installer, &status, 0), installer);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  const std::string lines = FileText(output);
  EXPECT_NE(lines.find("  Übersprungen: ESC←[2J.SPC (kein DOS-Name)\n"
                       "  Übersprungen: CR♪INSTALLIERT.SPC (kein DOS-Name)\n"
                       "  Übersprungen: LF◙FERTIG.SPC (kein DOS-Name)\n"
                       "  Entpacke: GUT.SPC\n"),
            std::string::npos)
      << lines;
  for (const unsigned char c : lines)
    EXPECT_TRUE(c == '\n' || (c >= 0x20 && c != 0x7F)) << "the byte " << int{c} << " in\n" << lines;
  EXPECT_EQ(FileText(Spektrum(drives) / "GUT.SPC"), "gut");
}

}  // namespace
}  // namespace kolm
