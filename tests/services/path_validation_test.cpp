// Validation of a typed directory path on temporary drives: A: and C:
// exist, D: is listed but its folder is missing (not ready), every other
// letter does not exist.
#include "services/path_validation.h"

#include <gtest/gtest.h>

#include <string>

#include "fixtures/drives_fixture.h"
#include "support/harness.h"
#include "toolkit/toolkit.h"

namespace kolm::test {
namespace {

using ui::InputEvent;
using ui::Key;

struct PathCase {
  const char* name;
  const char* path;  // UTF-8
  const char* drive;
  int16_t result;
  const char* left;  // the path argument afterwards
};

class IsValidPathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(IsValidPathTest, ResultAndPathAsLeft) {
  const PathCase& c = GetParam();
  Harness h(StandardDrives());
  h.MakeDir('C', "KOLM");
  Text path = Cp437(c.path);
  EXPECT_EQ(IsValidPath(h.ctx, path, Cp437(c.drive)), c.result);
  EXPECT_EQ(Utf8Of(path), c.left);
  // No message: every refusal here is silent.
  EXPECT_TRUE(h.ui.ZOrder().empty());
  EXPECT_EQ(h.terminal.Waits(), 0);
  EXPECT_EQ(h.ctx.trap.mode(), TrapMode::Skip);
}

// 13 names of 8 characters below C: make 119 characters.
const std::string kDeep = [] {
  std::string p = "C:";
  for (int i = 0; i < 13; ++i) p += "\\ABCDEFGH";
  return p;
}();
const std::string kPath129 = kDeep + "\\ABCDEFG.X";
const std::string kPath129Closed = kPath129 + "\\";
const std::string kPath130 = kDeep + "\\ABCDEFGH.X";

INSTANTIATE_TEST_SUITE_P(
    Cases, IsValidPathTest,
    ::testing::Values(
        // Trimmed (blanks only), case kept, closed with a backslash.
        PathCase{"TrimmedLowerCase", "  c:\\kolm-dat  ", "C:", kTrue, "c:\\kolm-dat\\"},
        PathCase{"TabIsNoBlank", "\tC:\\KOLM", "C:", kFalse, "\tC:\\KOLM"},
        // Drive roots.
        PathCase{"DriveAlone", "C:", "C:", kTrue, "C:\\"},
        PathCase{"DriveRoot", "C:\\", "C:", kTrue, "C:\\"},
        // A drive-relative path is taken from the root.
        PathCase{"DriveRelative", "C:KOLM", "C:", kTrue, "C:\\KOLM\\"},
        PathCase{"DriveRelativeLower", "c:kolm", "A:", kTrue, "c:\\kolm\\"},
        // The default drive completes a leading backslash.
        PathCase{"DefaultDrive", "\\KOLM", "A:", kTrue, "A:\\KOLM\\"},
        PathCase{"DefaultDriveNotReady", "\\KOLM", "D:", kFalse, "D:\\KOLM"},
        // No drive named.
        PathCase{"NameWithoutDrive", "KOLM", "C:", kFalse, "KOLM"},
        PathCase{"SingleCharacter", "K", "C:", kFalse, "K"},
        PathCase{"Empty", "", "C:", kFalse, ""}, PathCase{"OnlyBlanks", "   ", "C:", kFalse, ""},
        // Blanks, wildcards, doubled backslashes.
        PathCase{"BlankInside", "C:\\MY DIR", "C:", kFalse, "C:\\MY DIR"},
        PathCase{"Star", "C:\\KOLM*", "C:", kFalse, "C:\\KOLM*"},
        PathCase{"QuestionMark", "C:\\KO?M", "C:", kFalse, "C:\\KO?M"},
        PathCase{"StarDriveRelative", "C:*", "C:", kFalse, "C:*"},
        PathCase{"DoubleBackslash", "C:\\A\\\\B", "C:", kFalse, "C:\\A\\\\B\\"},
        // Name lengths.
        PathCase{"EightCharacters", "C:\\ABCDEFGH", "C:", kTrue, "C:\\ABCDEFGH\\"},
        PathCase{"NineCharacters", "C:\\ABCDEFGHI", "C:", kFalse, "C:\\ABCDEFGHI\\"},
        PathCase{"EightDotThree", "C:\\ABCDEFGH.TXT", "C:", kTrue, "C:\\ABCDEFGH.TXT\\"},
        PathCase{"FourAfterTheStop", "C:\\ABC.TEXT", "C:", kFalse, "C:\\ABC.TEXT\\"},
        PathCase{"DeeperNames", "C:\\KOLM\\SUB.1\\X", "C:", kTrue, "C:\\KOLM\\SUB.1\\X\\"},
        PathCase{"LastNameTooLong", "C:\\KOLM\\ABCDEFGHI", "C:", kFalse, "C:\\KOLM\\ABCDEFGHI\\"},
        // What the listing probe refuses stays as typed.
        PathCase{"NineBeforeTheStop", "C:\\ABCDEFGHI.TX", "C:", kFalse, "C:\\ABCDEFGHI.TX"},
        PathCase{"TwoStops", "C:\\A.B.C", "C:", kFalse, "C:\\A.B.C"},
        PathCase{"AboveTheRoot", "C:\\..", "C:", kFalse, "C:\\.."},
        PathCase{"LeadingStop", "C:\\.EXT", "C:", kFalse, "C:\\.EXT"},
        PathCase{"Plus", "C:\\A+B", "C:", kFalse, "C:\\A+B"},
        PathCase{"Comma", "C:\\A,B", "C:", kFalse, "C:\\A,B"},
        PathCase{"Path130", kPath130.c_str(), "C:", kFalse, kPath130.c_str()},
        // Passes the probe, refused by the name walk.
        PathCase{"DotDotBelowAName", "C:\\KOLM\\..", "C:", kFalse, "C:\\KOLM\\..\\"},
        PathCase{"Slash", "C:\\A/B", "C:", kFalse, "C:\\A/B\\"},
        PathCase{"Path129", kPath129.c_str(), "C:", kTrue, kPath129Closed.c_str()},
        // The name "." passes.
        PathCase{"Dot", "C:\\.", "C:", kTrue, "C:\\.\\"},
        // Every allowed mark.
        PathCase{"AllowedMarks", "C:\\!#$%&'()\\-@^_`{}~", "C:", kTrue, "C:\\!#$%&'()\\-@^_`{}~\\"},
        // Umlauts, in either case, are not allowed.
        PathCase{"UpperUmlaut", "C:\\MÜLL", "C:", kFalse, "C:\\MÜLL\\"},
        PathCase{"LowerUmlaut", "C:\\müll", "C:", kFalse, "C:\\müll\\"},
        PathCase{"Sharp", "C:\\STRAßE", "C:", kFalse, "C:\\STRAßE\\"},
        // Missing and not-ready drives, and a drive that is no letter.
        PathCase{"MissingDrive", "B:\\KOLM", "C:", kFalse, "B:\\KOLM"},
        PathCase{"MissingDriveRoot", "Q:", "C:", kFalse, "Q:"},
        PathCase{"NotReadyDrive", "D:\\KOLM", "C:", kFalse, "D:\\KOLM"},
        PathCase{"NotALetter", "1:\\KOLM", "C:", kFalse, "1:\\KOLM"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IsValidPathEffectsTest, AcceptedDriveBecomesCurrentAndTheTrapStaysAtSkip) {
  Harness h(StandardDrives());
  ASSERT_EQ(h.dos.CurrentDriveIndex(), 0);
  Text path = "C:\\KOLM"_cp;
  EXPECT_EQ(IsValidPath(h.ctx, path, "A:"_cp), kTrue);
  EXPECT_EQ(h.dos.CurrentDriveIndex(), 2);
  EXPECT_EQ(h.ctx.trap.mode(), TrapMode::Skip);
  EXPECT_EQ(h.ctx.trap.LastFailure(), 0);
  // A refused probe is no fatal stop, also with the mode off before.
  h.ctx.trap.SetMode(TrapMode::Off);
  path = "B:\\"_cp;
  EXPECT_EQ(IsValidPath(h.ctx, path, "A:"_cp), kFalse);
  EXPECT_EQ(h.dos.CurrentDriveIndex(), 2);
}

TEST(IsValidPathEffectsTest, ADriveWhoseFolderWentAwayIsNotReady) {
  Harness h(StandardDrives());
  Text path = "A:\\"_cp;
  EXPECT_EQ(IsValidPath(h.ctx, path, "A:"_cp), kTrue);
  h.RemoveDriveFolder('A');
  path = "A:\\"_cp;
  EXPECT_EQ(IsValidPath(h.ctx, path, "A:"_cp), kFalse);
  EXPECT_EQ(path, "A:\\");
}

class MalformedDefaultDriveTest : public ::testing::TestWithParam<const char*> {};

TEST_P(MalformedDefaultDriveTest, ShowsTheParameterMessageAndRefuses) {
  Harness h(StandardDrives());
  h.ctx.manifest.DialogCaption = "Titel der Installation"_cp;
  const Text drive = Cp437(GetParam());
  h.terminal.Expect([&](const ui::Snapshot&) {
    ui::Form& box = *h.ui.ZOrder().back();
    EXPECT_EQ(box.Caption(), h.ctx.manifest.DialogCaption);
    EXPECT_EQ(box.Control(ui::message_box::kLblText).Caption(),
              "Der in der IsValidPath-Funktion angegebene Parameter für Vorgabelaufwerk ist "
              "ungültig.  Es wurde , \""_cp +
                  drive +
                  "\" übergeben.  Diese Angabe muß ein Buchstabe gefolgt von \":\" sein "
                  "(z.B. \"C:\")."_cp);
    EXPECT_EQ(box.Control(ui::message_box::kCmdOk).Caption(), "OK");
    EXPECT_FALSE(box.Controls().size() > 2);  // the single button "OK"
    return InputEvent::Press(Key::Enter);
  });
  Text path = "  C:\\KOLM  "_cp;
  EXPECT_EQ(IsValidPath(h.ctx, path, drive), kFalse);
  EXPECT_EQ(path, "C:\\KOLM");  // trimmed, nothing else
  // The check ended before it switched the trap mode.
  EXPECT_EQ(h.ctx.trap.mode(), TrapMode::Off);
  EXPECT_EQ(h.dos.CurrentDriveIndex(), 0);
  EXPECT_EQ(h.terminal.Pending(), 0u);
  EXPECT_TRUE(h.ui.ZOrder().empty());
}

INSTANTIATE_TEST_SUITE_P(Drives, MalformedDefaultDriveTest,
                         ::testing::Values("C", "C:\\", "", ":", "CC", "C:: "),
                         [](const auto& info) {
                           const int i = static_cast<int>(info.index);
                           return "Case" + std::to_string(i);
                         });

}  // namespace
}  // namespace kolm::test
