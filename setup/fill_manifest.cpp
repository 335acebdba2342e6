/*
 * Describes the package in code: the texts, the default target, the space needed, and the
 * component and file tables that the dialogs and CopyFiles work through. Both tables come from
 * kComponents, so a row added there turns up in the options dialog and in the copy. They are
 * filled from index 1 and leave entry 0 at its default.
 */
#include "setup/fill_manifest.h"

#include <string>

namespace kolm {
namespace {

constexpr char kCR = '\r';
constexpr char kLF = '\n';
// Columns between the two bars. The top and bottom border in FillManifest are typed out, so a new
// width has to be made there too.
constexpr int kCreditWidth = 35;

// One framed credit line: the text centred with blanks between two bars.
Text CreditLine(const Text& text) {
  // With 30 characters left is 2 and right 3, so an odd blank goes to the right. A text longer
  // than 35 would make a count negative.
  const int left = (kCreditWidth - static_cast<int>(text.size())) / 2;
  const int right = kCreditWidth - static_cast<int>(text.size()) - left;
  return "│"_cp + Text(left, ' ') + text + Text(right, ' ') + "│"_cp;
}

Text Rule(int width) {
  return Text(width, static_cast<char>(196));
}

struct ComponentRow {
  const char* line;  // the check-box line of the options dialog
  const char* file;  // the file that makes up the component
};

// Component k consists of file row k; every file is on disk 1.
constexpr ComponentRow kComponents[] = {
    {" KOLM-DAT.EXE ......................... Hauptprogramm  ", "KOLM-DAT.EXE"},
    {" KOLM-HLP.EXE .................. Online-Dokumentation  ", "KOLM-HLP.EXE"},
    {" KOLM-HLP.TXT .................... Text-Dokumentation  ", "KOLM-HLP.TXT"},
    {" KOLM-DAT.PIF ................. PIF-Datei für Windows  ", "KOLM-DAT.PIF"},
    {" KOLM-SBC.ASC ............... ASCII-SBC-Beispieldatei  ", "KOLM-SBC.ASC"},
    {" KOLM-MDC.ASC ............... ASCII-MDC-Beispieldatei  ", "KOLM-MDC.ASC"},
    {" KOLM-OPT.PCX ................. Screenshot aus VILMOT  ", "KOLM-OPT.PCX"},
    {" KOLMINST.EXE ................. Installationsprogramm  ", "KOLMINST.EXE"},
};

// A file name field of exactly 12 characters: padded with blanks or cut.
Text NameField(const Text& name) {
  Text field = name.substr(0, 12);
  // substr only cuts, so a shorter name is padded here; KOLM-DAT.EXE already has 12 characters and
  // passes unchanged.
  field.resize(12, ' ');
  return field;
}

}  // namespace

void FillManifest(Manifest& m, ui::DesktopSettings& desktop) {
  // Set first, since the caption and the welcome text are built from it.
  m.ProductTitle = "KOLM-DAT Version 2.3"_cp;
  m.DialogCaption = m.ProductTitle + " - Installation "_cp;

  desktop.DesktopBackColor = 1;
  desktop.DesktopForeColor = 7;
  desktop.DesktopFillChar = 177;
  desktop.TitleBarBackColor = 4;
  desktop.TitleBarForeColor = 15;

  m.WelcomeAlignment = 2;
  const Text welcomeLines[] = {
      "■■■ Installationsprogramm für "_cp + m.ProductTitle + " ■■■"_cp,
      Rule(57),
      "KOLM-DAT V2.3 ist ein Auswertungsprogramm für Datenfiles,"_cp,
      "die aus Messungen mit einem Quadrupol-Massenspektrometer "_cp,
      "und der Software QUADSTAR 421 (Firma BALZERS) stammen."_cp,
      "   "_cp,
      "┌───────────────────────────────────┐"_cp,
      CreditLine("Auswertung von Massenspektren"_cp),
      CreditLine("Programmversion 2.3"_cp),
      CreditLine("Alle Rechte vorbehalten"_cp),
      "└───────────────────────────────────┘"_cp,
      Text(),
      "Wählen Sie 'Weiter' um die Installation zu starten!"_cp,
  };
  // The lines are appended, so without this a second fill would double the text.
  m.WelcomeText.clear();
  for (const Text& line : welcomeLines) m.WelcomeText += line + kCR;

  m.ClosingAlignment = 2;
  m.ClosingText = "Die Installation ist abgeschlossen."_cp + kLF + kCR;
  m.ClosingText += "Das Programm wird durch Eingabe von KOLM-DAT gestartet."_cp + kCR;
  m.ClosingText += "Informationen zum Programm enthält die Datei 'KOLM-HLP.TXT'."_cp + kCR;
  m.ClosingText += Rule(60) + kCR;
  m.ClosingText += "Abschließend erfolgt das Entpacken der Referenzspektren."_cp;

  m.DefaultDrive = "C:"_cp;
  m.DefaultDirectory = "C:\\KOLM-DAT"_cp;
  // Serves twice in RunInstallation: as the least free space on the target drive and as the total
  // of the copy gauge.
  m.RequiredBytes = 700000;

  m.ComponentCount = static_cast<int16_t>(std::size(kComponents));
  m.ComponentText.assign(m.ComponentCount + 1, Text());
  for (int k = 1; k <= m.ComponentCount; ++k) m.ComponentText[k] = Cp437(kComponents[k - 1].line);
  m.ComponentPrompt = "Wählen Sie die Programmteile aus, die Sie installieren wollen!"_cp;

  m.DiskCount = 1;
  m.FileCount = static_cast<int16_t>(std::size(kComponents));
  m.FileTable.assign(m.FileCount + 1, FileEntry());
  for (int k = 1; k <= m.FileCount; ++k) {
    // CopyFiles picks rows by the last two values; k = 1 gives KOLM-DAT.EXE, component 1, disk 1.
    m.FileTable[k] =
        FileEntry{NameField(Cp437(kComponents[k - 1].file)), static_cast<int16_t>(k), 1};
  }
}

}  // namespace kolm
