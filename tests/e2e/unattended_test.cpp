// The installer binary's unattended installation with no terminal: all
// three streams redirected, TERM unset, the sample distribution as A: and
// a temporary folder (or a small diskette image) as C:.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "e2e/sample_drives.h"
#include "support/mtools_images.h"
#include "support/unattended_lines.h"
#include "toolkit/term/process.h"

namespace kolm {
namespace {

namespace fs = std::filesystem;

using test::kFailureLine;

// A file that is missing or cannot be opened reads as an empty string, so callers that must tell
// it from an empty file check fs::exists as well.
std::string FileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool HasControl(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    // Where char is signed, the UTF-8 bytes of umlauts and frames are negative and would pass for
    // control characters: 0xC3 would be -61, below 0x20. As unsigned bytes they are 0x80 and above
    // and do not count.
    const auto u = static_cast<unsigned char>(c);
    return (u < 0x20 && c != '\n') || u == 0x7F;
  });
}

// One unattended run of the binary in A:, standard input a file that holds
// keys nobody reads, standard output and error files, TERM unset.
struct UnattendedRun {
  // Declared first because the paths below are built from its root while the members are
  // initialised in order.
  test::SampleDrives drives;
  fs::path input = drives.root.path() / "in";
  fs::path output = drives.root.path() / "out";
  fs::path errors = drives.root.path() / "err";
  fs::path c = drives.c;                 // drive C:, a folder or an image
  std::vector<std::string> environment;  // more NAME=VALUE for the run
  // When set, Run closes descriptors 0, 1 and 2 in the shell and ignores `streams`; the output and
  // error files are then never made, and Out and Err return empty text.
  bool closed = false;                   // started with all three streams closed
  // The redirections of standard output and error in place of the files.
  std::string streams = ">\"$out\" 2>\"$err\"";
  test::ProcessResult result;

  // The input holds Enter and arrow keys, so a run that wrongly asked a question and read its
  // answer would get one instead of the end of the file.
  UnattendedRun() { std::ofstream(input) << "\r\r\r\x1b[B\r"; }

  // Set the fields before this call: `c`, `environment`, `closed` and `streams` are read only
  // here, when the command is put together.
  void Run(const std::vector<std::string>& args) {
    // The shell gets the paths as positional parameters, so spaces in them do no harm. After "sh"
    // as $0 come the folder of A:, the drive setting and the three stream files. `shift 5` drops
    // these, and "$@" is then the second env with its settings, the binary and its options. Status
    // 99 means the folder of A: could not be entered.
    std::vector<std::string> argv = {
        "/bin/sh",
        "-c",
        "cd \"$1\" || exit 99; drives=\"$2\"; in=\"$3\"; out=\"$4\"; err=\"$5\"; shift 5; "
        "exec env -u TERM KOLMINST_DRIVES=\"$drives\" \"$@\" " +
            (closed ? std::string("<&- >&- 2>&-") : "<\"$in\" " + streams),
        "sh",
        drives.a.string(),
        "A=" + drives.a.string() + ";C=" + c.string(),
        input.string(),
        output.string(),
        errors.string(),
        "env"};
    // These must stand between "env" and the binary: env takes NAME=VALUE words as settings up to
    // the first word without an equals sign, which it runs.
    argv.insert(argv.end(), environment.begin(), environment.end());
    argv.push_back(KOLMINST_BINARY);
    argv.push_back("--unattended");
    argv.insert(argv.end(), args.begin(), args.end());
    result = test::RunProcess(argv, 60000);
    // A fatal assertion returns from Run only, and the calling test goes on to its own checks.
    ASSERT_TRUE(result.started);
    ASSERT_FALSE(result.timedOut) << "the run must end by itself";
    // Text here comes from outside the redirections, such as the shell's own complaint about a
    // redirection it could not make.
    EXPECT_EQ(result.out + result.err, "") << "everything went to the files";
  }
  std::string Out() const { return FileText(output); }
  std::string Err() const { return FileText(errors); }
  std::vector<std::string> ErrLines() const { return test::LinesOf(Err()); }
  // The lines of standard error other than the progress of the copy.
  std::vector<std::string> MessageLines() const { return test::LinesWhere(Err(), false); }
  // Counts the lines that MessageLines leaves out; LinesWhere splits standard error by its flag.
  int ProgressLines() const { return static_cast<int>(test::LinesWhere(Err(), true).size()); }
  // The existence check comes first because a missing target reads as empty text and would equal
  // an empty source. A partial or altered copy counts as not installed.
  bool Installed(const std::string& dir, const std::string& name) const {
    return fs::exists(c / dir / name) && FileText(c / dir / name) == FileText(drives.a / name);
  }
  void ExpectNoControlCharacters() const {
    EXPECT_FALSE(HasControl(Out())) << Out();
    EXPECT_FALSE(HasControl(Err())) << Err();
  }
};

// KOLM-SPR.EXE is left out; the tests look for its spectra in SPEKTRUM instead.
std::vector<std::string> SampleNames() {
  std::vector<std::string> names;
  for (const sample::SampleFile& f : sample::SampleFiles())
    if (f.name != "KOLM-SPR.EXE") names.push_back(f.name);
  return names;
}

TEST(UnattendedBinary, InstallsEverythingInAnAsciiLocaleAndWritesUtf8) {
  UnattendedRun run;
  // An ASCII locale must not change the output: the frame and umlauts expected below are UTF-8 all
  // the same.
  run.environment = {"LC_ALL=C", "LANG=C"};
  run.Run({});
  EXPECT_EQ(run.result.exitStatus, 0) << run.Err();
  for (const std::string& name : SampleNames())
    EXPECT_TRUE(run.Installed("KOLM-DAT", name)) << name;
  for (const sample::Member& spectrum : sample::SpectraMembers())
    EXPECT_TRUE(fs::exists(run.c / "KOLM-DAT/SPEKTRUM" / spectrum.name)) << spectrum.name;
  EXPECT_TRUE(run.MessageLines().empty()) << run.Err();
  // One line for each copied file; the choices test below counts them the same way, two for two
  // chosen components.
  EXPECT_EQ(run.ProgressLines(), 8) << run.Err();
  EXPECT_EQ(run.ErrLines().front(),
            "Quelldatei:  A:\\KOLM-DAT.EXE Zieldatei:  C:\\KOLM-DAT\\KOLM-DAT.EXE 40%");
  const std::string out = run.Out();
  EXPECT_NE(out.find("┌───────────────────────────────────────────────────────────┐\n"
                     "│ Installation von KOLM-DAT V2.3 erfolgreich abgeschlossen! │\n"
                     "└───────────────────────────────────────────────────────────┘\n"
                     "\n"
                     " Datenträger in Laufwerk C: hat keine Bezeichnung\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("  Entpacke: SPEKTR01.SPC\n"), std::string::npos) << out;
  // The ending has 11 characters of text and three line feeds, hence 14. The number of free bytes
  // before it depends on the drive and is not compared.
  EXPECT_EQ(out.substr(out.size() - 14), " Bytes frei\n\n\n") << out;
  run.ExpectNoControlCharacters();
}

// Closed streams are not taken for the first files the installation
// opens: nothing meant for them lands in the installed tree.
TEST(UnattendedBinary, InstallsAsEverWithAllThreeStreamsClosed) {
  UnattendedRun run;
  // open() returns the lowest free descriptor, so without a guard the first files opened would
  // become 0, 1 and 2, and a message for standard error would go into one of them.
  run.closed = true;
  run.Run({});
  EXPECT_EQ(run.result.exitStatus, 0);
  for (const std::string& name : SampleNames())
    EXPECT_TRUE(run.Installed("KOLM-DAT", name)) << name;
  // The bytes are compared, not just the names, because a stray message would show up inside a
  // spectrum.
  for (const sample::Member& spectrum : sample::SpectraMembers())
    EXPECT_EQ(FileText(run.c / "KOLM-DAT/SPEKTRUM" / spectrum.name), spectrum.data)
        << spectrum.name;
}

// Output that cannot be written ends the installation with status 3: at
// the first line that standard error does not take, and where standard
// output lost the summary, with one line on standard error that says so.
TEST(UnattendedBinary, StandardOutputOnAFullDiskIsStatusThreeAndNamed) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  UnattendedRun run;
  // Every write to /dev/full fails with ENOSPC, whose message text ends the line expected below.
  run.streams = ">/dev/full 2>\"$err\"";
  run.Run({});
  EXPECT_EQ(run.result.exitStatus, 3) << run.Err();
  EXPECT_EQ(run.MessageLines(),
            std::vector<std::string>{
                "kolminst: write error on standard output: No space left on device"});
  EXPECT_EQ(run.ProgressLines(), 8) << "the copy itself went through";
  for (const std::string& name : SampleNames()) EXPECT_TRUE(run.Installed("KOLM-DAT", name));
}

TEST(UnattendedBinary, StandardErrorOnAFullDiskStopsAtItsFirstLine) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  // Standard output is tried working and full: the failure on standard error comes first and
  // decides the status either way. The quoted "$out" is expanded by the shell in Run.
  for (const std::string& out : {std::string("\"$out\""), std::string("/dev/full")}) {
    SCOPED_TRACE("standard output " + out);
    UnattendedRun run;
    run.streams = ">" + out + " 2>/dev/full";
    run.Run({});
    EXPECT_EQ(run.result.exitStatus, 3);
    // The first file is copied before its line is written, and nothing
    // after it.
    for (const std::string& name : SampleNames())
      EXPECT_EQ(run.Installed("KOLM-DAT", name), name == "KOLM-DAT.EXE") << name;
    // A complete run creates this folder, as the choices test checks, so its absence shows that
    // the run stopped before that step.
    EXPECT_FALSE(fs::exists(run.c / "KOLM-DAT/ERGEBNIS"));
    EXPECT_EQ(run.Out(), "") << "no summary";
  }
}

struct Chosen {
  const char* name;
  std::vector<std::string> args;
  std::string dir;  // below C:
  // Names expected in `dir`; an empty list stands for the whole sample and for eight progress
  // lines.
  std::vector<std::string> installed;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Chosen;
// without it a failure would print the raw bytes of the struct.
void PrintTo(const Chosen& c, std::ostream* out) {
  *out << c.name;
}

class UnattendedChoices : public ::testing::TestWithParam<Chosen> {};

TEST_P(UnattendedChoices, InstallExactlyWhatTheyName) {
  UnattendedRun run;
  run.Run(GetParam().args);
  EXPECT_EQ(run.result.exitStatus, 0) << run.Err();
  const auto& wanted = GetParam().installed;
  for (const std::string& name : SampleNames()) {
    // Files not asked for are checked too: with "1,3" the list holds KOLM-DAT.EXE and
    // KOLM-HLP.TXT, so KOLMINST.EXE counts 0 and must not be installed.
    const bool chosen = wanted.empty() || std::count(wanted.begin(), wanted.end(), name) > 0;
    EXPECT_EQ(run.Installed(GetParam().dir, name), chosen) << name;
  }
  EXPECT_EQ(run.ProgressLines(), wanted.empty() ? 8 : static_cast<int>(wanted.size()));
  EXPECT_TRUE(fs::is_directory(run.c / GetParam().dir / "ERGEBNIS"));
  run.ExpectNoControlCharacters();
}

// The cases cover both ways to give an option, `--components 1,3` and `--components=...`, and
// names in lower case. The last lambda turns `name` into part of the test's name, so it may hold
// letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Answers, UnattendedChoices,
                         ::testing::Values(Chosen{"ComponentsByNumber",
                                                  {"--components", "1,3"},
                                                  "KOLM-DAT",
                                                  {"KOLM-DAT.EXE", "KOLM-HLP.TXT"}},
                                           Chosen{"ComponentsByName",
                                                  {"--components=kolm-hlp.txt,KOLMINST.EXE"},
                                                  "KOLM-DAT",
                                                  {"KOLM-HLP.TXT", "KOLMINST.EXE"}},
                                           Chosen{"ADeeperNewTarget",
                                                  {"--target", "C:\\DOS\\KOLM\\DAT"},
                                                  "DOS/KOLM/DAT",
                                                  {}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(UnattendedBinary, ATargetDriveTooSmallIsToldAndNothingIsCopied) {
  if (!test::HaveMtools()) GTEST_SKIP() << test::kNoMtools;
  UnattendedRun run;
  // Drive C: becomes an image file here, so Installed and other checks that treat `c` as a folder
  // do not apply to this run.
  run.c = run.drives.root.path() / "small.img";
  test::Mtools("mformat", run.c, {"-C", "-f", "360", "::"});
  // Taken after formatting and before the run, to compare the whole image byte for byte at the
  // end.
  const std::string image = FileText(run.c);
  run.Run({});
  EXPECT_EQ(run.result.exitStatus, 3) << run.Err();
  const std::vector<std::string> lines = run.ErrLines();
  // Fatal, because the lines below index both entries.
  ASSERT_EQ(lines.size(), 2u) << run.Err();
  // A drive table that takes no image files yet has C: not ready, which the
  // target question refuses.
  if (lines[0] == "Ungültige Pfadangabe: C:\\KOLM-DAT")
    GTEST_SKIP() << "this build does not take a diskette image as a drive";
  EXPECT_TRUE(test::IsNumberBetween(
      lines[0],
      "Im Laufwerk C:  ist nicht genügend Plattenspeicher vorhanden. Zur Installation werden noch ",
      " Byte benötigt."))
      << lines[0];
  EXPECT_EQ(lines[1], kFailureLine);
  EXPECT_EQ(run.Out(), "");
  EXPECT_EQ(FileText(run.c), image) << "the image is untouched";
}

TEST(UnattendedBinary, AMissingFileSkippedIsNamedAndGivesStatusFour) {
  for (const bool skip : {true, false}) {
    SCOPED_TRACE(skip ? "--skip-failed" : "without --skip-failed");
    UnattendedRun run;
    fs::remove(run.drives.a / "KOLM-HLP.TXT");
    // Both branches name the vector type, since a conditional expression cannot take bare braced
    // lists.
    run.Run(skip ? std::vector<std::string>{"--skip-failed"} : std::vector<std::string>{});
    std::vector<std::string> lines = {"Pfad/Datei-Zugriffsfehler: \"A:\\KOLM-HLP.TXT\"",
                                      "Konnte Datei KOLM-HLP.TXT nicht kopieren !"};
    if (!skip) lines.push_back(kFailureLine);
    EXPECT_EQ(run.result.exitStatus, skip ? 4 : 3) << run.Err();
    EXPECT_EQ(run.MessageLines(), lines) << run.Err();
    EXPECT_FALSE(fs::exists(run.c / "KOLM-DAT/KOLM-HLP.TXT"));
    // KOLMINST.EXE comes after the missing file in the copy order, so it arrives only when the run
    // goes on.
    EXPECT_EQ(run.Installed("KOLM-DAT", "KOLMINST.EXE"), skip) << "the files after it";
    // A skipped file does not take away the summary: with --skip-failed the success text still
    // appears, and only the status 4 tells of the gap.
    EXPECT_EQ(run.Out().find("erfolgreich abgeschlossen") != std::string::npos, skip);
    run.ExpectNoControlCharacters();
  }
}

struct Refused {
  const char* name;
  std::vector<std::string> args;
  std::string message;
};

void PrintTo(const Refused& r, std::ostream* out) {
  *out << r.name;
}

class UnattendedRefusals : public ::testing::TestWithParam<Refused> {};

// A question answered a second time with Beenden: the run ends with the
// message and the failure line, and never loops.
TEST_P(UnattendedRefusals, EndWithTheirMessageAndStatusThree) {
  UnattendedRun run;
  run.Run(GetParam().args);
  EXPECT_EQ(run.result.exitStatus, 3) << run.Err();
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(run.ErrLines(), (std::vector<std::string>{GetParam().message, kFailureLine}));
  EXPECT_EQ(run.Out(), "");
  EXPECT_TRUE(fs::is_empty(run.c)) << "nothing created";
}

// The refused target is shown with a closing backslash that the argument did not have, while the
// source is shown as it was given.
INSTANTIATE_TEST_SUITE_P(
    Paths, UnattendedRefusals,
    ::testing::Values(
        Refused{"InvalidTarget",
                {"--target", "C:\\KOLM-DAT\\BERICHTE-1996"},
                "Ungültige Pfadangabe: C:\\KOLM-DAT\\BERICHTE-1996\\"},
        Refused{"SourceCannotBeEntered", {"--source=A:\\NOPE"}, "Pfad nicht gefunden: A:\\NOPE"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UnattendedBinary, AnUnknownComponentIsAWrongCommandLineFoundBeforeAnythingIsRead) {
  UnattendedRun run;
  // A drive setting that would be refused as well: the command line comes
  // first.
  run.c = "relative/folder";
  // Component 1 exists and 9 does not, so one bad entry refuses the whole list. Status 2 marks a
  // wrong command line, where the refusals above end with 3.
  run.Run({"--components", "1,9"});
  EXPECT_EQ(run.result.exitStatus, 2);
  EXPECT_EQ(run.Err(),
            "kolminst: option --components: unknown component '9' (a number from 1 to 8 or a "
            "file name such as KOLM-DAT.EXE); see 'kolminst --help'\n");
  EXPECT_EQ(run.Out(), "");
  // Looks at the sample's own folder, because `c` was pointed elsewhere above.
  EXPECT_TRUE(fs::is_empty(run.drives.c));
}

// --- A signal ---

// Starts the binary with standard error a pipe that is already full, so
// that it stops at its first line there, whatever it did before.
struct BlockedRun {
  test::SampleDrives drives;
  fs::path output = drives.root.path() / "out";
  int pipeRead = -1;
  pid_t pid = -1;
  // The number of filler bytes in the pipe, which Rest needs to find where the program's own text
  // begins.
  std::size_t filled = 0;

  BlockedRun() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    pipeRead = fds[0];
    ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
    // The pipe is filled in non-blocking mode until a write fails for lack of room; 4096 bytes are
    // written whole or not at all on Linux. Blocking mode is then restored, because the child
    // shares this setting and would otherwise get EAGAIN instead of waiting.
    const std::string filler(4096, 'x');
    for (ssize_t n; (n = ::write(fds[1], filler.data(), filler.size())) > 0;)
      filled += static_cast<std::size_t>(n);
    ::fcntl(fds[1], F_SETFL, 0);

    // This process closes its write end right after the start; while it stayed open, Rest would
    // never see the end of the pipe.
    pid = drives.SpawnUnattended({}, output, fds[1]);
    ::close(fds[1]);
  }
  // Ends and reaps a child that is still running, for instance when an assertion left the test
  // early.
  ~BlockedRun() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    ::close(pipeRead);
  }

  // Whether the program waits to write on standard error.
  bool WaitsOnStandardError() const {
    const std::string proc = "/proc/" + std::to_string(pid);
    // The kernel function the process sleeps in. An unreadable entry gives empty text, and the
    // system call below is tried instead.
    if (FileText(proc + "/wchan") == "pipe_write") return true;
    // The entry starts with the call's number and its arguments in hexadecimal: 1 is write, 0x2
    // standard error. The closing blank keeps 0x20 from matching.
    const std::string call = FileText(proc + "/syscall");  // x86-64: write(2, ...)
    return call.rfind("1 0x2 ", 0) == 0;
  }
  // Reads until the last writer has closed the pipe, so call it only after the program has ended;
  // a live one would keep it waiting.
  std::string Rest() {
    std::string rest;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeRead, buffer, sizeof buffer)) > 0;)
      rest.append(buffer, static_cast<std::size_t>(n));
    // Drops the filler: 65536 filler bytes and nothing more give an empty string. The minimum is
    // needed because substr throws when the start lies beyond the end.
    return rest.substr(std::min(filled, rest.size()));
  }
};

TEST(UnattendedBinary, ASignalEndsItWithItsStatusAndWritesNoEscapeSequence) {
  if (!fs::exists("/proc/self/wchan")) GTEST_SKIP() << "needs /proc/PID/wchan";
  BlockedRun run;
  ASSERT_GT(run.pid, 0);
  bool waits = false;
  // Up to 2000 looks with 10 ms between them, so about 20 seconds before the test is skipped.
  for (int look = 0; look < 2000 && !waits; ++look) {
    waits = run.WaitsOnStandardError();
    if (!waits) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!waits) GTEST_SKIP() << "cannot see where the program waits (/proc/PID/wchan, syscall)";
  ASSERT_EQ(::kill(run.pid, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(run.pid, &status, 0), run.pid);
  // The process is reaped and its number may be given to another, so the destructor must not
  // signal it.
  run.pid = -1;
  // True only for a death by the signal itself; a handler that called exit(143) would fail here,
  // although a shell shows the same number.
  ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
  EXPECT_EQ(WTERMSIG(status), SIGTERM) << "the shell shows 128 + 15";
  EXPECT_EQ(run.Rest(), "") << "nothing written after the blocked line";
  EXPECT_EQ(FileText(run.output), "") << "no sequence on standard output";
}

}  // namespace
}  // namespace kolm
