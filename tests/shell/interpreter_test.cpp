/*
 * Feeds command lines to the interpreter and compares the exact text it shows, the state of the
 * DOS drives and the host files left behind. The first tests check the parser and its table of
 * commands alone. The later ones run commands, batch files, host programs and self-extracting
 * archives on temporary folders that serve as drives A: and C:. Within one test the drives, the
 * current directories and the ECHO state carry over from line to line, so the order of the Run
 * calls matters. Expected text is written in UTF-8, while lines go in and files are stored in code
 * page 437 where umlauts are involved.
 */
#include "shell/interpreter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cctype>
#include <random>
#include <span>

#include "fixtures/archive_fixtures.h"
#include "fixtures/fake_helper.h"
#include "fixtures/interpreter_fixture.h"
#include "shell/interpreter_commands.h"
#include "shell/interpreter_context.h"
#include "shell/interpreter_host.h"
#include "shell/interpreter_parse.h"
#include "tools/sample_distribution.h"

namespace kolm::testing {
namespace {

using sample::Member;
using sample::ZipOffsets;

// The listing tests expect this moment as 14.05.96 12:00, and the archive test expects it back as
// the modification time of an unpacked file.
const time_t kStamp = sample::SampleTime();

// Sets the access and the modification time alike, to whole seconds. Stamp a folder after its
// entries are made: creating an entry in it moves its modification time again.
void Stamp(const fs::path& p, time_t t = kStamp) {
  const struct timespec times[2] = {{t, 0}, {t, 0}};
  ::utimensat(AT_FDCWD, p.c_str(), times, 0);
}

// --- Parsing ---

struct ParseCase {
  std::string line;
  CommandKind kind;
  std::string word;
  // The rest of the line with the separator that ended the word, so "ECHO." leaves "." and "MD
  // ERGEBNIS" leaves " ERGEBNIS". ECHO depends on this to tell "ECHO." from "ECHO".
  std::string tail;
  std::vector<std::string> arguments;
  std::vector<std::string> switches;
  // The default lets the rows without a leading @ leave this field out.
  bool silent = false;
};

TEST(ParseCommandLine, SplitsTheLineAsDosDoes) {
  using K = CommandKind;
  // A builtin's name also ends at a backslash, a dot or a slash, so "MD\X" is MD with the argument
  // "\X", but "CDX" and "ECHOhallo" stay whole as program names. A program word keeps its
  // backslashes and dots and ends at the slash: "..\PROG/X" gives "..\PROG" and the switch X.
  // Comma, semicolon and equals sign separate as blanks do: ",C:\X;/W" becomes the argument "C:\X"
  // and the switch W. COPY stands here as a program because the table has no such command.
  const std::vector<ParseCase> cases = {
      {"MD ERGEBNIS", K::Builtin, "MD", " ERGEBNIS", {"ERGEBNIS"}, {}},
      {"mkdir ERGEBNIS", K::Builtin, "mkdir", " ERGEBNIS", {"ERGEBNIS"}, {}},
      {"RMDIR\\X", K::Builtin, "RMDIR", "\\X", {"\\X"}, {}},
      {"chdir..", K::Builtin, "chdir", "..", {".."}, {}},
      {"CD..", K::Builtin, "CD", "..", {".."}, {}},
      {"CD\\", K::Builtin, "CD", "\\", {"\\"}, {}},
      {"cd\\kolm-dat", K::Builtin, "cd", "\\kolm-dat", {"\\kolm-dat"}, {}},
      {"MD\\X", K::Builtin, "MD", "\\X", {"\\X"}, {}},
      {"DIR/W", K::Builtin, "DIR", "/W", {}, {"W"}},
      {"dir /w/p", K::Builtin, "dir", " /w/p", {}, {"w", "p"}},
      {"DIR,C:\\X;/W", K::Builtin, "DIR", ",C:\\X;/W", {"C:\\X"}, {"W"}},
      {"ECHO.", K::Builtin, "ECHO", ".", {"."}, {}},
      {"@ECHO OFF", K::Builtin, "ECHO", " OFF", {"OFF"}, {}, true},
      {"  @  CLS  ", K::Builtin, "CLS", "  ", {}, {}, true},
      {"TYPE=X.TXT", K::Builtin, "TYPE", "=X.TXT", {"X.TXT"}, {}},
      {"DEL INST-SPR.BAT\r\n", K::Builtin, "DEL", " INST-SPR.BAT", {"INST-SPR.BAT"}, {}},
      {"ERASE A.TXT B.TXT", K::Builtin, "ERASE", " A.TXT B.TXT", {"A.TXT", "B.TXT"}, {}},
      {"REM a > b | c", K::Builtin, "REM", " a > b | c", {"a", ">", "b", "|", "c"}, {}},
      {"C:", K::DriveChange, "C:", "", {}, {}},
      {" a:  ", K::DriveChange, "a:", "", {}, {}},
      {"A:\\KOLM-SPR", K::Program, "A:\\KOLM-SPR", "", {}, {}},
      {"INST-SPR", K::Program, "INST-SPR", "", {}, {}},
      {"KOLM-SPR.EXE -o /d", K::Program, "KOLM-SPR.EXE", " -o /d", {"-o"}, {"d"}},
      {"..\\PROG/X", K::Program, "..\\PROG", "/X", {}, {"X"}},
      {"CDX", K::Program, "CDX", "", {}, {}},
      {"ECHOhallo", K::Program, "ECHOhallo", "", {}, {}},
      {"COPY A+B C", K::Program, "COPY", " A+B C", {"A+B", "C"}, {}},
      {":ENDE", K::Label, "ENDE", "", {}, {}},
      {"", K::Empty, "", "", {}, {}},
      {"   \t ", K::Empty, "", "", {}, {}},
      {"@", K::Empty, "", "", {}, {}, true},
  };
  for (const ParseCase& c : cases) {
    const ParsedCommand p = ParseCommandLine(c.line);
    EXPECT_EQ(p.kind, c.kind) << c.line;
    EXPECT_EQ(p.word, c.word) << c.line;
    EXPECT_EQ(p.tail, c.tail) << c.line;
    EXPECT_EQ(p.arguments, c.arguments) << c.line;
    EXPECT_EQ(p.switches, c.switches) << c.line;
    EXPECT_EQ(p.silent, c.silent) << c.line;
  }
}

TEST(ParseCommandLine, ProgramWordsAndBatchParameters) {
  // The same tail is split in two ways. The words keep a quoted text together and drop its quotes,
  // and "/x,vier" stays one word, which makes three. The parameters know no quoting: they split at
  // the blank inside the quotes, keep the quote signs, and split at the comma, which makes five.
  const ParsedCommand p = ParseCommandLine("PROG eins \"zwei drei\"  /x,vier");
  EXPECT_EQ(p.words, (std::vector<std::string>{"eins", "zwei drei", "/x,vier"}));
  EXPECT_EQ(p.parameters, (std::vector<std::string>{"eins", "\"zwei", "drei\"", "/x", "vier"}));
  // A pair of quotes with nothing between them is still a word, so a program given an empty
  // argument gets it in its place.
  EXPECT_EQ(ParseCommandLine("P \"\"").words, std::vector<std::string>{""});
}

TEST(ParseCommandLine, AnyLineParsesAndKeepsItsText) {
  // The seed is fixed and the generator's sequence is set by the C++ standard, so the same 5000
  // lines come up in each run and a failing one can be found again. A standard distribution would
  // not give that across libraries, hence the plain remainder.
  std::mt19937 random(4711);
  // Few letters and many separators, so that short lines often hold the difficult cases: doubled
  // separators, stray quotes, an @ or a line end in the middle. The two bytes above 127 are the
  // small and the capital Ä of code page 437, which test the upper-casing and the handling of
  // signed characters.
  const std::string alphabet = "AbcD:\\/.+=;,\"<>|[]@ \t%*?\x84\x8E\r\n";
  for (int i = 0; i < 5000; ++i) {
    std::string line;
    const int length = static_cast<int>(random() % 24);
    for (int k = 0; k < length; ++k) line += alphabet[random() % alphabet.size()];
    const ParsedCommand p = ParseCommandLine(line);
    // The checks below are about a command word and the tail behind it, so labels, drive changes
    // and empty lines are done once they have parsed.
    if (p.kind != CommandKind::Builtin && p.kind != CommandKind::Program) continue;
    // The word and the tail are the line's text after the blanks and the @.
    const std::string rest = p.word + p.tail;
    // The comparison stops at the first line end. For "  @CD\X" the word "CD" and the tail "\X"
    // join to "CD\X", which is found at position 3. A parser that dropped or reordered a character
    // between word and tail would fail here.
    EXPECT_NE(line.find(rest.substr(0, rest.find_first_of("\r\n"))), std::string::npos) << line;
    EXPECT_EQ(p.upperWord, DosUpper(p.word));
    if (p.kind == CommandKind::Builtin) {
      EXPECT_TRUE(IsBuiltinCommand(p.upperWord));
    }
    for (const auto& a : p.arguments) EXPECT_FALSE(a.empty()) << line;
  }
}

// --- The table of commands ---

// Stands in for a command's function: shows the word it was started by,
// its arguments and its switches.
void ShowCall(CommandContext& context, const ParsedCommand& cmd) {
  // Uses the upper-case word, so a name typed in small letters gives the same text as the one in
  // the table. For "md X" it shows "<MD X>", with a blank before each argument and a blank and a
  // slash before each switch.
  Text shown = "<" + cmd.upperWord;
  for (const Text& a : cmd.arguments) shown += " " + a;
  for (const Text& s : cmd.switches) shown += " /" + s;
  context.Line(shown + ">");
}

// A copy with rows in the same order, so that a test can change or add rows without touching the
// real table, and row i of both tables is the same command.
std::vector<BuiltinCommand> CopyOfTheTable() {
  return {BuiltinCommands().begin(), BuiltinCommands().end()};
}

// Gives tests an interpreter with a table of their own beside the fixture's interpreter, which
// keeps the real one. The table is passed as a span, so it has to outlive the call and must not
// grow during it.
class CommandTableTest : public InterpreterTest {
 protected:
  // Runs one line in an interpreter that knows the commands of `table`.
  std::string RunWith(std::span<const BuiltinCommand> table, std::string_view line) {
    // A new interpreter for each line, on the drives and the console of the fixture. Files and
    // current directories therefore last from one RunWith to the next and are seen by Run as well.
    CommandInterpreter interpreter(dos_, console_, table);
    console_.Reset();
    interpreter.Run(Cp437(line));
    return console_.Utf8();
  }
};

TEST_F(CommandTableTest, EveryRowIsParsedAndRunByEachOfItsNames) {
  // The table's rows with a function that shows what reached it.
  std::vector<BuiltinCommand> table = CopyOfTheTable();
  // Replaces the real functions, so that going through the table deletes nothing and makes no
  // directories. The loop variable has to be a reference, or the change would be lost with the
  // copy.
  for (BuiltinCommand& row : table) row.run = ShowCall;
  for (std::size_t i = 0; i < table.size(); ++i) {
    const BuiltinCommand& row = table[i];
    // Both names of a row are tried, and each in capitals and small letters. An empty alias means
    // that the row has one name.
    for (const std::string_view name : {row.name, row.alias}) {
      if (name.empty()) continue;
      std::string lower(name);
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      for (const std::string& word : {std::string(name), lower}) {
        // Without a table argument the parser looks in the real table, with one it looks in that
        // table. The pointers are compared, not the contents, so the parser must return the row
        // itself and not a copy.
        EXPECT_EQ(ParseCommandLine(word + " X/Q").builtin, &BuiltinCommands()[i]) << word;
        const ParsedCommand parsed = ParseCommandLine(word + " X/Q", table);
        EXPECT_EQ(parsed.kind, CommandKind::Builtin) << word;
        EXPECT_EQ(parsed.builtin, &row) << word;

        // A row that refuses switches is stopped by the runner before its function is called: "MD
        // X/Q" gives the message about /Q and no "<MD ...>". A row that takes them gets Q handed
        // over and has to judge it itself. Without the switch both kinds reach the function.
        const std::string expected = row.switches == Switches::Taken
                                         ? "<" + std::string(name) + " X /Q>\r\n"
                                         : "Ungültiger Schalter - /Q\r\n";
        EXPECT_EQ(RunWith(table, word + " X/Q"), expected) << word;
        EXPECT_EQ(RunWith(table, word + " X"), "<" + std::string(name) + " X>\r\n") << word;
      }
    }
  }
}

TEST_F(CommandTableTest, ACommandAddedToTheTableIsKnownToTheParserAndTheRunner) {
  // One more row, and nothing else; a name no DOS has, so that the real
  // table can grow without touching this test.
  std::vector<BuiltinCommand> table = CopyOfTheTable();
  // Adding a row may move the vector's storage, so pointers and spans into the table are taken
  // after this line.
  table.push_back(
      {"GRUSS", "HALLO", Switches::Refused, [](CommandContext& context, const ParsedCommand& cmd) {
         context.Say("Grüß Gott" + (cmd.arguments.empty() ? "" : ", " + cmd.arguments[0]));
       }});
  // Parsed with the real table, the new name is an ordinary program name, and the run below finds
  // no file for it. This shows that the added row alone makes the difference in the checks that
  // follow.
  EXPECT_EQ(ParseCommandLine("GRUSS").kind, CommandKind::Program);
  EXPECT_EQ(ParseCommandLine("gruss.", table).builtin, &table.back());
  EXPECT_EQ(Run("GRUSS"), "Befehl oder Dateiname nicht gefunden\r\n");

  EXPECT_EQ(RunWith(table, "gruss"), "Grüß Gott\r\n");
  EXPECT_EQ(RunWith(table, "Hallo Welt"), "Grüß Gott, Welt\r\n");
  EXPECT_EQ(RunWith(table, "GRUSS/X"), "Ungültiger Schalter - /X\r\n");
  // The runner has to pass its table on: the line behind CALL and the lines of a batch file are
  // parsed anew and must know the added command too.
  EXPECT_EQ(RunWith(table, "CALL GRUSS"), "Grüß Gott\r\n");
  MakeHostFile("c/G.BAT", "@ECHO OFF\r\nGRUSS %1\r\n");
  EXPECT_EQ(RunWith(table, "G Welt"), "Grüß Gott, Welt\r\n");
  // The table decides over a file of the same name.
  MakeHostFile("c/GRUSS.BAT", "@ECHO Datei\r\n");
  EXPECT_EQ(RunWith(table, "GRUSS"), "Grüß Gott\r\n");
  // Here the fixture's interpreter runs the same line with the real table, where GRUSS is no
  // command, and so it finds the batch file.
  EXPECT_EQ(Run("GRUSS"), "Datei\r\n");
}

// --- Commands on temporary drives ---

struct CommandCase {
  std::string setup;  // lines run first
  std::string line;
  std::string output;
};

TEST_F(InterpreterTest, CommandsAndTheirMessages) {
  // The two files serve single rows below: KOLM-DAT.EXE is a DOS program without an archive, which
  // is found but cannot be run, and NOTIZ.TXT exists but is no program, so that typing its name
  // counts as an unknown command.
  MakeHostFile("c/KOLM-DAT.EXE", sample::FillerProgram(4000, 1, "x", {}));
  MakeHostFile("c/NOTIZ.TXT", "x");
  // The rows share one interpreter and one pair of drives, so their order counts. ECHO must report
  // that it is switched on before a row switches it off, and "echo on" restores it for the rows
  // after it. The rows with CD at the end expect both drives still at their roots.
  const std::vector<CommandCase> cases = {
      {"", "MD", "Erforderlicher Parameter fehlt\r\n"},
      {"", "MKDIR", "Erforderlicher Parameter fehlt\r\n"},
      {"", "RMDIR", "Erforderlicher Parameter fehlt\r\n"},
      {"", "ERASE", "Erforderlicher Parameter fehlt\r\n"},
      {"", "CHDIR A B", "Zu viele Parameter - B\r\n"},
      {"MD ERGEBNIS", "MD ERGEBNIS", "Verzeichnis existiert bereits\r\n"},
      {"", "md nicht\\da", "Verzeichnis kann nicht erstellt werden\r\n"},
      {"", "MD/X A", "Ungültiger Schalter - /X\r\n"},
      {"", "CD NICHTDA", "Ungültiges Verzeichnis\r\n"},
      {"", "CD A B", "Zu viele Parameter - B\r\n"},
      {"", "CD B:", "Ungültige Laufwerksangabe\r\n"},
      {"", "B:", "Ungültige Laufwerksangabe\r\n"},
      {"", "RD NICHTDA", "Ungültiger Pfad, kein Verzeichnis oder Verzeichnis nicht leer\r\n"},
      {"", "DEL", "Erforderlicher Parameter fehlt\r\n"},
      {"", "DEL NICHT.DA", "Datei nicht gefunden\r\n"},
      {"", "DEL *.*",
       "Alle Dateien des Verzeichnisses würden gelöscht - ohne Rückfrage nicht ausgeführt\r\n"},
      {"", "DIR/X", "Ungültiger Schalter - /X\r\n"},
      {"", "DIR *.XYZ",
       " Datenträger in Laufwerk C: hat keine Bezeichnung\r\n Verzeichnis von C:\\\r\n\r\n"
       "Datei nicht gefunden\r\n"},
      {"", "TYPE NICHT.DA", "Datei nicht gefunden\r\n"},
      {"", "FORMAT C:", "Befehl oder Dateiname nicht gefunden\r\n"},
      {"", "NOTIZ.TXT", "Befehl oder Dateiname nicht gefunden\r\n"},
      {"", "Q:\\PROG", "Ungültige Laufwerksangabe\r\n"},
      {"", "KOLM-DAT",
       "Dieses Programm kann auf diesem System nicht ausgeführt werden: KOLM-DAT.EXE\r\n"},
      {"", "ECHO hallo welt", "hallo welt\r\n"},
      {"", "ECHO  zwei", " zwei\r\n"},
      {"", "ECHO.", "\r\n"},
      {"", "ECHO.Punkt", "Punkt\r\n"},
      {"", "ECHO", "ECHO ist eingeschaltet\r\n"},
      {"ECHO OFF", "ECHO", "ECHO ist ausgeschaltet\r\n"},
      {"ECHO OFF", "echo on", ""},
      {"", "@ECHO still", "still\r\n"},
      {"", "REM nichts > da", ""},
      {"", "CLS", "<CLS>"},
      {"", "CD", "C:\\\r\n"},
      {"", "CD A:", "A:\\\r\n"},
  };
  for (const CommandCase& c : cases) {
    if (!c.setup.empty()) Run(c.setup);
    EXPECT_EQ(Run(c.line), c.output) << c.line;
  }
}

TEST_F(InterpreterTest, DirectoriesAndDrivesAreTheInstallersOwn) {
  // Names typed in small letters are made in capitals on the host.
  Run("md kolm-dat");
  EXPECT_TRUE(fs::is_directory(Host("c/KOLM-DAT")));
  Run("CD KOLM-DAT");
  EXPECT_EQ(dos_.CurrentDirectory(), "C:\\KOLM-DAT");
  Run("MD SPEKTRUM");
  Run("CD SPEKTRUM");
  EXPECT_EQ(Run("CD"), "C:\\KOLM-DAT\\SPEKTRUM\r\n");
  Run("CD..");
  EXPECT_EQ(dos_.CurrentDirectory(), "C:\\KOLM-DAT");
  Run("MD\\X");
  EXPECT_TRUE(fs::is_directory(Host("c/X")));
  Run("CD\\X");
  EXPECT_EQ(dos_.CurrentDirectory(), "C:\\X");
  Run("CD\\");
  EXPECT_EQ(dos_.CurrentDirectory(), "C:\\");
  Run("CD..");  // stays at the root
  EXPECT_EQ(dos_.CurrentDirectory(), "C:\\");

  Run("MD A:\\DISK");
  Run("CD A:\\DISK");  // the current directory of A:, the drive stays
  EXPECT_EQ(dos_.CurrentDriveIndex(), 2);
  Run("A:");
  EXPECT_EQ(dos_.CurrentDriveIndex(), 0);
  EXPECT_EQ(Run("CD"), "A:\\DISK\r\n");
  EXPECT_EQ(Run("CD C:"), "C:\\\r\n");
  Run("c:");
  EXPECT_EQ(dos_.CurrentDriveIndex(), 2);

  Run("RD\\X");
  EXPECT_FALSE(fs::exists(Host("c/X")));
  Run("CD KOLM-DAT");
  EXPECT_EQ(Run("RD \\KOLM-DAT"), "Das aktuelle Verzeichnis kann nicht entfernt werden\r\n");
  // The refusal must rest on the directory the path leads to, not on its spelling: this path goes
  // up and down again and ends at the current directory.
  EXPECT_EQ(Run("RD \\KOLM-DAT\\..\\KOLM-DAT"),
            "Das aktuelle Verzeichnis kann nicht entfernt werden\r\n");
  EXPECT_TRUE(fs::exists(Host("c/KOLM-DAT")));
}

TEST_F(InterpreterTest, DeleteTakesWildcardsButNeverAWholeDirectory) {
  for (const char* f : {"c/X.BAK", "c/Y.BAK", "c/Z.TXT", "c/SUB/Q.BAK", "c/SUB/R.TXT"}) {
    MakeHostFile(f, "x");
  }
  // The pattern applies to the current directory alone, so SUB\Q.BAK stays until it is named with
  // its path below.
  EXPECT_EQ(Run("DEL *.BAK"), "");
  EXPECT_FALSE(fs::exists(Host("c/X.BAK")));
  EXPECT_FALSE(fs::exists(Host("c/Y.BAK")));
  EXPECT_TRUE(fs::exists(Host("c/Z.TXT")));
  EXPECT_TRUE(fs::exists(Host("c/SUB/Q.BAK")));

  EXPECT_EQ(Run("erase sub\\q.bak"), "");
  EXPECT_FALSE(fs::exists(Host("c/SUB/Q.BAK")));

  // Five ways to name everything in a directory: the pattern *.*, a directory's name with and
  // without a backslash, the dot, and question marks that fill all eight and three places. DOS
  // would ask first; here the command is refused and the files stay.
  for (const char* line : {"DEL *.*", "DEL SUB", "DEL SUB\\", "DEL .", "DEL ????????.???"}) {
    EXPECT_NE(Run(line).find("ohne Rückfrage nicht ausgeführt"), std::string::npos) << line;
  }
  EXPECT_TRUE(fs::exists(Host("c/Z.TXT")));
  EXPECT_TRUE(fs::exists(Host("c/SUB/R.TXT")));
}

TEST_F(InterpreterTest, WideListingInTheDosLayout) {
  MakeHostDir("c/KOLM-DAT/ERGEBNIS");
  MakeHostDir("c/KOLM-DAT/SPEKTRUM");
  // The five sizes add up to the 487.086 bytes of the summary line. The directories and the host
  // file that begins with a dot are not counted, and the latter is not listed either.
  MakeHostFile("c/KOLM-DAT/KOLM-DAT.EXE", std::string(283648, 'x'));
  MakeHostFile("c/KOLM-DAT/KOLM-HLP.EXE", std::string(121856, 'x'));
  MakeHostFile("c/KOLM-DAT/KOLM-HLP.TXT", std::string(60546, 'x'));
  MakeHostFile("c/KOLM-DAT/KOLM-DAT.PIF", std::string(545, 'x'));
  MakeHostFile("c/KOLM-DAT/kolm-sbc.asc", std::string(20491, 'x'));  // shown as DOS names
  MakeHostFile("c/KOLM-DAT/.versteckt", "host only");
  Run("CD KOLM-DAT");

  const dos::FreeSpace space = dos_.GetFreeSpace(3);
  // The drive number counts from 1 here, so C: is 3, unlike the index used elsewhere. A unit is
  // taken as 64 sectors of 512 bytes, or 32768 bytes. The multiplication is done in 64 bits
  // because large drives exceed 32 bits.
  std::string free = std::to_string(int64_t{space.availableUnits} * 64 * 512);
  for (int i = static_cast<int>(free.size()) - 3; i > 0; i -= 3) free.insert(i, ".");

  // Entries stand five to a row in columns of 16 characters, and the last one in a row is not
  // padded. The byte total and the free space both end in column 31, hence the padding of 31 less
  // the length of the number.
  const std::string expected =
      " Datenträger in Laufwerk C: hat keine Bezeichnung\r\n"
      " Verzeichnis von C:\\KOLM-DAT\r\n"
      "\r\n"
      "[.]             [..]            [ERGEBNIS]      KOLM-DAT.EXE    KOLM-DAT.PIF\r\n"
      "KOLM-HLP.EXE    KOLM-HLP.TXT    KOLM-SBC.ASC    [SPEKTRUM]\r\n"
      "       5 Datei(en)      487.086 Bytes\r\n" +
      std::string(31 - free.size(), ' ') + free + " Bytes frei\r\n";
  EXPECT_EQ(Run("DIR/W"), expected);
  EXPECT_EQ(Run("dir /w c:\\kolm-dat"), expected);
  EXPECT_EQ(Run("c:"), "");
  EXPECT_EQ(Run("dir/w \\kolm-dat"), expected);

  // The root has no . and .. entries.
  EXPECT_NE(Run("DIR \\ /W").find(" Verzeichnis von C:\\\r\n\r\n[KOLM-DAT]\r\n"),
            std::string::npos);
}

TEST_F(InterpreterTest, PlainListingOneEntryALine) {
  MakeHostDir("c/KOLM-DAT/ERGEBNIS");
  MakeHostFile("c/KOLM-DAT/KOLM-DAT.EXE", std::string(283648, 'x'));
  MakeHostFile("c/KOLM-DAT/LIESMICH", "abc");
  // The times are set once all entries exist, because making them would change the folders' times
  // again. The folder above is stamped too, since the ".." line shows its time.
  for (const char* p : {"c", "c/KOLM-DAT", "c/KOLM-DAT/ERGEBNIS", "c/KOLM-DAT/KOLM-DAT.EXE",
                        "c/KOLM-DAT/LIESMICH"}) {
    Stamp(Host(p));
  }
  const std::string out = Run("DIR KOLM-DAT");
  EXPECT_NE(out.find(" Verzeichnis von C:\\KOLM-DAT\r\n\r\n"
                     ".               <DIR>      14.05.96  12:00\r\n"
                     "..              <DIR>      14.05.96  12:00\r\n"
                     "ERGEBNIS        <DIR>      14.05.96  12:00\r\n"
                     "KOLM-DAT EXE       283.648 14.05.96  12:00\r\n"
                     "LIESMICH                 3 14.05.96  12:00\r\n"
                     "       2 Datei(en)      283.651 Bytes\r\n"),
            std::string::npos)
      << out;
  // A pattern, and a name without extension standing for all extensions.
  EXPECT_NE(Run("DIR KOLM-DAT\\*.EXE").find("1 Datei(en)      283.648 Bytes"), std::string::npos);
  // The first KOLM-DAT is the directory, the second a name without extension that finds
  // KOLM-DAT.EXE in it.
  EXPECT_NE(Run("DIR KOLM-DAT\\KOLM-DAT").find("1 Datei(en)      283.648 Bytes"),
            std::string::npos);
  EXPECT_EQ(Run("DIR/B KOLM-DAT"), "ERGEBNIS\r\nKOLM-DAT.EXE\r\nLIESMICH\r\n");
}

TEST_F(InterpreterTest, WildcardsMatchNameAndExtensionApart) {
  for (const char* f : {"c/W/LIESMICH", "c/W/KOLM-DAT.EXE", "c/W/KOLM-HLP.EXE", "c/W/KOLM-HLP.TXT",
                        "c/W/A.B", "c/W/\xC3\x84RGER.TXT"}) {
    MakeHostFile(f, "x");
  }
  MakeHostDir("c/W/ERGEBNIS");
  Run("CD W");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"*.EXE", "KOLM-DAT.EXE KOLM-HLP.EXE"},
      {"kolm-hlp.*", "KOLM-HLP.EXE KOLM-HLP.TXT"},
      {"KOLM-???.EXE", "KOLM-DAT.EXE KOLM-HLP.EXE"},
      {"KOLM*X.T*Y", "KOLM-HLP.TXT"},  // what follows a * in its part counts for nothing
      {"*.", "ERGEBNIS LIESMICH"},     // no extension
      {"?.B", "A.B"},                  // ? also matches the blank padding
      {"???.B??", "A.B"},
      {"LIESMICHXYZ", "LIESMICH"},               // cut to eight characters
      {"\xC3\xA4rger.txt", "\xC3\x84RGER.TXT"},  // upper-cased as DOS does
      {"*.*.*", "A.B ERGEBNIS KOLM-DAT.EXE KOLM-HLP.EXE KOLM-HLP.TXT LIESMICH \xC3\x84RGER.TXT"},
      {"KOLM.EXE", ""},
  };
  for (const auto& [pattern, names] : cases) {
    std::string listed = Run("DIR/B " + pattern);
    // The message for no match becomes an empty list, which is how the last row writes it.
    if (listed == "Datei nicht gefunden\r\n") listed.clear();
    // Turns the lines into one row of names: a line end becomes a blank, the one at the very end
    // nothing, so "A\r\nB\r\n" reads "A B".
    for (std::size_t at; (at = listed.find("\r\n")) != std::string::npos;) {
      listed.replace(at, 2, at + 2 == listed.size() ? "" : " ");
    }
    EXPECT_EQ(listed, names) << pattern;
  }
}

TEST_F(InterpreterTest, TypeShowsTheFileUpToItsEndMark) {
  // The byte 1A hex ends a DOS text, so what follows it is not shown. The literal is split behind
  // it because the letters d and a would otherwise be read as further hex digits. A bare line feed
  // is shown as a full line end, and the last line gets one although the file has none.
  MakeHostFile("c/T.TXT", Cp437("eins\nzwei\r\nGrüße\x1A"
                                "danach"));
  EXPECT_EQ(Run("TYPE T.TXT"), "eins\r\nzwei\r\nGrüße\r\n");
}

// --- Batch files ---

TEST_F(InterpreterTest, BatchWithEchoOffClearsAndRunsItsProgramLine) {
  // Puts the sample files on A:, among them the archive that the batch file starts.
  sample::WriteSample(Host("a"));
  MakeHostDir("c/KOLM-DAT/SPEKTRUM");
  Run("CD \\KOLM-DAT\\SPEKTRUM");
  // The archive is named by its path on A:, but it unpacks into the current directory, which is
  // SPEKTRUM on C:.
  MakeHostFile("c/KOLM-DAT/SPEKTRUM/INST-SPR.BAT", "@ECHO OFF\r\nCLS\r\nA:\\KOLM-SPR\r\n");

  std::string expected = "<CLS>";
  for (int n = 1; n <= 7; ++n) expected += "  Entpacke: SPEKTR0" + std::to_string(n) + ".SPC\r\n";
  EXPECT_EQ(Run("INST-SPR"), expected);
  for (const Member& m : sample::SpectraMembers()) {
    EXPECT_EQ(HostContent("c/KOLM-DAT/SPEKTRUM/" + m.name), m.data) << m.name;
  }
  EXPECT_TRUE(interpreter_.EchoOn());  // the batch's ECHO OFF ends with it

  EXPECT_EQ(Run("DEL INST-SPR.BAT"), "");
  EXPECT_FALSE(fs::exists(Host("c/KOLM-DAT/SPEKTRUM/INST-SPR.BAT")));
  EXPECT_EQ(Run("CD.."), "");
  EXPECT_EQ(dos_.CurrentDirectory(), "C:\\KOLM-DAT");
}

TEST_F(InterpreterTest, BatchWithEchoOnShowsEachLineBehindThePrompt) {
  MakeHostFile("c/KOLM/ZEIGE.BAT", "ECHO hallo\nMD X\n\n:MARKE\n@ECHO still\r\nCD..\r\n");
  Run("CD KOLM");
  // With ECHO on, a line is shown behind an empty line and the prompt, and then its output
  // follows. The line with @ shows its output alone, and the empty line and the label show
  // nothing. The prompt before "CD.." still names the old directory. The file mixes bare line
  // feeds with full line ends, and both end a line.
  EXPECT_EQ(Run("ZEIGE"),
            "\r\nC:\\KOLM>ECHO hallo\r\nhallo\r\n"
            "\r\nC:\\KOLM>MD X\r\n"
            "still\r\n"
            "\r\nC:\\KOLM>CD..\r\n");
  EXPECT_TRUE(fs::is_directory(Host("c/KOLM/X")));
  EXPECT_EQ(dos_.CurrentDirectory(), "C:\\");
}

TEST_F(InterpreterTest, BatchParametersCallAndHandOver) {
  MakeHostFile("c/A.BAT",
               Cp437("@ECHO OFF\r\nECHO eins %1 %2 100%%\r\nCALL B.BAT drei\r\nECHO zurück\r\n"
                     "C\r\nECHO nie\r\n"));
  MakeHostFile("c/B.BAT", Cp437("ECHO B %1 %0\r\nUNBEKANNT\r\nECHO weiter\r\n"));
  MakeHostFile("c/C.BAT", "ECHO C\r\n");
  // CALL comes back, so "zurück" follows B's lines; naming C without CALL hands over for good, so
  // "nie" is not reached. B has parameters of its own: %1 is "drei" and %0 its name as typed. It
  // also runs with the ECHO OFF of its caller, so its lines are not shown, and its unknown command
  // ends nothing. A doubled percent sign gives one.
  EXPECT_EQ(Run("A zwei vier"),
            "eins zwei vier 100%\r\nB drei B.BAT\r\nBefehl oder Dateiname nicht gefunden\r\n"
            "weiter\r\nzurück\r\nC\r\n");
}

TEST_F(InterpreterTest, EndlessBatchFilesAreStopped) {
  // Two limits are needed. A file that calls itself nests deeper each time, whereas one that hands
  // over to itself stays at the same depth and is stopped by the number of calls. Afterwards the
  // interpreter must still take commands.
  MakeHostFile("c/SELBST.BAT", "@CALL SELBST\r\n");
  EXPECT_EQ(Run("SELBST"), "Zu viele verschachtelte Stapelverarbeitungsdateien\r\n");
  MakeHostFile("c/IMMER.BAT", "@IMMER\r\n");
  EXPECT_EQ(Run("IMMER"), "Stapelverarbeitung abgebrochen: zu viele Aufrufe\r\n");
  EXPECT_EQ(Run("MD DANACH"), "");
  EXPECT_TRUE(fs::is_directory(Host("c/DANACH")));
}

TEST_F(InterpreterTest, ProgramsAreFoundAsComExeBatInThatOrder) {
  // The files are added in rising order of rank, so each new one takes over the bare name P from
  // the one before. With an extension given, just that file is meant, whatever its rank.
  MakeHostFile("c/P.BAT", "@ECHO bat\r\n");
  EXPECT_EQ(Run("P"), "bat\r\n");
  MakeHostFile("c/P.EXE", "#!/bin/sh\necho exe\n", 0755);
  EXPECT_EQ(Run("P"), "exe\r\n");
  MakeHostFile("c/P.COM", "#!/bin/sh\necho com\n", 0755);
  EXPECT_EQ(Run("P"), "com\r\n");
  EXPECT_EQ(Run("p.bat"), "bat\r\n");
  EXPECT_EQ(Run("C:\\P.EXE"), "exe\r\n");
  Run("MD SUB");
  Run("CD SUB");
  EXPECT_EQ(Run("P"), "Befehl oder Dateiname nicht gefunden\r\n");  // no search path
  EXPECT_EQ(Run("..\\P"), "com\r\n");
}

// --- Host programs ---

TEST_F(InterpreterTest, HostScriptRunsNativelyInTheCurrentDirectory) {
  MakeHostDir("c/KOLM");
  // Checks several things at once: the directory it runs in, that a quoted text arrives as one
  // argument (two in all), that standard output and standard error are both shown, that an
  // unfinished last line is ended, and that an exit code other than zero adds no message.
  const std::string script =
      "#!/bin/sh\n"
      "pwd > WO.TXT\n"
      "printf 'Grüße %s|%s|%s\\n' \"$1\" \"$2\" \"$#\"\n"
      "echo fehler >&2\n"
      "printf 'ohne Zeilenende'\n"
      "exit 3\n";
  // Three ways to find the script from C:\KOLM: a bare name without extension in the current
  // directory, a name with its own extension at the root, and a full path whose EXE is added by
  // the search.
  const std::vector<std::pair<std::string, std::string>> names = {
      {"c/KOLM/HALLO", "HALLO"}, {"c/HALLO.SH", "\\HALLO.SH"}, {"c/HALLO.EXE", "C:\\HALLO"}};
  Run("CD KOLM");
  for (const auto& [file, command] : names) {
    MakeHostFile(file, script, 0755);
    EXPECT_EQ(Run(command + " welt \"zwei worte\""),
              "Grüße welt|zwei worte|2\r\nfehler\r\nohne Zeilenende\r\n")
        << command;
    EXPECT_EQ(HostContent("c/KOLM/WO.TXT"), fs::canonical(Host("c/KOLM")).string() + "\n");
    fs::remove(Host(file));
    // Taken away so that the next round has to write it anew; an old one would hide a script that
    // did not run.
    fs::remove(Host("c/KOLM/WO.TXT"));
  }
}

TEST_F(InterpreterTest, HostBinaryRunsNativelyAndAMissingInterpreterIsTold) {
  fs::create_directories(Host("c"));
  fs::copy_file("/bin/echo", Host("c/ZEIGE"));
  ::chmod(Host("c/ZEIGE").c_str(), 0755);
  // The two blanks separate two arguments, and echo joins them with one.
  EXPECT_EQ(Run("ZEIGE eins  zwei"), "eins zwei\r\n");
  // The file exists and may be run, but the system cannot start it, because the interpreter its
  // first line names is missing. That failure has to come back as a message and not as empty
  // output.
  MakeHostFile("c/FEHLT.EXE", "#!/gibt/es/nicht\n", 0755);
  EXPECT_EQ(Run("FEHLT"),
            "Dieses Programm kann auf diesem System nicht ausgeführt werden: FEHLT.EXE\r\n");
}

TEST_F(InterpreterTest, HostOutputCanGoStraightToTheTerminal) {
  MakeHostFile("c/HALLO", "#!/bin/sh\necho 'Grüße'\n", 0755);
  const fs::path out = Host("ausgabe");
  const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  console_.SetPassthroughFd(fd);
  // Given a descriptor, the program writes to it directly. The console therefore records nothing,
  // and the file below holds the plain line feed, without the conversion that shown output gets.
  EXPECT_EQ(Run("HALLO"), "");
  ::close(fd);
  EXPECT_EQ(ReadHostFile(out), "Grüße\n");
}

// A working directory or a program open at 0, 1 or 2 (as when the
// installer was started with a standard stream closed) still serves after
// the child's standard streams are set up over those numbers.
TEST(RunHostProgram, DescriptorsAtTheNumbersOfTheStandardStreamsStillServe) {
  TempFolder tmp;
  const fs::path folder = tmp.path() / "hier";
  fs::create_directories(folder);
  WriteHostFile(tmp.path() / "wo.sh", "#!/bin/sh\npwd -P\n", 0755);
  const std::string expected = fs::canonical(folder).string() + "\n";
  // The test puts its own descriptors over number 0, so the real standard input is kept at a
  // number of 3 or more and put back in each round.
  const dos::HostFd savedInput(::fcntl(0, F_DUPFD_CLOEXEC, 3));
  ASSERT_TRUE(savedInput);
  for (const bool directoryAtZero : {true, false}) {
    const char* const shown = directoryAtZero ? "the directory at 0" : "the program at 0";
    const dos::HostFd directory(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    const dos::HostFd script(::open((tmp.path() / "wo.sh").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(directory && script) << shown;
    HostProgram program;
    program.file = script.get();
    program.script = true;
    program.argv = {"wo.sh"};
    program.directory = directory.get();
    // A reference to the chosen field, so that setting it to 0 below changes what RunHostProgram
    // is given. The other field keeps its high number, and the two rounds together cover both
    // cases.
    int& atZero = directoryAtZero ? program.directory : program.file;
    ASSERT_EQ(::dup2(atZero, 0), 0) << shown;
    atZero = 0;
    std::string output;
    const HostRun run =
        RunHostProgram(program, -1, [&](std::string_view bytes) { output += bytes; });
    // Put back before the results are checked, so that a failed check does not leave the test
    // program with a folder or a script as its standard input.
    ASSERT_EQ(::dup2(savedInput.get(), 0), 0) << shown;
    EXPECT_TRUE(run.started) << shown;
    EXPECT_EQ(output, expected) << shown;
  }
}

// The signal mask of /proc/<pid>/status line `field` ("SigBlk" ...).
uint64_t SignalMask(const std::string& status, const std::string& field) {
  // A line reads like "SigBlk:", a tab and sixteen hex digits; the 2 skips the colon and the tab.
  // If the line is missing, the result has all bits set, so that the checks for an empty mask or a
  // clear bit fail instead of passing by accident.
  const std::size_t at = status.find(field + ":\t");
  return at == std::string::npos ? ~uint64_t{0}
                                 : std::stoull(status.substr(at + field.size() + 2), nullptr, 16);
}

// Signal numbers begin at 1 and the mask's bits at 0, so signal 10 is bit 9, or 200 hex. Valid for
// signals 1 to 64.
uint64_t Bit(int sig) {
  return uint64_t{1} << (sig - 1);
}

// Does nothing; it is there so that SIGUSR1 has a handler whose address can be recognised
// afterwards.
void CountSignal(int) {}

// A started program begins with no signal blocked; what the installer
// ignores stays ignored but for the signals a program gets at their
// defaults. The installer keeps its own mask and handlers.
TEST(RunHostProgram, AProgramStartsWithNoSignalBlockedAndTheInstallerKeepsItsOwn) {
  struct sigaction caught {};
  caught.sa_handler = CountSignal;
  struct sigaction ignored {};
  ignored.sa_handler = SIG_IGN;
  struct sigaction savedUsr1 {
  }, savedUsr2{}, savedPipe{};
  // Three starting points: SIGUSR1 has a handler, which an exec resets to the default; SIGUSR2 is
  // ignored, which an exec keeps; SIGPIPE is ignored as well but must be at its default in the
  // program. SIGWINCH is blocked below, and a blocked signal would also outlast an exec unless the
  // mask is cleared.
  ASSERT_EQ(::sigaction(SIGUSR1, &caught, &savedUsr1), 0);
  ASSERT_EQ(::sigaction(SIGUSR2, &ignored, &savedUsr2), 0);
  ASSERT_EQ(::sigaction(SIGPIPE, &ignored, &savedPipe), 0);
  sigset_t winch, savedMask;
  sigemptyset(&winch);
  sigaddset(&winch, SIGWINCH);
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &winch, &savedMask), 0);

  HostProgram program;
  program.path = "/bin/cat";
  // The program prints its own status, so the masks read are those in force after the exec, not
  // those of this process.
  program.argv = {"cat", "/proc/self/status"};
  std::string status;
  const HostRun run = RunHostProgram(program, -1, [&](std::string_view bytes) { status += bytes; });

  // Receives the mask that was in force when RunHostProgram returned, in the same call that puts
  // the saved one back; the handler of SIGUSR1 is read likewise. This is done before the first
  // ASSERT, which would leave the test with the signals still changed.
  sigset_t mask;
  ::pthread_sigmask(SIG_SETMASK, &savedMask, &mask);
  struct sigaction usr1 {};
  ::sigaction(SIGUSR1, &savedUsr1, &usr1);
  ::sigaction(SIGUSR2, &savedUsr2, nullptr);
  ::sigaction(SIGPIPE, &savedPipe, nullptr);

  ASSERT_TRUE(run.started);
  EXPECT_EQ(SignalMask(status, "SigBlk"), 0u) << status;
  const uint64_t ignoredThere = SignalMask(status, "SigIgn");
  EXPECT_NE(ignoredThere & Bit(SIGUSR2), 0u) << status;
  EXPECT_EQ(ignoredThere & Bit(SIGPIPE), 0u) << status;
  EXPECT_EQ(SignalMask(status, "SigCgt"), 0u) << status;
  EXPECT_EQ(sigismember(&mask, SIGWINCH), 1) << "the installer's mask is its own again";
  // The one blocked signal is still blocked and another one is not, so a mask widened for the
  // start would show here.
  EXPECT_EQ(sigismember(&mask, SIGUSR1), 0);
  EXPECT_EQ(usr1.sa_handler, &CountSignal) << "and so is its handler";
}

TEST_F(InterpreterTest, AHostFileWithoutItsRunBitIsNotStarted) {
  MakeHostFile("c/SKRIPT.EXE", "#!/bin/sh\necho lief > LIEF.TXT\n", 0644);
  MakeHostFile("c/SKRIPT2", "#!/bin/sh\necho lief > LIEF.TXT\n", 0644);
  // The extension makes SKRIPT.EXE a program by name, so it is found and refused by name. SKRIPT2
  // has neither an extension nor a run bit, so it does not count as a program at all. The missing
  // LIEF.TXT shows that neither script ran.
  EXPECT_EQ(Run("SKRIPT"), "Zugriff verweigert - SKRIPT.EXE\r\n");
  EXPECT_EQ(Run("SKRIPT2"), "Befehl oder Dateiname nicht gefunden\r\n");
  EXPECT_FALSE(fs::exists(Host("c/LIEF.TXT")));
}

// --- Links and devices ---

// Only a regular file of a folder is read: a device node or a named pipe
// there is shown, run and unpacked as nothing.
TEST_F(InterpreterTest, NoHostEntryButARegularFileIsRead) {
  // Opening a pipe that nobody writes to would normally wait without end, so a careless open would
  // hang this test and not just fail it.
  ASSERT_EQ(::mkfifo(Host("c/ROHR.TXT").c_str(), 0644), 0);
  std::vector<std::string> names = {"ROHR.TXT"};
  // Making a device node needs rights that an ordinary user lacks. If it fails, the pipe alone is
  // tested.
  if (::mknod(Host("c/GERAET.EXE").c_str(), S_IFCHR | 0644, makedev(1, 3)) == 0)
    names.push_back("GERAET.EXE");  // the null device, where this process may make one
  for (const std::string& name : names) {
    EXPECT_EQ(Run("TYPE " + name), "Zugriff verweigert\r\n") << name;
    EXPECT_EQ(Run(name), "Zugriff verweigert - " + name + "\r\n") << name;
  }
}

// Host links that lead out of a drive are not there for any command; a
// link inside the drive is followed. The outside folder never changes.
TEST_F(InterpreterTest, LinksLeadingOutOfADriveAreNotThere) {
  MakeHostFile("outside/T.TXT", "outside text\r\n");
  MakeHostFile("outside/P.BAT", "MD GEMACHT\r\n");
  MakeHostFile("outside/HALLO", "#!/bin/sh\necho lief > LIEF.TXT\n", 0755);
  MakeHostFile("c/KOLM/A.TXT", "innen\r\n");
  fs::create_directory_symlink("../outside", Host("c/AUSSEN"));
  fs::create_symlink(Host("outside/T.TXT"), Host("c/T.TXT"));
  fs::create_symlink("../outside/P.BAT", Host("c/P.BAT"));
  fs::create_symlink("../outside/HALLO", Host("c/HALLO"));
  fs::create_directory_symlink("KOLM", Host("c/INNEN"));
  const std::vector<CommandCase> cases = {
      {"", "CD AUSSEN", "Ungültiges Verzeichnis\r\n"},
      {"", "TYPE T.TXT", "Datei nicht gefunden\r\n"},
      {"", "TYPE AUSSEN\\T.TXT", "Datei nicht gefunden\r\n"},
      {"", "P", "Befehl oder Dateiname nicht gefunden\r\n"},
      {"", "HALLO", "Befehl oder Dateiname nicht gefunden\r\n"},
      {"", "AUSSEN\\HALLO", "Befehl oder Dateiname nicht gefunden\r\n"},
      {"", "MD AUSSEN\\X", "Verzeichnis kann nicht erstellt werden\r\n"},
      {"", "DEL T.TXT", "Datei nicht gefunden\r\n"},
      {"", "RD AUSSEN", "Ungültiger Pfad, kein Verzeichnis oder Verzeichnis nicht leer\r\n"},
      {"", "DIR /B", "INNEN\r\nKOLM\r\n"},
      {"", "DIR /B AUSSEN", "Datei nicht gefunden\r\n"},
      {"", "TYPE INNEN\\A.TXT", "innen\r\n"},
      {"CD INNEN", "TYPE A.TXT", "innen\r\n"},
  };
  for (const CommandCase& c : cases) {
    // Begins each row at the root, since the last one changes the directory.
    dos_.ChangeDirectory("C:\\");
    if (!c.setup.empty()) Run(c.setup);
    EXPECT_EQ(Run(c.line), c.output) << c.line;
  }
  // The three files made above: nothing was added to the outside folder and nothing deleted from
  // it.
  EXPECT_EQ(std::distance(fs::directory_iterator(Host("outside")), fs::directory_iterator()), 3);
  EXPECT_FALSE(fs::exists(Host("outside/X")));
  EXPECT_FALSE(fs::exists(Host("outside/LIEF.TXT")));
  EXPECT_FALSE(fs::exists(Host("c/GEMACHT")));
  EXPECT_EQ(HostContent("outside/T.TXT"), "outside text\r\n");
}

TEST_F(InterpreterTest, DeviceNamesAreNoFilesOrDirectories) {
  // A real host file with a device's name, so that the failure of TYPE and CD comes from the name
  // and not from a missing file. An extension does not help either, as NUL.DIR shows.
  MakeHostFile("c/CON", "host file");
  EXPECT_EQ(Run("MD AUX"), "Verzeichnis kann nicht erstellt werden\r\n");
  EXPECT_EQ(Run("MD NUL.DIR"), "Verzeichnis kann nicht erstellt werden\r\n");
  EXPECT_EQ(Run("TYPE CON"), "Datei nicht gefunden\r\n");
  EXPECT_EQ(Run("CD CON"), "Ungültiges Verzeichnis\r\n");
  EXPECT_FALSE(fs::exists(Host("c/AUX")));
  EXPECT_FALSE(fs::exists(Host("c/NUL.DIR")));
}

// A program starts from the descriptor the DOS layer opened, in the
// current directory given as a descriptor, with an environment that does
// not name the installer's own directory.
TEST_F(InterpreterTest, AHostProgramStartsFromItsDescriptorInTheCurrentDirectory) {
  fs::copy_file("/usr/bin/env", Host("c/ZEIGE"));
  ::chmod(Host("c/ZEIGE").c_str(), 0755);
  MakeHostDir("c/KOLM");
  fs::create_symlink("../ZEIGE", Host("c/KOLM/ZEIGE.EXE"));  // a link inside the drive
  Run("CD KOLM");
  const std::string env = Run("ZEIGE");
  EXPECT_NE(env.find("PATH="), std::string::npos) << env;
  EXPECT_EQ(env.find("\r\nPWD="), std::string::npos) << env;
  // Together with the check above this covers PWD on a later line and on the first one, which has
  // no line end before it. Searching for "PWD=" anywhere would also hit OLDPWD.
  EXPECT_NE(env.rfind("PWD=", 0), 0u) << env;
  MakeHostFile("c/KOLM/WO.SH", "#!/bin/sh\npwd -P\n", 0755);
  EXPECT_EQ(Run("WO.SH"), fs::canonical(Host("c/KOLM")).string() + "\r\n");
}

// The unpacking helper gets the archive as the descriptor the DOS layer
// opened, read only, and a descriptor for its records; what it sends is
// written into the current directory.
TEST_F(InterpreterTest, TheUnpackingHelperInheritsTheArchiveItIsGiven) {
  sample::WriteSample(Host("a"));
  // The records are what the helper will send, whatever the archive holds: one complete file of
  // four bytes. Its name in small letters is shown and written in capitals.
  WriteHostFile(Host("helfer/records"), FileRecords("zeige.txt", 4, "MZMZ", true));
  WriteFakeHelper(Host("helfer/zeige"), Host("helfer/report"), Host("helfer/records"), false);
  interpreter_.SetUnpackHelper(Host("helfer/zeige"));
  Run("MD ZIEL");
  Run("CD ZIEL");
  EXPECT_EQ(Run("A:\\KOLM-SPR"), "  Entpacke: ZEIGE.TXT\r\n");
  EXPECT_EQ(HostContent("c/ZIEL/ZEIGE.TXT"), "MZMZ");
  // The report lists the helper's arguments, the file its descriptor leads to, the access mode (0
  // is read only) and the first two bytes read from it.
  EXPECT_EQ(HostContent("helfer/report"),
            "--fd --records\n" + fs::canonical(Host("a/KOLM-SPR.EXE")).string() + "\n0\nMZ\n");
}

// --- Self-extracting archives ---

TEST_F(InterpreterTest, ZipAndLhaArchivesUnpackIntoTheCurrentDirectory) {
  const std::vector<Member> zip = {
      {"SPEKTR01.SPC", "1.0 100.0\r\n", Member::Kind::File, kStamp},
      {"SUB/SPEKTR02.SPC", "2.0 50.0\r\n", Member::Kind::File, kStamp}};
  MakeHostFile("a/ZIP-SFX.EXE", sample::ZipSfx(zip, ZipOffsets::FromArchive));
  MakeHostFile("a/LHA-SFX.EXE", WithStub(LhaArchive({{"SPEKTR03.SPC", "3.0 25.0\r\n", kStamp}})));
  Run("MD ZIEL");
  Run("CD ZIEL");
  EXPECT_EQ(Run("A:\\ZIP-SFX"), "  Entpacke: SPEKTR01.SPC\r\n  Entpacke: SUB\\SPEKTR02.SPC\r\n");
  // Without a backslash the name is looked up in the current directory of A:, while the files
  // still go to the current directory of C:.
  EXPECT_EQ(Run("A:LHA-SFX.EXE"), "  Entpacke: SPEKTR03.SPC\r\n");
  EXPECT_EQ(HostContent("c/ZIEL/SPEKTR01.SPC"), "1.0 100.0\r\n");
  EXPECT_EQ(HostContent("c/ZIEL/SUB/SPEKTR02.SPC"), "2.0 50.0\r\n");
  EXPECT_EQ(HostContent("c/ZIEL/SPEKTR03.SPC"), "3.0 25.0\r\n");
  struct stat st {};
  ASSERT_EQ(::stat(Host("c/ZIEL/SPEKTR03.SPC").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, kStamp);
}

TEST_F(InterpreterTest, ArchiveEntriesThatLeaveTheDirectoryAreReportedAndSkipped) {
  const fs::path absolute = tmp_.path() / "absolut.txt";
  std::string shownAbsolute = absolute.string();
  // The message shows names in the DOS manner, so the host path needs backslashes before it can be
  // compared.
  std::replace(shownAbsolute.begin(), shownAbsolute.end(), '/', '\\');
  // The third and fourth entries belong together. If the link RAUS to ".." were made,
  // RAUS/DURCH.TXT would land one directory up, in the root of C:. As the link is skipped, RAUS
  // becomes an ordinary directory and the file stays inside ZIEL. The good entry at the end shows
  // that a skipped one does not stop the rest.
  const std::vector<Member> evil = {{"../AUSSEN.TXT", "x", Member::Kind::File, kStamp},
                                    {absolute.string(), "x", Member::Kind::File, kStamp},
                                    {"RAUS", "..", Member::Kind::Symlink, kStamp},
                                    {"RAUS/DURCH.TXT", "x", Member::Kind::File, kStamp},
                                    {"GUT.TXT", "gut", Member::Kind::File, kStamp}};
  MakeHostFile("c/BOESE.EXE", sample::ZipSfx(evil, ZipOffsets::FromFile));
  Run("MD ZIEL");
  Run("CD ZIEL");
  EXPECT_EQ(Run("\\BOESE"),
            "  Übersprungen: ..\\AUSSEN.TXT (führt aus dem Verzeichnis hinaus)\r\n"
            "  Übersprungen: " +
                shownAbsolute +
                " (absoluter Pfad)\r\n"
                "  Übersprungen: RAUS (Verknüpfung nach außerhalb)\r\n"
                "  Entpacke: RAUS\\DURCH.TXT\r\n"
                "  Entpacke: GUT.TXT\r\n");
  EXPECT_FALSE(fs::exists(Host("c/AUSSEN.TXT")));
  EXPECT_FALSE(fs::exists(Host("c/DURCH.TXT")));
  EXPECT_FALSE(fs::exists(absolute));
  EXPECT_FALSE(fs::is_symlink(Host("c/ZIEL/RAUS")));
  EXPECT_EQ(HostContent("c/ZIEL/GUT.TXT"), "gut");
}

TEST_F(InterpreterTest, PayloadsThatCannotBeUnpackedGetAMessage) {
  MakeHostFile("c/ARJ-SFX.EXE", WithStub(ArjArchive()));
  // The length is given because the signature ends with a zero byte, at which a plain literal
  // would stop. The data behind it is no archive, so this one is reported as unreadable, while the
  // ARJ archive is recognised and reported by its format.
  MakeHostFile("c/RAR-SFX.EXE", WithStub(std::string("Rar!\x1A\x07\x00", 7) + "kaputt"));
  EXPECT_EQ(Run("ARJ-SFX"),
            "Das Archiv in ARJ-SFX.EXE hat das Format ARJ und kann nicht entpackt werden\r\n");
  EXPECT_EQ(Run("RAR-SFX"), "Das Archiv in RAR-SFX.EXE kann nicht gelesen werden\r\n");
  EXPECT_EQ(Run("MD WEITER"), "");
}

TEST_F(InterpreterTest, WithoutItsHelperNothingIsUnpackedAndTheInterpreterGoesOn) {
  sample::WriteSample(Host("a"));
  const fs::path missing = Host("nirgends/kolminst-unpack");
  // A helper that sends the beginning of a file and crashes.
  WriteHostFile(Host("helfer/records"),
                FileRecords("ERSTE.SPC", 1000, std::string(400, 'x'), false));
  WriteFakeHelper(Host("helfer/kaputt"), Host("helfer/report"), Host("helfer/records"), true);
  MakeHostFile("helfer/ohne-laufbit", "#!/bin/sh\n", 0644);
  struct Case {
    fs::path helper;
    std::string output;
  };
  // In the first two cases no helper can be started, and a file without its run bit counts as not
  // found. In the third the records announce 1000 bytes, but 400 arrive before the crash.
  const std::vector<Case> cases = {
      {missing, "Entpackprogramm nicht gefunden: " + missing.string() + "\r\n"},
      {Host("helfer/ohne-laufbit"),
       "Entpackprogramm nicht gefunden: " + Host("helfer/ohne-laufbit").string() + "\r\n"},
      // A helper that crashes takes only itself down, and its file goes.
      {Host("helfer/kaputt"),
       "  Entpacke: ERSTE.SPC\r\n  Nicht entpackt: ERSTE.SPC (abgebrochen)\r\n"
       "Entpacken von KOLM-SPR.EXE abgebrochen\r\n"},
  };
  for (const Case& c : cases) {
    interpreter_.SetUnpackHelper(c.helper);
    EXPECT_EQ(Run("A:\\KOLM-SPR"), c.output);
    // Nothing may be left on C:, so the incomplete ERSTE.SPC has to be removed. WEITER is made and
    // removed again to keep the folder empty for the next case.
    EXPECT_TRUE(fs::is_empty(Host("c"))) << c.helper;
    EXPECT_EQ(Run("MD WEITER"), "");
    EXPECT_EQ(Run("RD WEITER"), "");
  }
  // A DOS program without an archive needs no helper.
  EXPECT_EQ(Run("A:\\KOLMINST"),
            "Dieses Programm kann auf diesem System nicht ausgeführt werden: KOLMINST.EXE\r\n");
}

// --- The completion's command lines, start to end ---

TEST_F(InterpreterTest, TheCompletionsCommandLines) {
  sample::WriteSample(Host("a"));
  MakeHostDir("c/KOLM-DAT");
  for (int round = 0; round < 2; ++round) {  // a repeated installation too
    // Both rounds start in the same directory. In the second one the directories and the spectra
    // are already there, so MD reports it and the archive unpacks over existing files.
    dos_.ChangeDirectory("C:\\KOLM-DAT");
    const std::string md = round == 0 ? "" : "Verzeichnis existiert bereits\r\n";
    EXPECT_EQ(Run("MD ERGEBNIS"), md);
    EXPECT_EQ(Run("MD SPEKTRUM"), md);
    dos_.ChangeDirectory("SPEKTRUM");
    // Written anew in each round, because the round deletes it again after use.
    MakeHostFile("c/KOLM-DAT/SPEKTRUM/INST-SPR.BAT", "@ECHO OFF\r\nCLS\r\nA:\\KOLM-SPR\r\n");
    EXPECT_NE(Run("INST-SPR").find("  Entpacke: SPEKTR07.SPC\r\n"), std::string::npos);
    Run("DEL INST-SPR.BAT");
    Run("CD..");
    const std::string listing = Run("DIR/W");
    EXPECT_NE(listing.find(" Verzeichnis von C:\\KOLM-DAT\r\n\r\n[.]             [..]      "
                           "      [ERGEBNIS]      [SPEKTRUM]\r\n       0 Datei(en)"),
              std::string::npos)
        << listing;
  }
  // An iterator equal to the end one would mean an empty folder, so this checks that the unpacked
  // spectra outlast the deletion of the batch file.
  EXPECT_EQ(fs::directory_iterator(Host("c/KOLM-DAT/SPEKTRUM")) == fs::directory_iterator(), false);
  EXPECT_FALSE(fs::exists(Host("c/KOLM-DAT/SPEKTRUM/INST-SPR.BAT")));
}

}  // namespace
}  // namespace kolm::testing
