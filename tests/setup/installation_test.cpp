// Whole installations in-process: the scripted terminal answers every
// dialog, the drives are temporary folders, and the test looks at the
// files, the stamps and the screens.
#include "setup/installation.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "dialogs/dialogs.h"
#include "dialogs/form_names.h"
#include "services/drive_queries.h"
#include "setup/text_console.h"
#include "shell/interpreter.h"
#include "support/as_user.h"
#include "support/installer_harness.h"
#include "support/sample_installer.h"
#include "support/sized_mount.h"
#include "tools/sample_distribution.h"

namespace kolm {
namespace {

using ui::InputEvent;
using ui::Key;
using ui::Snapshot;

using test::kAltB;
using test::kEnter;
using test::kFailureMessage;
using test::ScreenText;

class Installation : public ::testing::Test, public test::SampleInstaller {
 protected:
  // Answers the next wait after checking that the screen shows `text`.
  void ExpectScreen(const std::string& text, InputEvent answer) {
    h.terminal.Expect([text, answer](const Snapshot& s) {
      EXPECT_TRUE(s.Find(text).has_value()) << "expected \"" << text << "\" on\n" << ScreenText(s);
      return answer;
    });
  }

  // Answers a path dialog by typing `path` over the proposal, then Enter.
  void ExpectPathDialog(const std::string& prompt, const std::string& path) {
    ExpectScreen(prompt, InputEvent::Typed(static_cast<unsigned char>(path[0])));
    h.terminal.Type(path.substr(1));
    h.terminal.Push(kEnter);
  }

  // The welcome, the proposed source A:\, the proposed target C:\KOLM-DAT.
  void AcceptUpToTheOptions() {
    ExpectScreen("Installationsprogramm für KOLM-DAT Version 2.3", kEnter);
    ExpectScreen("Quellverzeichnis:", kEnter);
    ExpectScreen("Zielverzeichnis:", kEnter);
  }

  void ExpectFailureEnding() { ExpectScreen(kFailureMessage, kEnter); }

  void Run() {
    RunInstallation(h.ctx, interpreter);
    EXPECT_EQ(h.terminal.Pending(), 0u) << "the installation ended before its script";
  }

  // After the failure ending: no form on screen, the text screen cleared
  // and empty, nothing installed.
  void ExpectEndedUninstalled() {
    EXPECT_FALSE(h.terminal.FullScreen());
    EXPECT_GE(h.terminal.TextClears(), 1);
    EXPECT_TRUE(h.terminal.TextScreen().empty());
    EXPECT_FALSE(h.Exists('C', "KOLM-DAT/KOLM-DAT.EXE"));
  }

  std::string TextScreen() const { return test::TextScreenOf(h); }
  std::vector<std::string> PackageFiles() const { return test::PackageFiles(h); }

  void ExpectInstalled(char drive, const std::string& dir, const std::string& name) const {
    const auto source = h.ReadFile('A', name);
    ASSERT_TRUE(source.has_value()) << name;
    EXPECT_EQ(h.ReadFile(drive, dir + "/" + name), source) << name;
    const timespec a = test::Harness::StampOf(h.Host('A', name));
    const timespec b = test::Harness::StampOf(h.Host(drive, dir + "/" + name));
    EXPECT_EQ(a.tv_sec, b.tv_sec) << name;
    EXPECT_EQ(a.tv_nsec, b.tv_nsec) << name;
  }
};

TEST_F(Installation, FromADriveRootInstallsEverythingAndUnpacksTheSpectra) {
  AcceptUpToTheOptions();
  ExpectScreen("Geben Sie die Installationsoptionen an:", kEnter);
  ExpectScreen("Die Installation ist abgeschlossen.", kEnter);
  Run();

  for (const std::string& name : PackageFiles()) ExpectInstalled('C', "KOLM-DAT", name);
  EXPECT_TRUE(std::filesystem::is_directory(h.Host('C', "KOLM-DAT/ERGEBNIS")));
  EXPECT_TRUE(std::filesystem::is_directory(h.Host('C', "KOLM-DAT/SPEKTRUM")));
  EXPECT_FALSE(h.Exists('C', "KOLM-DAT/SPEKTRUM/INST-SPR.BAT"));
  for (const sample::Member& spectrum : sample::SpectraMembers())
    EXPECT_TRUE(h.Exists('C', "KOLM-DAT/SPEKTRUM/" + spectrum.name)) << spectrum.name;

  const std::string screen = TextScreen();
  EXPECT_NE(screen.find("┌───────────────────────────────────────────────────────────┐\n"
                        "│ Installation von KOLM-DAT V2.3 erfolgreich abgeschlossen! │\n"
                        "└───────────────────────────────────────────────────────────┘\n"
                        "\n"
                        " Datenträger in Laufwerk C: hat keine Bezeichnung\n"
                        " Verzeichnis von C:\\KOLM-DAT\n"),
            std::string::npos)
      << screen;
  EXPECT_EQ(screen.substr(screen.size() - 14), " Bytes frei\n\n\n") << "two empty lines after";
  EXPECT_NE(screen.find("[ERGEBNIS]"), std::string::npos) << screen;
  EXPECT_NE(screen.find("KOLM-DAT.EXE"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("Originaldiskette"), std::string::npos) << screen;
  EXPECT_EQ(h.dos.CurrentDirectory(), "C:\\KOLM-DAT");
}

TEST_F(Installation, FromADeeperSourceUnpacksNothingAndLeavesTheNote) {
  std::filesystem::create_directories(h.Host('A', "DISK1"));
  for (const auto& entry : std::filesystem::directory_iterator(h.Host('A')))
    if (entry.is_regular_file())
      std::filesystem::rename(entry.path(), h.Host('A', "DISK1") / entry.path().filename());
  ExpectScreen("Installationsprogramm für KOLM-DAT Version 2.3", kEnter);
  ExpectPathDialog("Quellverzeichnis:", "a:\\disk1\\");
  ExpectScreen("Zielverzeichnis:", kEnter);
  ExpectScreen("Geben Sie die Installationsoptionen an:", kEnter);
  ExpectScreen("Die Installation ist abgeschlossen.", kEnter);
  Run();

  EXPECT_EQ(h.ctx.SourcePath, "a:\\disk1\\") << "as typed, closing backslash back";
  EXPECT_EQ(h.ReadFile('C', "KOLM-DAT/KOLM-DAT.EXE"), h.ReadFile('A', "DISK1/KOLM-DAT.EXE"));
  EXPECT_TRUE(std::filesystem::is_directory(h.Host('C', "KOLM-DAT/SPEKTRUM")));
  EXPECT_TRUE(std::filesystem::is_empty(h.Host('C', "KOLM-DAT/SPEKTRUM")));
  const std::string screen = TextScreen();
  const std::string note =
      "\n\nDie Installation erfolgte nicht von der Originaldiskette !\n" + std::string(58, '~') +
      "\nDie Referenzspektren enthält die Datei 'KOLM-SPR.EXE' auf der Diskette !\n"
      "Entpacken Sie diese im Unterverzeichnis \\SPEKTRUM\\ !\n\n";
  ASSERT_GE(screen.size(), note.size());
  EXPECT_EQ(screen.substr(screen.size() - note.size()), note) << screen;
}

// "&Beenden" in each dialog ends with the one failure message and a
// cleared screen; nothing is installed.
struct ExitCase {
  const char* name;
  int acceptedDialogs;  // dialogs answered with Enter before the exit
};

class ExitAtEachDialog : public Installation, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(ExitAtEachDialog, EndsWithTheFailureMessageAndAClearedScreen) {
  const char* screens[] = {"Installationsprogramm für KOLM-DAT Version 2.3", "Quellverzeichnis:",
                           "Zielverzeichnis:", "Geben Sie die Installationsoptionen an:"};
  const int accepted = GetParam().acceptedDialogs;
  for (int i = 0; i < accepted; ++i) ExpectScreen(screens[i], kEnter);
  ExpectScreen(screens[accepted], kAltB);
  ExpectFailureEnding();
  Run();
  ExpectEndedUninstalled();
  EXPECT_EQ(h.Exists('C', "KOLM-DAT"), accepted == 3) << "the chain exists from the options on";
}

INSTANTIATE_TEST_SUITE_P(Dialogs, ExitAtEachDialog,
                         ::testing::Values(ExitCase{"Welcome", 0}, ExitCase{"Source", 1},
                                           ExitCase{"Target", 2}, ExitCase{"Options", 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Installation, ASourceThatDoesNotExistIsAskedForAgainWithTheStartDirectory) {
  ExpectScreen("Installationsprogramm für KOLM-DAT Version 2.3", kEnter);
  ExpectPathDialog("Quellverzeichnis:", "A:\\NOPE\\");
  ExpectScreen("Pfad nicht gefunden: A:\\NOPE", kEnter);
  h.terminal.Expect([](const Snapshot& s) {
    // The question again, proposing the start directory, not the typo.
    EXPECT_TRUE(s.Find("Quellverzeichnis:").has_value()) << ScreenText(s);
    EXPECT_TRUE(s.Find("│A:\\ ").has_value()) << ScreenText(s);
    EXPECT_FALSE(s.Find("NOPE").has_value()) << ScreenText(s);
    return kAltB;
  });
  ExpectFailureEnding();
  Run();
  ExpectEndedUninstalled();
}

// A device name is no directory DOS could enter: the target chain stops
// there, and no host folder of that name is made.
TEST_F(Installation, ATargetBelowADeviceNameCannotBeCreated) {
  ExpectScreen("Installationsprogramm für KOLM-DAT Version 2.3", kEnter);
  ExpectScreen("Quellverzeichnis:", kEnter);
  ExpectPathDialog("Zielverzeichnis:", "C:\\CON\\KOLM");
  ExpectScreen("Zielverzeichnis kann nicht erstellt werden.", kEnter);
  ExpectFailureEnding();
  Run();
  ExpectEndedUninstalled();
  EXPECT_TRUE(std::filesystem::is_empty(h.Host('C')));
}

TEST_F(Installation, ASourceOnAMissingDriveIsRefusedInTheDialog) {
  ExpectScreen("Installationsprogramm für KOLM-DAT Version 2.3", kEnter);
  ExpectPathDialog("Quellverzeichnis:", "Q:\\KOLM");
  // Refused by the listing probe, so the path stays as typed.
  ExpectScreen("Ungültige Pfadangabe: Q:\\KOLM ", kEnter);
  ExpectScreen("Quellverzeichnis:", kAltB);
  ExpectFailureEnding();
  Run();
  ExpectEndedUninstalled();
}

// The free-space check compares whole bytes with the 700,000 the package
// needs. A volume of 171 pages of 4 KiB (700,416 bytes) counts its space in
// units of one sector, as DOS would format it: all free is enough, one
// sector less is 96 bytes short.
struct SpaceCase {
  const char* name;
  uint64_t freeBytes;
  const char* shortMessage;  // nullptr: the installation goes on
};

class FreeSpace : public Installation, public ::testing::WithParamInterface<SpaceCase> {};

TEST_P(FreeSpace, TheMissingBytesAreToldToTheByte) {
  const SpaceCase& c = GetParam();
  h.dos.SetVolumeProbe([&](const std::filesystem::path&) {
    return dos::VolumeSize{700416, c.freeBytes};
  });
  AcceptUpToTheOptions();
  if (c.shortMessage != nullptr) {
    h.terminal.Expect([&](const Snapshot& s) {
      EXPECT_TRUE(s.Find("Im Laufwerk C:").has_value()) << ScreenText(s);
      EXPECT_TRUE(s.Find(" ist nicht genügend Plattenspeicher vorhanden.").has_value());
      EXPECT_TRUE(s.Find(c.shortMessage).has_value()) << ScreenText(s);
      return kEnter;
    });
    ExpectFailureEnding();
  } else {
    ExpectScreen("Geben Sie die Installationsoptionen an:", kAltB);
    ExpectFailureEnding();
  }
  Run();
  ExpectEndedUninstalled();
  EXPECT_EQ(h.Exists('C', "KOLM-DAT"), c.shortMessage == nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, FreeSpace,
    ::testing::Values(SpaceCase{"AllFree", 700416, nullptr},
                      SpaceCase{"OneSectorLess", 700416 - 512, "noch 96 Byte benötigt."},
                      SpaceCase{"NothingFree", 0, "noch 700000 Byte benötigt."}),
    [](const auto& info) { return std::string(info.param.name); });

// The same on a real volume of 171 pages: the installation goes on and the
// package fits.
TEST_F(Installation, OnA171PageVolumeTheInstallationGoesOn) {
  test::SizedMount disk(h.Host('C'), std::to_string(171 * 4096));
  if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
  if (::sysconf(_SC_PAGESIZE) != 4096) GTEST_SKIP() << "the pages are not 4 KiB";
  Text drive = "C";
  ASSERT_EQ(QueryDriveFreeBytes(h.ctx, drive), 700416);
  AcceptUpToTheOptions();
  ExpectScreen("Geben Sie die Installationsoptionen an:", kEnter);
  ExpectScreen("Die Installation ist abgeschlossen.", kEnter);
  Run();
  for (const std::string& name : PackageFiles()) ExpectInstalled('C', "KOLM-DAT", name);
  EXPECT_NE(TextScreen().find("erfolgreich abgeschlossen"), std::string::npos) << TextScreen();
}

TEST_F(Installation, AMissingFileSkippedWithWeiterStillCompletes) {
  std::filesystem::remove(h.Host('A', "KOLM-HLP.TXT"));
  AcceptUpToTheOptions();
  ExpectScreen("Geben Sie die Installationsoptionen an:", kEnter);
  ExpectScreen("Pfad/Datei-Zugriffsfehler: \"A:\\KOLM-HLP.TXT\"", kEnter);
  ExpectScreen("Konnte Datei KOLM-HLP.TXT nicht kopieren !", kEnter);
  ExpectScreen("Die Installation ist abgeschlossen.", kEnter);
  Run();
  EXPECT_FALSE(h.Exists('C', "KOLM-DAT/KOLM-HLP.TXT"));
  for (const char* name : {"KOLM-DAT.EXE", "KOLM-HLP.EXE", "KOLMINST.EXE"})
    ExpectInstalled('C', "KOLM-DAT", name);
  EXPECT_NE(TextScreen().find("erfolgreich abgeschlossen"), std::string::npos);
}

TEST_F(Installation, AMissingFileEndedWithBeendenUnloadsTheStatusFormAfterTheMessage) {
  std::filesystem::remove(h.Host('A', "KOLM-HLP.TXT"));
  AcceptUpToTheOptions();
  ExpectScreen("Geben Sie die Installationsoptionen an:", kEnter);
  ExpectScreen("Pfad/Datei-Zugriffsfehler: \"A:\\KOLM-HLP.TXT\"", kEnter);
  ExpectScreen("Konnte Datei KOLM-HLP.TXT nicht kopieren !", kAltB);
  h.terminal.Expect([](const Snapshot& s) {
    EXPECT_TRUE(s.Find(kFailureMessage).has_value()) << ScreenText(s);
    EXPECT_TRUE(s.Find("Quelldatei:").has_value()) << "the status form stays under it";
    return kEnter;
  });
  Run();
  EXPECT_FALSE(h.terminal.FullScreen());
  EXPECT_TRUE(h.terminal.TextScreen().empty());
  EXPECT_FALSE(h.ui.Form(status_form::kName).Visible());
  ExpectInstalled('C', "KOLM-DAT", "KOLM-HLP.EXE");  // copied before the failure
  EXPECT_FALSE(h.Exists('C', "KOLM-DAT/KOLM-SBC.ASC"));
}

TEST_F(Installation, NoComponentTickedCopiesNothingAndStillCompletes) {
  AcceptUpToTheOptions();
  // The check boxes lie at interior column 4, rows 3 to 10 of the options
  // form; a click on each clears it.
  h.terminal.Expect([](const Snapshot& s) {
    EXPECT_TRUE(s.Find("[X]  KOLM-DAT.EXE").has_value()) << ScreenText(s);
    return InputEvent::ClickAt(s.Find("[X]  KOLM-DAT.EXE")->x, s.Find("[X]  KOLM-DAT.EXE")->y);
  });
  for (int k = 1; k < 8; ++k) {
    h.terminal.Expect([](const Snapshot& s) {
      const auto box = s.Find("[X]");
      EXPECT_TRUE(box.has_value()) << ScreenText(s);
      return InputEvent::ClickAt(box->x, box->y);
    });
  }
  h.terminal.Expect([](const Snapshot& s) {
    EXPECT_FALSE(s.Find("[X]").has_value()) << ScreenText(s);
    return InputEvent::Typed(U'w', true);  // "&Weiter"
  });
  h.terminal.Expect([](const Snapshot& s) {
    EXPECT_TRUE(s.Find("Die Installation ist abgeschlossen.").has_value()) << ScreenText(s);
    return kEnter;
  });
  Run();
  EXPECT_EQ(h.ctx.GaugeProgress, 33.0f);
  for (const std::string& name : PackageFiles()) EXPECT_FALSE(h.Exists('C', "KOLM-DAT/" + name));
  EXPECT_TRUE(std::filesystem::is_directory(h.Host('C', "KOLM-DAT/ERGEBNIS")));
  EXPECT_NE(TextScreen().find("erfolgreich abgeschlossen"), std::string::npos);
}

// A package on several disks: after the files of disk 1 the user is asked
// for disk 2 (the first file the table lists on it), with the bell, until
// it is in the drive; a disk on which the table lists no file is never
// asked for.
TEST_F(Installation, AFurtherDiskIsAskedForAfterTheFilesOfTheDiskBefore) {
  Manifest& m = h.ctx.manifest;
  m.DiskCount = 3;
  for (int row = 5; row <= m.FileCount; ++row) m.FileTable[row].Disk = 2;
  // Disk 2 is not in the drive yet: its files are kept aside.
  test::TempFolder aside;
  for (int row = 5; row <= m.FileCount; ++row)
    std::filesystem::rename(h.Host('A', m.FileTable[row].Name),
                            aside.path() / m.FileTable[row].Name);

  AcceptUpToTheOptions();
  ExpectScreen("Geben Sie die Installationsoptionen an:", kEnter);
  h.terminal.Expect([&](const Snapshot& s) {
    EXPECT_TRUE(s.Find("   Bitte legen Sie Diskette 2 ein!").has_value()) << ScreenText(s);
    EXPECT_EQ(h.terminal.Bells(), 1);
    EXPECT_TRUE(h.Exists('C', "KOLM-DAT/KOLM-DAT.PIF")) << "disk 1 is done";
    EXPECT_FALSE(h.Exists('C', "KOLM-DAT/KOLM-SBC.ASC"));
    return kEnter;  // OK without changing the diskette
  });
  h.terminal.Expect([&](const Snapshot& s) {
    EXPECT_TRUE(s.Find("Bitte legen Sie Diskette 2 ein!").has_value()) << ScreenText(s);
    EXPECT_EQ(h.terminal.Bells(), 2);
    for (int row = 5; row <= m.FileCount; ++row)  // the user inserts disk 2
      std::filesystem::rename(aside.path() / m.FileTable[row].Name,
                              h.Host('A', m.FileTable[row].Name));
    return kEnter;
  });
  ExpectScreen("Die Installation ist abgeschlossen.", kEnter);
  Run();
  EXPECT_EQ(h.terminal.Bells(), 2) << "no prompt for disk 3, which holds no file";
  for (const std::string& name : PackageFiles()) ExpectInstalled('C', "KOLM-DAT", name);
}

// Run by a user who may write the target files but does not own them (left
// by another user's installation in a shared folder): the host refuses to
// set their stamps, and every complete copy still counts as copied.
TEST_F(Installation, TargetFilesOfAnotherOwnerCountAsCopiedThoughTheirStampsAreRefused) {
  if (!test::CanRunAsAnotherUser()) {
    GTEST_SKIP() << "only root can leave files of its own and run as a user who may not stamp them";
  }
  h.MakeDir('C', "KOLM-DAT");
  for (const std::string& name : PackageFiles()) {
    h.WriteFile('C', "KOLM-DAT/" + name, "old");
    ::chmod(h.Host('C', "KOLM-DAT/" + name).c_str(), 0666);
  }
  ::chmod(h.Root().c_str(), 0755);
  ::chmod(h.Host('C', "KOLM-DAT").c_str(), 0777);
  AcceptUpToTheOptions();
  ExpectScreen("Geben Sie die Installationsoptionen an:", kEnter);
  ExpectScreen("Die Installation ist abgeschlossen.", kEnter);  // no copy failure before it

  const int status = test::ExitStatusAsUnprivilegedUser([&] {
    Run();
    EXPECT_NE(TextScreen().find("erfolgreich abgeschlossen"), std::string::npos) << TextScreen();
    return HasFailure() ? 1 : 0;
  });
  EXPECT_EQ(status, 0) << "the installation as another user went otherwise (its output is above)";
  for (const std::string& name : PackageFiles()) {
    EXPECT_EQ(h.ReadFile('C', "KOLM-DAT/" + name), h.ReadFile('A', name)) << name;
    EXPECT_NE(test::Harness::StampOf(h.Host('C', "KOLM-DAT/" + name)).tv_sec,
              test::Harness::StampOf(h.Host('A', name)).tv_sec)
        << name << ": the host did refuse the stamp";
  }
}

TEST_F(Installation, ARepeatedInstallationIntoTheSameTargetRunsAsUsual) {
  AcceptUpToTheOptions();
  ExpectScreen("Geben Sie die Installationsoptionen an:", kEnter);
  ExpectScreen("Die Installation ist abgeschlossen.", kEnter);
  Run();

  // A second run in the same process state: the installer now stands in
  // C:\KOLM-DAT, which is proposed as the source; the user types A:\.
  Context again(h.dos, h.ui);
  FillManifest(again.manifest, h.ui.Desktop());
  RegisterForms(again);
  ExpectScreen("Installationsprogramm für KOLM-DAT Version 2.3", kEnter);
  ExpectPathDialog("Quellverzeichnis:", "A:\\");
  ExpectScreen("Zielverzeichnis:", kEnter);
  ExpectScreen("Geben Sie die Installationsoptionen an:", kEnter);
  ExpectScreen("Die Installation ist abgeschlossen.", kEnter);
  RunInstallation(again, interpreter);
  EXPECT_EQ(h.terminal.Pending(), 0u);
  for (const std::string& name : PackageFiles()) ExpectInstalled('C', "KOLM-DAT", name);
  const std::string screen = TextScreen();
  EXPECT_EQ(screen.find("existiert bereits"), std::string::npos) << "cleared before the summary";
  EXPECT_NE(screen.find("erfolgreich abgeschlossen"), std::string::npos) << screen;
  EXPECT_NE(screen.find("[SPEKTRUM]"), std::string::npos) << screen;
}

}  // namespace
}  // namespace kolm

namespace kolm {
namespace {

// Runs an installation that must end in a fatal stop; returns its number,
// or 0 when the installation ended otherwise.
int FatalStopOf(test::Harness& h) {
  TextScreenConsole console(h.ui);
  CommandInterpreter interpreter(h.dos, console);
  try {
    RunInstallation(h.ctx, interpreter);
  } catch (const FatalStop& stop) {
    return stop.number();
  } catch (const Failure& failure) {
    ADD_FAILURE() << "failure " << failure.number() << " escaped the trap";
  }
  return 0;
}

// A failure that nothing turns into a result stops the program while the
// trap is off, as in the welcome (here: the form's design is missing).
TEST(FatalStopTest, AFailureWithTheTrapOffStopsTheInstallation) {
  test::Harness h;
  test::FillInstallerManifest(h);
  const int number = FatalStopOf(h);
  EXPECT_EQ(number, 424);
  EXPECT_EQ(FailureText(number), "Objekt erforderlich");
}

// The start directory is read with the trap off: a start drive that does not
// exist stops the program with the failure's text before the welcome.
TEST(FatalStopTest, AStartDriveThatDoesNotExistStopsBeforeTheWelcome) {
  test::HarnessOptions options;
  options.startDrive = 'B';  // listed in no drive table
  test::Harness h(options);
  test::FillInstallerManifest(h);
  RegisterForms(h.ctx);
  const int number = FatalStopOf(h);
  EXPECT_EQ(number, 68);
  EXPECT_EQ(FailureText(number), "Gerät nicht verfügbar"_cp);
  EXPECT_FALSE(h.terminal.FullScreen()) << "no dialog was shown";
}

}  // namespace
}  // namespace kolm
