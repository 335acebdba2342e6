// The unpacking helper as a program and the pieces that keep it inside its
// start directory: the writer that resolves beneath a descriptor and the
// confinement it puts on itself.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/archive_fixtures.h"
#include "fixtures/interpreter_fixture.h"
#include "fixtures/unpack_folder.h"
#include "shell/unpack/confine.h"
#include "shell/unpack/target_directory.h"
#include "support/resolutions.h"
#include "tools/sample_distribution.h"

namespace kolm::testing {
namespace {

using sample::Member;
using sample::ZipOffsets;

constexpr const char* kUsage =
    "usage: kolminst-unpack --fd N NAME\n       kolminst-unpack FILE [NAME]\n";

const time_t kStamp = sample::SampleTime();

struct HelperRun {
  std::string output;  // standard output and error
  int status = -1;     // exit status; -1 when it did not exit
};

// Runs the helper with `arguments` in `directory`, with the tests'
// environment and `environment` (NAME=VALUE) on top.
HelperRun RunHelper(const std::vector<std::string>& arguments, const fs::path& directory,
                    const std::vector<std::string>& environment = {}) {
  std::vector<std::string> argv{kUnpackHelper};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    for (const std::string& setting : environment) ::putenv(const_cast<char*>(setting.c_str()));
    if (::chdir(directory.c_str()) == 0 && ::dup2(out[1], 1) == 1 && ::dup2(out[1], 2) == 2) {
      ::execv(kUnpackHelper, args.data());
    }
    ::_exit(127);
  }
  ::close(out[1]);
  HelperRun run;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) run.output.append(buffer, n);
  ::close(out[0]);
  int status = 0;
  if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
    run.status = WEXITSTATUS(status);
  }
  return run;
}

using HelperTest = UnpackFolderTest;

TEST_F(HelperTest, UnpacksIntoItsWorkingDirectoryAndTellsItInUtf8) {
  fs::create_directories(tmp_.path() / "disk");
  sample::WriteSample(tmp_.path() / "disk");
  Write("RAR.EXE", WithStub(std::string("Rar!\x1A\x07\x00", 7) + std::string(64, '\x11')));
  Write("ARJ.EXE", WithStub(ArjArchive()));
  Write("NUR.EXE", sample::MzProgram("Hallo\r\n"));
  Write("TEIL.EXE", sample::ZipSfx({{"../RAUS.TXT", "x", Member::Kind::File, kStamp},
                                    {"CON", "c", Member::Kind::File, kStamp},
                                    {"LONGNAME.TEXT", "l", Member::Kind::File, kStamp},
                                    {"DRIN.TXT", "d", Member::Kind::File, kStamp}},
                                   ZipOffsets::FromFile));
  std::string spectra;
  for (const Member& m : sample::SpectraMembers()) spectra += "  Entpacke: " + m.name + "\n";
  struct Case {
    std::vector<std::string> arguments;
    std::string output;
    int status;
  };
  const std::string dir = tmp_.path().string() + "/";
  const std::vector<Case> cases = {
      {{dir + "disk/KOLM-SPR.EXE", "KOLM-SPR.EXE"}, spectra, 0},
      {{dir + "TEIL.EXE", "TEIL.EXE"},
       "  Übersprungen: ..\\RAUS.TXT (führt aus dem Verzeichnis hinaus)\n"
       "  Übersprungen: CON (DOS-Gerätename)\n"
       "  Übersprungen: LONGNAME.TEXT (kein DOS-Name)\n"
       "  Entpacke: DRIN.TXT\n",
       1},
      {{dir + "RAR.EXE", "KAPUTT.EXE"}, "Das Archiv in KAPUTT.EXE kann nicht gelesen werden\n", 1},
      {{dir + "ARJ.EXE"},
       "Das Archiv in ARJ.EXE hat das Format ARJ und kann nicht entpackt werden\n",
       1},
      {{dir + "NUR.EXE", "NUR.EXE"}, "NUR.EXE enthält kein Archiv\n", 1},
      {{dir + "FEHLT.EXE", "FEHLT.EXE"}, "Das Archiv in FEHLT.EXE kann nicht gelesen werden\n", 1},
      {{}, kUsage, 2},
      {{"--fd", "x", "A.EXE"}, kUsage, 2},
      {{"--fd", "3"}, kUsage, 2},
      {{"--fd", "999", "ZU.EXE"}, "Das Archiv in ZU.EXE kann nicht gelesen werden\n", 1},
  };
  for (const Case& c : cases) {
    const HelperRun run = RunHelper(c.arguments, target());
    const std::string shown = c.arguments.empty() ? "(none)" : c.arguments.back();
    EXPECT_EQ(run.output, c.output) << shown;
    EXPECT_EQ(run.status, c.status) << shown;
  }
  for (const Member& m : sample::SpectraMembers()) {
    EXPECT_EQ(ReadHostFile(target() / m.name), m.data) << m.name;
  }
  EXPECT_EQ(ReadHostFile(target() / "DRIN.TXT"), "d");
  EXPECT_FALSE(fs::exists(tmp_.path() / "RAUS.TXT"));
  EXPECT_FALSE(fs::exists(target() / "CON"));
  EXPECT_FALSE(fs::exists(target() / "LONGNAME.TEXT"));
}

// The installer's form: the archive is an open descriptor the helper
// inherits, and the file is never looked up by name (it is renamed away
// before the helper starts).
TEST_F(HelperTest, UnpacksAnInheritedDescriptor) {
  fs::create_directories(tmp_.path() / "disk");
  sample::WriteSample(tmp_.path() / "disk");
  const fs::path spr = tmp_.path() / "disk" / "KOLM-SPR.EXE";
  const int fd = ::open(spr.c_str(), O_RDONLY);  // inherited: no O_CLOEXEC
  ASSERT_GE(fd, 0);
  fs::rename(spr, tmp_.path() / "disk" / "WEG.EXE");
  const HelperRun run = RunHelper({"--fd", std::to_string(fd), "KOLM-SPR.EXE"}, target());
  ::close(fd);
  EXPECT_EQ(run.status, 0) << run.output;
  for (const Member& m : sample::SpectraMembers()) {
    EXPECT_NE(run.output.find("  Entpacke: " + m.name + "\n"), std::string::npos) << run.output;
    EXPECT_EQ(ReadHostFile(target() / m.name), m.data) << m.name;
  }
}

// An LHA archive stores local time and names in the DOS code page; the
// helper, confined after loading the time zone and the CP437 converter,
// still reads both, whatever the user's locale.
TEST_F(HelperTest, KeepsTheCp437NameAndTheLocalStampInAnyTimeZone) {
  struct Zone {
    const char* name;
    int utcHour;  // of 12:00 local on 14 May 1996
  };
  for (const Zone zone : {Zone{"Europe/Berlin", 10}, Zone{"America/New_York", 16}}) {
    if (!fs::exists(fs::path("/usr/share/zoneinfo") / zone.name)) {
      GTEST_SKIP() << "no time zone data for " << zone.name;
    }
    fs::remove_all(target());
    fs::create_directories(target());
    // SampleTime is 12:00 local time here, so the archive says 12:00.
    const fs::path archive = Write(
        "MESS.EXE", WithStub(LhaArchive({{"M\x8ERZ.SPC", "messwerte", sample::SampleTime()}})));
    const HelperRun run = RunHelper({archive.string(), "MESS.EXE"}, target(),
                                    {std::string("TZ=") + zone.name, "LC_ALL=C"});
    EXPECT_EQ(run.output, "  Entpacke: MÄRZ.SPC\n") << zone.name;
    EXPECT_EQ(run.status, 0) << zone.name;
    EXPECT_EQ(ReadHostFile(target() / "MÄRZ.SPC"), "messwerte") << zone.name;
    std::tm utc{};
    utc.tm_year = 96;
    utc.tm_mon = 4;
    utc.tm_mday = 14;
    utc.tm_hour = zone.utcHour;
    struct stat st {};
    ASSERT_EQ(::stat((target() / "MÄRZ.SPC").c_str(), &st), 0) << zone.name;
    EXPECT_EQ(st.st_mtime, ::timegm(&utc)) << zone.name;
  }
}

// --- Writing beneath a descriptor ---

// A directory swapped for a link to the outside between two entries: the
// file begun before lands where the directory went, inside; the next one
// meets the link and is refused.
TEST(TargetDirectory, ADirectorySwappedForALinkNeverRedirectsAWrite) {
  for (const dos::Resolution way : test::AvailableResolutions()) {
    SCOPED_TRACE(test::ResolutionName(way));
    const test::ResolvingBy resolving(way);
    TempFolder tmp;
    const fs::path inside = tmp.path() / "inside";
    const fs::path outside = tmp.path() / "outside";
    fs::create_directories(inside / "SUB");
    fs::create_directories(outside);
    const sfx::TargetDirectory directory = sfx::TargetDirectory::Open(inside);
    sfx::TargetDirectory::Started first = directory.StartFile({"SUB", "A.TXT"});
    ASSERT_TRUE(first.file.has_value());
    fs::rename(inside / "SUB", inside / "MOVED");
    fs::create_directory_symlink(outside, inside / "SUB");
    EXPECT_TRUE(first.file->Write("a", 1, 0));
    const struct timespec times[2] = {{0, UTIME_OMIT}, {kStamp, 0}};
    EXPECT_EQ(first.file->Commit(times), sfx::Obstacle::None);
    const sfx::TargetDirectory::Started second = directory.StartFile({"SUB", "B.TXT"});
    EXPECT_FALSE(second.file.has_value());
    EXPECT_EQ(second.obstacle, sfx::Obstacle::Link);
    EXPECT_EQ(directory.MakeDirectories({"SUB", "NEU"}), sfx::Obstacle::Link);
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_EQ(ReadHostFile(inside / "MOVED" / "A.TXT"), "a");
  }
}

// --- Confinement ---

// Runs `checks` in a child process: the number of each that failed, as a
// bit of the exit status; 77 when `body` says the checks cannot run.
int InChild(const std::function<bool()>& body, const std::vector<std::function<bool()>>& checks) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (!body()) ::_exit(77);
    int failed = 0;
    for (std::size_t i = 0; i < checks.size(); ++i)
      if (!checks[i]()) failed |= 1 << i;
    ::_exit(failed);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

bool Refused(int fd) {
  if (fd >= 0) ::close(fd);
  return fd < 0 && errno == EACCES;
}

TEST(Confinement, LeavesOnlyCreatingAndWritingBeneathTheFolder) {
  TempFolder tmp;
  const fs::path inside = tmp.path() / "inside";
  fs::create_directories(inside);
  WriteHostFile(tmp.path() / "outside.txt", "unchanged");
  fs::create_symlink("../outside.txt", inside / "OUT.TXT");
  const std::string beside = (tmp.path() / "BESIDE.TXT").string();
  const std::string throughLink = (inside / "OUT.TXT").string();
  const std::string newInside = (inside / "NEU.TXT").string();
  const std::string outsideFile = (tmp.path() / "outside.txt").string();
  const std::vector<std::pair<const char*, std::function<bool()>>> checks = {
      {"creating a file beside the folder is refused",
       [&] { return Refused(::open(beside.c_str(), O_WRONLY | O_CREAT, 0666)); }},
      {"writing through a link that leads out is refused",
       [&] { return Refused(::open(throughLink.c_str(), O_WRONLY)); }},
      {"reading outside is refused",
       [&] { return Refused(::open(outsideFile.c_str(), O_RDONLY)); }},
      {"creating a file inside and writing it works",
       [&] {
         const int fd = ::open(newInside.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
         const bool written = fd >= 0 && ::write(fd, "neu", 3) == 3;
         if (fd >= 0) ::close(fd);
         return written;
       }},
  };
  std::vector<std::function<bool()>> bodies;
  for (const auto& check : checks) bodies.push_back(check.second);
  const int failed = InChild(
      [&] {
        const dos::HostFd folder(::open(inside.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        return sfx::ConfineBeneath(folder.get()) == sfx::Confinement::Landlock;
      },
      bodies);
  if (failed == 77) GTEST_SKIP() << "the kernel has no Landlock (or it is switched off)";
  ASSERT_GE(failed, 0) << "the child did not end normally";
  for (std::size_t i = 0; i < checks.size(); ++i)
    EXPECT_EQ(failed & (1 << i), 0) << checks[i].first;
  EXPECT_EQ(ReadHostFile(tmp.path() / "outside.txt"), "unchanged");
  EXPECT_FALSE(fs::exists(beside));
  EXPECT_EQ(ReadHostFile(newInside), "neu");
}

// The shared libraries a program loads, as ldd lists them; nothing when
// ldd cannot be run.
std::string LoadedLibraries(const std::string& program) {
  std::string listing;
  const std::unique_ptr<FILE, int (*)(FILE*)> ldd(
      ::popen(("ldd '" + program + "' 2>/dev/null").c_str(), "r"), ::pclose);
  if (!ldd) return listing;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, ldd.get())) > 0) listing.append(buffer, n);
  return listing;
}

TEST(UnpackHelper, OnlyTheHelperLoadsTheArchiveLibrary) {
  const std::string helper = LoadedLibraries(kUnpackHelper);
  if (helper.empty()) GTEST_SKIP() << "ldd cannot be run here";
  EXPECT_NE(helper.find("libarchive"), std::string::npos) << helper;
  const std::string installer = LoadedLibraries(KOLMINST_BINARY);
  EXPECT_NE(installer.find("libc.so"), std::string::npos) << installer;
  EXPECT_EQ(installer.find("libarchive"), std::string::npos) << installer;
}

}  // namespace
}  // namespace kolm::testing
