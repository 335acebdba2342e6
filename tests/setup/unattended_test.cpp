// Whole unattended installations in-process: the answers of the command
// line in place of the user, the scripted terminal with no script (so any
// wait for input fails the test), the lines of standard error in a string.
#include "setup/unattended.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "setup/command_line.h"
#include "setup/installation.h"
#include "setup/output_stream.h"
#include "setup/unattended_choices.h"
#include "support/sample_installer.h"
#include "support/temp_folder.h"
#include "support/unattended_lines.h"

namespace kolm {
namespace {

namespace fs = std::filesystem;

using test::kFailureLine;

// An installation of the sample in-process, standard error in a string.
class InstallerInProcess : public test::SampleInstaller {
 public:
  using SampleInstaller::SampleInstaller;

  // Runs the unattended installation with these arguments after
  // "--unattended"; returns its status.
  int RunUnattended(std::vector<const char*> args) {
    args.insert(args.begin(), "--unattended");
    const UnattendedChoices choices = UnattendedChoicesOf(ParseCommandLine(args), h.ctx.manifest);
    const int status = RunUnattendedInstallation(h.ctx, interpreter, choices, messages);
    EXPECT_EQ(h.terminal.Waits(), 0) << "an unattended run reads no input";
    EXPECT_TRUE(messages.str().empty() || messages.str().back() == '\n');
    return status;
  }

  std::vector<std::string> Lines() const { return test::LinesOf(messages.str()); }
  std::vector<std::string> MessageLines() const { return test::LinesWhere(messages.str(), false); }
  std::vector<std::string> ProgressLines() const { return test::LinesWhere(messages.str(), true); }

  // Whether `name` of the sample is in the host folder `dir` of C:, equal
  // to its source, with the source's stamp.
  bool Installed(const std::string& dir, const std::string& name) const {
    const auto copy = h.ReadFile('C', dir + "/" + name);
    if (!copy || copy != h.ReadFile('A', name)) return false;
    const timespec a = test::Harness::StampOf(h.Host('A', name));
    const timespec b = test::Harness::StampOf(h.Host('C', dir + "/" + name));
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
  }

  std::vector<std::string> PackageFiles() const { return test::PackageFiles(h); }

  // Exactly the package files `copied` are in C:\KOLM-DAT.
  void ExpectCopiedExactly(const std::vector<std::string>& copied) const {
    for (const std::string& name : PackageFiles()) {
      const bool wanted = std::find(copied.begin(), copied.end(), name) != copied.end();
      EXPECT_EQ(h.Exists('C', "KOLM-DAT/" + name), wanted) << name;
    }
  }

  std::ostringstream messages;
};

class Unattended : public ::testing::Test, public InstallerInProcess {};

TEST_F(Unattended, InstallsEveryComponentAndTheSpectraAndTellsEachFile) {
  EXPECT_EQ(RunUnattended({}), kInstalled);
  for (const std::string& name : PackageFiles()) EXPECT_TRUE(Installed("KOLM-DAT", name)) << name;
  for (const sample::Member& spectrum : sample::SpectraMembers())
    EXPECT_TRUE(h.Exists('C', "KOLM-DAT/SPEKTRUM/" + spectrum.name)) << spectrum.name;
  EXPECT_TRUE(fs::is_directory(h.Host('C', "KOLM-DAT/ERGEBNIS")));

  EXPECT_TRUE(MessageLines().empty()) << messages.str() << "welcome and closing are not told";
  const std::vector<std::string> progress = ProgressLines();
  const std::vector<std::string> files = PackageFiles();
  ASSERT_EQ(progress.size(), files.size()) << messages.str();
  int percent = 0;
  for (std::size_t i = 0; i < progress.size(); ++i) {
    const std::string& name = files[i];
    const std::string names =
        "Quelldatei:  A:\\" + name + " Zieldatei:  C:\\KOLM-DAT\\" + name + " ";
    ASSERT_TRUE(test::IsNumberBetween(progress[i], names, "%")) << progress[i];
    const int gauge = std::stoi(progress[i].substr(names.size()));
    EXPECT_GE(gauge, percent) << "the gauge only grows";
    EXPECT_LE(gauge, 100);
    percent = gauge;
  }
  EXPECT_NE(TextLog().find("│ Installation von KOLM-DAT V2.3 erfolgreich abgeschlossen! │"),
            std::string::npos)
      << TextLog();
}

struct ComponentsCase {
  const char* name;
  const char* list;
  std::vector<std::string> installed;
};

void PrintTo(const ComponentsCase& c, std::ostream* out) {
  *out << c.list;
}

class UnattendedComponents : public Unattended,
                             public ::testing::WithParamInterface<ComponentsCase> {};

TEST_P(UnattendedComponents, InstallsTheChosenOnesOnly) {
  EXPECT_EQ(RunUnattended({"--components", GetParam().list}), kInstalled);
  const std::vector<std::string>& chosen = GetParam().installed;
  for (const std::string& name : PackageFiles()) {
    const bool wanted = std::find(chosen.begin(), chosen.end(), name) != chosen.end();
    EXPECT_EQ(Installed("KOLM-DAT", name), wanted) << name;
    EXPECT_EQ(h.Exists('C', "KOLM-DAT/" + name), wanted) << name;
  }
  EXPECT_EQ(ProgressLines().size(), chosen.size()) << messages.str();
  EXPECT_TRUE(MessageLines().empty()) << messages.str();
}

INSTANTIATE_TEST_SUITE_P(
    Lists, UnattendedComponents,
    ::testing::Values(ComponentsCase{"Numbers", "3,1", {"KOLM-DAT.EXE", "KOLM-HLP.TXT"}},
                      ComponentsCase{"Names",
                                     "kolm-opt.pcx,KOLMINST.EXE,Kolm-Sbc.Asc",
                                     {"KOLM-SBC.ASC", "KOLM-OPT.PCX", "KOLMINST.EXE"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Unattended, ADeeperNewTargetIsCreatedAsTheDialogWouldCreateIt) {
  EXPECT_EQ(RunUnattended({"--target", "c:\\dos\\kolm\\dat"}), kInstalled);
  for (const std::string& name : PackageFiles()) EXPECT_TRUE(Installed("DOS/KOLM/DAT", name));
  EXPECT_TRUE(fs::is_directory(h.Host('C', "DOS/KOLM/DAT/SPEKTRUM")));
  EXPECT_EQ(h.ctx.TargetPath, "c:\\dos\\kolm\\dat\\") << "as typed, checked and completed";
  EXPECT_EQ(ProgressLines().front(),
            "Quelldatei:  A:\\KOLM-DAT.EXE Zieldatei:  C:\\DOS\\KOLM\\DAT\\KOLM-DAT.EXE 40%");
}

TEST_F(Unattended, ASkippedFileIsNamedAndTheStatusSaysSo) {
  fs::remove(h.Host('A', "KOLM-HLP.TXT"));
  EXPECT_EQ(RunUnattended({"--skip-failed"}), kInstalledSkipped);
  EXPECT_EQ(MessageLines(), (std::vector<std::string>{
                                "Pfad/Datei-Zugriffsfehler: \"A:\\KOLM-HLP.TXT\"",
                                "Konnte Datei KOLM-HLP.TXT nicht kopieren !",
                            }));
  EXPECT_EQ(ProgressLines().size(), PackageFiles().size() - 1);
  EXPECT_FALSE(h.Exists('C', "KOLM-DAT/KOLM-HLP.TXT"));
  for (const std::string& name : PackageFiles()) {
    if (name != "KOLM-HLP.TXT") {
      EXPECT_TRUE(Installed("KOLM-DAT", name)) << name;
    }
  }
  EXPECT_NE(TextLog().find("erfolgreich abgeschlossen"), std::string::npos);
}

// Every way into the failure ending: its messages, each one line, then the
// failure message; status 3.
struct FailureCase {
  const char* name;
  std::function<void(InstallerInProcess&)> arrange;
  std::vector<const char*> args;
  std::vector<std::string> lines;  // before the failure line
  std::vector<std::string> copied;
};

void PrintTo(const FailureCase& c, std::ostream* out) {
  *out << c.name;
}

class UnattendedFailure : public Unattended, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(UnattendedFailure, EndsWithStatusThreeAfterItsMessages) {
  const FailureCase& c = GetParam();
  if (c.arrange) c.arrange(*this);
  EXPECT_EQ(RunUnattended(c.args), kNotInstalled);
  std::vector<std::string> expected = c.lines;
  expected.push_back(kFailureLine);
  EXPECT_EQ(MessageLines(), expected) << messages.str();
  ExpectCopiedExactly(c.copied);
  EXPECT_EQ(ProgressLines().size(), c.copied.size());
  EXPECT_TRUE(h.terminal.TextScreen().empty()) << "no summary";
  EXPECT_FALSE(h.Exists('C', "KOLM-DAT/ERGEBNIS"));
}

void TargetDriveTooSmall(InstallerInProcess& run) {
  // 688,128 bytes free: 11,872 bytes short of 700,000.
  run.h.dos.SetVolumeProbe([](const fs::path&) { return dos::VolumeSize{688128, 688128}; });
}
void PackageFileMissing(InstallerInProcess& run) {
  fs::remove(run.h.Host('A', "KOLM-HLP.TXT"));
}
void SecondDiskNeverInserted(InstallerInProcess& run) {
  Manifest& m = run.h.ctx.manifest;
  m.DiskCount = 2;
  for (int row = 5; row <= m.FileCount; ++row) {
    m.FileTable[row].Disk = 2;
    fs::remove(run.h.Host('A', m.FileTable[row].Name.substr(0, 12)));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Causes, UnattendedFailure,
    ::testing::Values(
        FailureCase{"TargetDriveTooSmall",
                    TargetDriveTooSmall,
                    {},
                    {"Im Laufwerk C:  ist nicht genügend Plattenspeicher vorhanden. Zur "
                     "Installation werden noch 11872 Byte benötigt."},
                    {}},
        FailureCase{"PackageFileMissing",
                    PackageFileMissing,
                    {},
                    {"Pfad/Datei-Zugriffsfehler: \"A:\\KOLM-HLP.TXT\"",
                     "Konnte Datei KOLM-HLP.TXT nicht kopieren !"},
                    {"KOLM-DAT.EXE", "KOLM-HLP.EXE"}},
        // The path dialog refuses the entry, and Beenden answers it the
        // second time.
        FailureCase{"InvalidTarget",
                    nullptr,
                    {"--target", "C:\\KOLM-DAT\\BERICHTE-1996"},
                    {"Ungültige Pfadangabe: C:\\KOLM-DAT\\BERICHTE-1996\\"},
                    {}},
        // The source question comes again after the folder that cannot be
        // entered, and Beenden answers it.
        FailureCase{"SourceCannotBeEntered",
                    nullptr,
                    {"--source", "A:\\NOPE\\"},
                    {"Pfad nicht gefunden: A:\\NOPE"},
                    {}},
        // The path dialog's probe refuses a drive that is not ready.
        FailureCase{"SourceDriveNotReady",
                    [](InstallerInProcess& run) { run.h.RemoveDriveFolder('A'); },
                    {},
                    {"Ungültige Pfadangabe: A:\\"},
                    {}},
        // OK to the disk prompt, and Abbrechen when it comes again.
        FailureCase{"SecondDiskNeverInserted",
                    SecondDiskNeverInserted,
                    {},
                    {"   Bitte legen Sie Diskette 2 ein!", "   Bitte legen Sie Diskette 2 ein!"},
                    {"KOLM-DAT.EXE", "KOLM-HLP.EXE", "KOLM-HLP.TXT", "KOLM-DAT.PIF"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Unattended, TheFailureEndingIsOneLineWithBothSentences) {
  EXPECT_EQ(RunUnattended({"--source", "A:\\NOPE"}), kNotInstalled);
  // The message's line break has become one blank between the two
  // sentences; the blanks on both sides of it stay.
  const std::string line = "Das Programm wurde auf Ihrem System nicht ordnungsgemäß installiert. " +
                           std::string(" ") + std::string(10, ' ') +
                           "Führen Sie das Installationsprogramm erneut aus!";
  EXPECT_EQ(Lines().back(), line);
  EXPECT_EQ(kFailureLine, line);
}

TEST(UnattendedFatalStop, IsTheFailuresLineAndStatus255) {
  test::HarnessOptions options;
  options.startDrive = 'B';  // a drive that does not exist: the trap is off
  InstallerInProcess run(options);
  EXPECT_EQ(run.RunUnattended({}), kFatalStop);
  EXPECT_EQ(run.messages.str(), "kolminst: Fehler 68: Gerät nicht verfügbar\n");
}

// A stream that takes `lines` lines and fails every write after them, as
// standard error on a disk that fills up.
class FillingStream : public std::ostream {
 public:
  explicit FillingStream(int lines) : std::ostream(nullptr), buffer_(lines) { rdbuf(&buffer_); }
  const std::string& Taken() const { return buffer_.taken; }

 private:
  struct Buffer : std::streambuf {
    explicit Buffer(int lines) : left(lines) {}
    int_type overflow(int_type ch) override {
      if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
      if (left == 0) return traits_type::eof();
      taken += traits_type::to_char_type(ch);
      if (ch == '\n') --left;
      return ch;
    }
    int left;
    std::string taken;
  };
  Buffer buffer_;
};

struct LostLineCase {
  const char* name;
  std::function<void(InstallerInProcess&)> arrange;
  int lines;  // that standard error takes
  std::vector<std::string> copied;
};

void PrintTo(const LostLineCase& c, std::ostream* out) {
  *out << c.name;
}

class UnattendedLostLine : public Unattended, public ::testing::WithParamInterface<LostLineCase> {};

// A line that standard error does not take ends the installation there:
// no file after it is copied, nothing is answered untold, status 3.
TEST_P(UnattendedLostLine, EndsTheInstallationWhereItStands) {
  const LostLineCase& c = GetParam();
  if (c.arrange) c.arrange(*this);
  FillingStream lines(c.lines);
  const UnattendedChoices choices = UnattendedChoicesOf(
      ParseCommandLine(std::vector<const char*>{"--unattended"}), h.ctx.manifest);
  EXPECT_EQ(RunUnattendedInstallation(h.ctx, interpreter, choices, lines), kNotInstalled);
  EXPECT_EQ(static_cast<int>(test::LinesOf(lines.Taken()).size()), c.lines) << lines.Taken();
  ExpectCopiedExactly(c.copied);
  EXPECT_FALSE(h.Exists('C', "KOLM-DAT/ERGEBNIS"));
  EXPECT_TRUE(h.terminal.TextScreen().empty()) << "no summary";
}

INSTANTIATE_TEST_SUITE_P(
    Lines, UnattendedLostLine,
    ::testing::Values(
        // The file is copied, then its line is lost.
        LostLineCase{"FirstProgressLine", nullptr, 0, {"KOLM-DAT.EXE"}},
        LostLineCase{"FourthProgressLine",
                     nullptr,
                     3,
                     {"KOLM-DAT.EXE", "KOLM-HLP.EXE", "KOLM-HLP.TXT", "KOLM-DAT.PIF"}},
        // The message about the missing file is lost: the copy-failure
        // question that follows is never answered.
        LostLineCase{
            "MessageBeforeTheQuestion", PackageFileMissing, 2, {"KOLM-DAT.EXE", "KOLM-HLP.EXE"}}),
    [](const auto& info) { return std::string(info.param.name); });

// What an unattended run's status becomes when its output did not arrive.
TEST(UnattendedOutput, LostOutputIsStatusThreeAndNamedWhereThatStillWorks) {
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (full < 0) GTEST_SKIP() << "no /dev/full here";
  test::TempFolder folder;
  const fs::path log = folder.path() / "err";
  struct Case {
    bool textLost;
    bool messagesLost;
    int status;
    int expected;
    std::string line;
  };
  for (const Case& c : {Case{false, false, kInstalledSkipped, kInstalledSkipped, ""},
                        Case{true, false, kInstalled, kNotInstalled,
                             "kolminst: write error on standard output: No space left on device\n"},
                        Case{true, false, kFatalStop, kNotInstalled,
                             "kolminst: write error on standard output: No space left on device\n"},
                        Case{false, true, kInstalled, kNotInstalled, ""},
                        Case{true, true, kInstalled, kNotInstalled, ""}}) {
    const int file = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(file, 0);
    OutputStream text(c.textLost ? full : file, "standard output");
    OutputStream messages(c.messagesLost ? full : file, "standard error");
    text << "summary" << std::flush;
    messages << "line\n" << std::flush;
    EXPECT_EQ(StatusWithOutput(c.status, text, messages), c.expected);
    std::ifstream in(log, std::ios::binary);
    const std::string written(std::istreambuf_iterator<char>(in), {});
    std::string expected = c.textLost ? "" : "summary";
    if (!c.messagesLost) expected += "line\n" + c.line;
    EXPECT_EQ(written, expected);
    ::close(file);
  }
  ::close(full);
}

// The files below a folder: relative name, then the bytes and the exact
// stamp of each file ("dir" for a folder, whose stamp is the time of the
// run).
std::map<std::string, std::string> TreeOf(const fs::path& root) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = fs::relative(entry.path(), root).string();
    if (entry.is_directory()) {
      tree[name] = "dir";
      continue;
    }
    const timespec stamp = test::Harness::StampOf(entry.path());
    std::ifstream in(entry.path(), std::ios::binary);
    tree[name] = std::to_string(stamp.tv_sec) + "." + std::to_string(stamp.tv_nsec) + " " +
                 std::string(std::istreambuf_iterator<char>(in), {});
  }
  return tree;
}

TEST(UnattendedAndInteractive, LeaveTheSameTreeStampsAndSummary) {
  const auto freeBytes = [](const fs::path&) { return dos::VolumeSize{1u << 30, 123456789}; };
  InstallerInProcess interactive;
  interactive.h.dos.SetVolumeProbe(freeBytes);
  for (int dialog = 0; dialog < 5; ++dialog)  // welcome, source, target, options, closing
    interactive.h.terminal.Push(test::kEnter);
  EXPECT_EQ(RunInstallation(interactive.h.ctx, interactive.interpreter),
            InstallationEnding::Completed);
  EXPECT_EQ(interactive.h.terminal.Pending(), 0u);

  InstallerInProcess unattended;
  unattended.h.dos.SetVolumeProbe(freeBytes);
  EXPECT_EQ(unattended.RunUnattended({}), kInstalled);

  const auto tree = TreeOf(unattended.h.Host('C'));
  // KOLM-DAT, its eight files, ERGEBNIS, SPEKTRUM and the spectra.
  EXPECT_EQ(tree.size(), 1 + 8 + 2 + sample::SpectraMembers().size());
  EXPECT_EQ(tree, TreeOf(interactive.h.Host('C')));
  EXPECT_EQ(unattended.TextLog().find("2.147.450.880"), std::string::npos)
      << "the free bytes come from the probe\n"
      << unattended.TextLog();
  EXPECT_EQ(unattended.TextLog(), interactive.TextLog());
  EXPECT_EQ(unattended.h.ctx.SourcePath, interactive.h.ctx.SourcePath);
  EXPECT_EQ(unattended.h.ctx.TargetPath, interactive.h.ctx.TargetPath);
  EXPECT_EQ(unattended.h.ctx.ComponentChosen, interactive.h.ctx.ComponentChosen);
  EXPECT_EQ(unattended.h.ctx.GaugeProgress, interactive.h.ctx.GaugeProgress);
}

}  // namespace
}  // namespace kolm
