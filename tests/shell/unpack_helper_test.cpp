// The unpacking helper as a program: by hand it tells the lines the
// installer would show and writes nothing; in the installer's form it
// writes nothing but records to the descriptor it is given; and the
// confinement it puts on itself leaves it no file-system rights at all.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/landlock.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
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
#include "fixtures/record_log.h"
#include "fixtures/unpack_folder.h"
#include "shell/unpack/confine.h"
#include "support/as_user.h"
#include "support/process_state.h"
#include "support/sanitized.h"
#include "tools/sample_distribution.h"

namespace kolm::testing {
namespace {

using sample::Member;
using sample::ZipOffsets;

constexpr const char* kUsage =
    "usage: kolminst-unpack --fd N --records M\n       kolminst-unpack FILE [NAME]\n";

const time_t kStamp = sample::SampleTime();

struct HelperRun {
  std::string output;   // standard output and error
  std::string records;  // what came on the records descriptor
  int status = -1;      // exit status; -1 when it did not exit
};

// Runs the helper with `arguments` in `directory`, with the tests'
// environment and `environment` (NAME=VALUE) on top. With `recordsFd`, the
// write end of a pipe is open at that number in the helper, and what comes
// through it is kept. `inherited` stays open in the helper at its number.
HelperRun RunHelper(const std::vector<std::string>& arguments, const fs::path& directory,
                    const std::vector<std::string>& environment = {}, int recordsFd = -1,
                    int inherited = -1) {
  std::vector<std::string> argv{kUnpackHelper};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  int out[2], records[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(records, O_CLOEXEC) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    for (const std::string& setting : environment) ::putenv(const_cast<char*>(setting.c_str()));
    // dup2 onto the same number would keep close-on-exec.
    if (recordsFd >= 0 &&
        (::dup2(records[1], recordsFd) != recordsFd || ::fcntl(recordsFd, F_SETFD, 0) != 0)) {
      ::_exit(127);
    }
    if (inherited >= 0) ::fcntl(inherited, F_SETFD, 0);
    if (::chdir(directory.c_str()) == 0 && ::dup2(out[1], 1) == 1 && ::dup2(out[1], 2) == 2) {
      ::execv(kUnpackHelper, args.data());
    }
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(records[1]);
  HelperRun run;
  // The records first: a helper that fills the pipe waits for them.
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(records[0], buffer, sizeof buffer)) > 0) run.records.append(buffer, n);
  while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) run.output.append(buffer, n);
  ::close(out[0]);
  ::close(records[0]);
  int status = 0;
  if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
    run.status = WEXITSTATUS(status);
  }
  return run;
}

using HelperTest = UnpackFolderTest;

TEST_F(HelperTest, ByHandTellsTheInstallersLinesAndWritesNothing) {
  fs::create_directories(tmp_.path() / "disk");
  sample::WriteSample(tmp_.path() / "disk");
  Write("RAR.EXE", WithStub(std::string("Rar!\x1A\x07\x00", 7) + std::string(64, '\x11')));
  Write("ARJ.EXE", WithStub(ArjArchive()));
  Write("NUR.EXE", sample::MzProgram("Hallo\r\n"));
  Write("TEIL.EXE", sample::ZipSfx({{"../RAUS.TXT", "x", Member::Kind::File, kStamp},
                                    {"CON", "c", Member::Kind::File, kStamp},
                                    {"LONGNAME.TEXT", "l", Member::Kind::File, kStamp},
                                    {"Esc\x1B[1m.TXT", "e", Member::Kind::File, kStamp},
                                    {"drin.txt", "d", Member::Kind::File, kStamp}},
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
       "  Übersprungen: Esc←[1m.TXT (kein DOS-Name)\n"
       "  Entpacke: DRIN.TXT\n",
       1},
      {{dir + "RAR.EXE", "KAPUTT.EXE"}, "Das Archiv in KAPUTT.EXE kann nicht gelesen werden\n", 1},
      {{dir + "ARJ.EXE"},
       "Das Archiv in ARJ.EXE hat das Format ARJ und kann nicht entpackt werden\n",
       1},
      {{dir + "NUR.EXE", "NUR.EXE"},
       "Dieses Programm kann auf diesem System nicht ausgeführt werden: NUR.EXE\n",
       1},
      {{dir + "FEHLT.EXE", "FEHLT.EXE"}, "Das Archiv in FEHLT.EXE kann nicht gelesen werden\n", 1},
      {{}, kUsage, 2},
      {{"--help"}, kUsage, 2},
      {{"--fd", "x", "--records", "4"}, kUsage, 2},
      {{"--fd", "3", "--records"}, kUsage, 2},
      {{"--fd", "3", "A.EXE"}, kUsage, 2},
      {{"--fd", "4", "--records", "4"}, kUsage, 2},
  };
  for (const Case& c : cases) {
    const HelperRun run = RunHelper(c.arguments, target());
    const std::string shown = c.arguments.empty() ? "(none)" : c.arguments.back();
    EXPECT_EQ(run.output, c.output) << shown;
    EXPECT_EQ(run.status, c.status) << shown;
  }
  EXPECT_TRUE(fs::is_empty(target()));
  EXPECT_FALSE(fs::exists(tmp_.path() / "RAUS.TXT"));
}

// The installer's form: the archive is an open descriptor the helper
// inherits, never looked up by name (it is renamed away before the helper
// starts), and the records come on the descriptor named for them alone.
TEST_F(HelperTest, WritesTheRecordsOfAnInheritedArchiveAndNothingElse) {
  fs::create_directories(tmp_.path() / "disk");
  sample::WriteSample(tmp_.path() / "disk");
  const fs::path spr = tmp_.path() / "disk" / "KOLM-SPR.EXE";
  const dos::HostFd archive(::open(spr.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(archive);
  fs::rename(spr, tmp_.path() / "disk" / "WEG.EXE");
  const HelperRun run = RunHelper({"--fd", std::to_string(archive.get()), "--records", "7"},
                                  target(), {}, 7, archive.get());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "") << "nothing on standard output or error";
  EXPECT_TRUE(fs::is_empty(target()));
  const std::optional<RecordLog> log = ReadRecords(run.records);
  ASSERT_TRUE(log.has_value()) << "the stream keeps its rules";
  EXPECT_EQ(log->ending, sfx::Ending::Whole);
  const std::vector<Member> spectra = sample::SpectraMembers();
  ASSERT_EQ(log->entries.size(), spectra.size());
  for (std::size_t i = 0; i < spectra.size(); ++i) {
    const LoggedEntry& e = log->entries[i];
    EXPECT_EQ(e.entry.kind, sfx::EntryKind::File) << spectra[i].name;
    EXPECT_EQ(e.entry.name, spectra[i].name);
    EXPECT_EQ(e.entry.size, spectra[i].data.size()) << spectra[i].name;
    EXPECT_EQ(e.bytes, spectra[i].data) << spectra[i].name;
    EXPECT_FALSE(e.damaged) << spectra[i].name;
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
  // 12:00:00 on 14 May 1996 as the DOS words: the same in every zone.
  const sfx::StampWords words{12 << 11, (1996 - 1980) << 9 | 5 << 5 | 14};
  for (const Zone zone : {Zone{"Europe/Berlin", 10}, Zone{"America/New_York", 16}}) {
    if (!fs::exists(fs::path("/usr/share/zoneinfo") / zone.name)) {
      GTEST_SKIP() << "no time zone data for " << zone.name;
    }
    // SampleTime is 12:00 local time here, so the archive says 12:00.
    const fs::path archive = Write(
        "MESS.EXE", WithStub(LhaArchive({{"M\x8ERZ.SPC", "messwerte", sample::SampleTime()}})));
    const std::vector<std::string> environment = {std::string("TZ=") + zone.name, "LC_ALL=C"};
    const HelperRun shown = RunHelper({archive.string(), "MESS.EXE"}, target(), environment);
    EXPECT_EQ(shown.output, "  Entpacke: MÄRZ.SPC\n") << zone.name;
    EXPECT_EQ(shown.status, 0) << zone.name;

    const dos::HostFd fd(::open(archive.c_str(), O_RDONLY | O_CLOEXEC));
    const HelperRun run = RunHelper({"--fd", std::to_string(fd.get()), "--records", "5"}, target(),
                                    environment, 5, fd.get());
    const std::optional<RecordLog> log = ReadRecords(run.records);
    ASSERT_TRUE(log.has_value() && log->entries.size() == 1) << zone.name;
    const sfx::EntryRecord& entry = log->entries[0].entry;
    EXPECT_EQ(entry.name, "M\x8ERZ.SPC") << zone.name;
    ASSERT_TRUE(entry.stamp.has_value()) << zone.name;
    EXPECT_EQ(entry.stamp->time, words.time) << zone.name;
    EXPECT_EQ(entry.stamp->date, words.date) << zone.name;
    std::tm utc{};
    utc.tm_year = 96;
    utc.tm_mon = 4;
    utc.tm_mday = 14;
    utc.tm_hour = zone.utcHour;
    ASSERT_TRUE(entry.exact.has_value()) << zone.name;
    EXPECT_EQ(entry.exact->tv_sec, ::timegm(&utc)) << zone.name;
  }
}

// --- Confinement ---

// The Landlock version the kernel offers; 0 where it has none (or it is
// switched off), the only place where the confinement may be missing.
long KernelLandlockVersion() {
  const long version =
      ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  return version > 0 ? version : 0;
}

// Runs `body` in a child process: its result as the exit status, -1 when
// the child did not end normally.
int InChild(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

bool Refused(int fd) {
  if (fd >= 0) ::close(fd);
  return fd < 0 && errno == EACCES;
}

constexpr int kNotLandlock = 77;
constexpr int kSanitized = 78;

// The helper confines itself as whoever runs it. A normal user may restrict
// itself only after setting no-new-privileges, which root does not need:
// run as root, the checks run once more as the unprivileged user.
TEST(Confinement, LeavesNoRightOnTheFileSystemNotEvenBeneathTheWorkingDirectory) {
  if (KernelLandlockVersion() == 0)
    GTEST_SKIP() << "the kernel has no Landlock (or it is switched off): the helper goes on "
                    "unconfined by it";
  struct Run {
    const char* who;
    bool unprivileged;
  };
  std::vector<Run> runs = {{"this user", false}};
  if (test::CanRunAsAnotherUser()) runs.push_back({"the unprivileged user", true});
  for (const Run& run : runs) {
    TempFolder tmp;
    const fs::path here = tmp.path() / "here";
    fs::create_directories(here / "SUB");
    WriteHostFile(here / "DRIN.TXT", "inside");
    WriteHostFile(tmp.path() / "outside.txt", "unchanged");
    // Only the confinement may refuse anything: the modes let every user
    // read, write and create everywhere here.
    for (const fs::path& p : {tmp.path(), here, here / "SUB"}) fs::permissions(p, fs::perms::all);
    for (const fs::path& p : {here / "DRIN.TXT", tmp.path() / "outside.txt"}) {
      fs::permissions(p, fs::perms::owner_all | fs::perms::group_all | fs::perms::others_read |
                             fs::perms::others_write);
    }
    const std::string outsideFile = (tmp.path() / "outside.txt").string();
    const std::vector<std::pair<const char*, std::function<bool()>>> checks = {
        {"reading a file beneath the working directory",
         [] { return Refused(::open("DRIN.TXT", O_RDONLY)); }},
        {"writing a file beneath it", [] { return Refused(::open("DRIN.TXT", O_WRONLY)); }},
        {"creating a file beneath it",
         [] { return Refused(::open("NEU.TXT", O_WRONLY | O_CREAT | O_EXCL, 0666)); }},
        {"listing the working directory",
         [] {
           DIR* dir = ::opendir(".");
           if (dir != nullptr) ::closedir(dir);
           return dir == nullptr && errno == EACCES;
         }},
        {"making a directory beneath it",
         [] { return ::mkdir("NEU", 0777) != 0 && errno == EACCES; }},
        {"removing a file beneath it", [] { return ::unlink("DRIN.TXT") != 0 && errno == EACCES; }},
        {"reading outside", [&] { return Refused(::open(outsideFile.c_str(), O_RDONLY)); }},
        {"running a program",
         [] {
           const pid_t child = ::fork();
           if (child == 0) {
             ::execl("/bin/true", "true", nullptr);
             ::_exit(errno == EACCES ? 42 : 43);
           }
           int status = 0;
           return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
                  WEXITSTATUS(status) == 42;
         }},
        {"an address space of at most 512 MiB",
         [] {
           struct rlimit limit {};
           return ::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_max <= (512u << 20) &&
                  limit.rlim_cur == limit.rlim_max;
         }},
    };
    const auto confinedChecks = [&] {
      if (::chdir(here.c_str()) != 0) return 254;
      const sfx::Confinement confined = sfx::ConfineCompletely();
      if (confined == sfx::Confinement::Sanitized) return kSanitized;
      if (confined != sfx::Confinement::Landlock) return kNotLandlock;
      int failed = 0;
      for (std::size_t i = 0; i < checks.size(); ++i)
        if (!checks[i].second()) failed |= 1 << i;
      return failed;
    };
    const int failed = run.unprivileged ? test::ExitStatusAsUnprivilegedUser(confinedChecks)
                                        : InChild(confinedChecks);
    ASSERT_GE(failed, 0) << run.who << ": the child did not end normally";
    ASSERT_NE(failed, 253) << run.who << ": the child could not become that user";
    if (failed == kSanitized) {
      GTEST_SKIP() << "an address-sanitized build is not confined (its shadow memory needs the "
                      "address space, its leak checker reads /proc)";
    }
    ASSERT_NE(failed, kNotLandlock)
        << run.who << ": the kernel has Landlock, and it was not applied";
    for (std::size_t i = 0; i < checks.size(); ++i)
      EXPECT_EQ(failed & (1 << i), 0) << run.who << ": " << checks[i].first;
    EXPECT_EQ(ReadHostFile(tmp.path() / "outside.txt"), "unchanged") << run.who;
    EXPECT_EQ(ReadHostFile(here / "DRIN.TXT"), "inside") << run.who;
    EXPECT_FALSE(fs::exists(here / "NEU.TXT")) << run.who;
    EXPECT_FALSE(fs::exists(here / "NEU")) << run.who;
  }
}

// The helper as the installer starts it, held before its first piece of
// bytes: it has set no-new-privileges and, unless the build is
// address-sanitized, bounded its address space.
TEST_F(HelperTest, TheRunningHelperHasNoNewPrivilegesAndABoundedAddressSpace) {
  fs::create_directories(tmp_.path() / "disk");
  sample::WriteSample(tmp_.path() / "disk");
  const dos::HostFd archive(
      ::open((tmp_.path() / "disk" / "KOLM-SPR.EXE").c_str(), O_RDONLY | O_CLOEXEC));
  int records[2];
  ASSERT_EQ(::pipe2(records, O_CLOEXEC), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::putenv(const_cast<char*>("KOLMINST_STOP_AT=piece:1"));
    ::dup2(records[1], 5);
    ::fcntl(5, F_SETFD, 0);
    ::fcntl(archive.get(), F_SETFD, 0);
    const std::string fd = std::to_string(archive.get());
    ::execl(kUnpackHelper, kUnpackHelper, "--fd", fd.c_str(), "--records", "5", nullptr);
    ::_exit(127);
  }
  ::close(records[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, WUNTRACED), pid);
  ASSERT_TRUE(WIFSTOPPED(status));
  const std::string procStatus = test::ProcText(pid, "status");
  const std::string limits = test::ProcText(pid, "limits");
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  ::close(records[0]);
  EXPECT_NE(procStatus.find("NoNewPrivs:\t1\n"), std::string::npos) << procStatus;
  const std::string bounded = "Max address space         536870912            536870912";
  const std::size_t line = limits.find("Max address space");
  ASSERT_NE(line, std::string::npos) << limits;
  if (!test::kAddressSanitized) {
    EXPECT_EQ(limits.compare(line, bounded.size(), bounded), 0) << limits;
  }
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
