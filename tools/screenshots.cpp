// screenshots FOLDER: the pictures of the README, made from the installer's
// own screens.
//
// Runs whole installations in-process on the synthetic sample distribution
// with the scripted terminal, keeps the screen at each wait for input (and
// one frame of the presents log in the middle of the copy), and writes each
// as an SVG picture: background rectangles and one <text> per run of cells
// with the same colours, in the 16 colours of the DOS text screen and the
// CP437 glyphs. The plain text screen left at the end becomes a picture too.
//
// Each screen is checked for the text it must show, so a picture cannot
// silently show the wrong dialog.
#include <stdlib.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/text.h"
#include "dialogs/dialogs.h"
#include "dos/dos.h"
#include "dos/drives.h"
#include "setup/fill_manifest.h"
#include "setup/installation.h"
#include "setup/text_console.h"
#include "shell/interpreter.h"
#include "tests/support/temp_folder.h"
#include "toolkit/scripted_terminal.h"
#include "toolkit/terminal.h"
#include "toolkit/toolkit.h"
#include "tools/sample_distribution.h"

namespace fs = std::filesystem;

namespace {

using kolm::Text;
using kolm::ui::Cell;
using kolm::ui::CellGrid;
using kolm::ui::Cursor;
using kolm::ui::InputEvent;
using kolm::ui::Key;
using kolm::ui::Snapshot;

constexpr int kColumns = 80;
constexpr int kRows = 25;

// --- SVG ------------------------------------------------------------------

constexpr int kCellWidth = 10;
constexpr int kCellHeight = 19;
// A monospace font whose advance is 0.602 em (DejaVu Sans Mono, Menlo) fills
// a 10-pixel cell at this size; its box-drawing glyphs span 1.164 em, a row.
constexpr double kFontSize = 16.6;
constexpr double kBaseline = 15.0;  // from the top of a row

// The colours of the DOS text screen.
const char* const kPalette[16] = {
    "#000000", "#0000AA", "#00AA00", "#00AAAA", "#AA0000", "#AA00AA", "#AA5500", "#AAAAAA",
    "#555555", "#5555FF", "#55FF55", "#55FFFF", "#FF5555", "#FF55FF", "#FFFF55", "#FFFFFF",
};

// The glyph of a cell as XML text.
void AppendGlyph(std::string& out, uint8_t code) {
  const char32_t glyph = code == 0 ? U' ' : kolm::GlyphOf(code);
  switch (glyph) {
    case U'&':
      out += "&amp;";
      return;
    case U'<':
      out += "&lt;";
      return;
    case U'>':
      out += "&gt;";
      return;
    default:
      kolm::AppendUtf8(out, glyph);
  }
}

bool IsBlank(uint8_t code) {
  return code == 0 || code == ' ' || code == 255;
}

std::string Svg(const CellGrid& grid, const Cursor& cursor, const std::string& title) {
  const int width = grid.width() * kCellWidth;
  const int height = grid.height() * kCellHeight;
  std::string out;
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) +
         "\" height=\"" + std::to_string(height) + "\" viewBox=\"0 0 " + std::to_string(width) +
         " " + std::to_string(height) + "\">\n";
  out += "<title>" + title + "</title>\n";
  out += "<rect width=\"100%\" height=\"100%\" fill=\"#000000\"/>\n";

  // Backgrounds: one rectangle per run of cells with the same colour.
  out += "<g shape-rendering=\"crispEdges\">\n";
  for (int y = 0; y < grid.height(); ++y) {
    for (int x = 0; x < grid.width();) {
      const int back = kolm::ui::BackOf(grid.at(x, y).attr);
      int end = x + 1;
      while (end < grid.width() && kolm::ui::BackOf(grid.at(end, y).attr) == back) ++end;
      if (back != 0) {
        out += "<rect x=\"" + std::to_string(x * kCellWidth) + "\" y=\"" +
               std::to_string(y * kCellHeight) + "\" width=\"" +
               std::to_string((end - x) * kCellWidth) + "\" height=\"" +
               std::to_string(kCellHeight) + "\" fill=\"" + kPalette[back] + "\"/>\n";
      }
      x = end;
    }
  }
  out += "</g>\n";

  // Glyphs: one text element per run of cells with the same colours, each
  // glyph placed on its own cell.
  char font[160];
  std::snprintf(font, sizeof font,
                "<g font-family=\"DejaVu Sans Mono, Menlo, Consolas, monospace\" "
                "font-size=\"%.1f\" xml:space=\"preserve\">\n",
                kFontSize);
  out += font;
  for (int y = 0; y < grid.height(); ++y) {
    const std::string baseline = std::to_string(y * kCellHeight + kBaseline);
    for (int x = 0; x < grid.width();) {
      const uint8_t attr = grid.at(x, y).attr;
      int end = x + 1;
      while (end < grid.width() && grid.at(end, y).attr == attr) ++end;
      // Blanks at either end of the run are background only.
      int first = x;
      int last = end;
      while (first < last && IsBlank(grid.at(first, y).ch)) ++first;
      while (last > first && IsBlank(grid.at(last - 1, y).ch)) --last;
      if (first < last) {
        out +=
            "<text y=\"" + baseline + "\" fill=\"" + kPalette[kolm::ui::ForeOf(attr)] + "\" x=\"";
        for (int i = first; i < last; ++i) {
          if (i > first) out += ' ';
          out += std::to_string(i * kCellWidth);
        }
        out += "\">";
        for (int i = first; i < last; ++i) AppendGlyph(out, grid.at(i, y).ch);
        out += "</text>\n";
      }
      x = end;
    }
  }
  out += "</g>\n";

  // The text cursor: an underline in the colour of its cell's glyph.
  if (cursor.visible && grid.Contains(cursor.x, cursor.y)) {
    const int fore = kolm::ui::ForeOf(grid.at(cursor.x, cursor.y).attr);
    out += "<rect x=\"" + std::to_string(cursor.x * kCellWidth) + "\" y=\"" +
           std::to_string(cursor.y * kCellHeight + kCellHeight - 4) + "\" width=\"" +
           std::to_string(kCellWidth) + "\" height=\"2\" fill=\"" + kPalette[fore] + "\"/>\n";
  }
  out += "</svg>\n";
  return out;
}

// --- Installations ----------------------------------------------------------

const InputEvent kEnter = InputEvent::Press(Key::Enter);

using kolm::test::TempFolder;

// One installation: the sample on A:, an empty C:, the installer's own
// manifest, forms and completion, the scripted terminal.
class Session {
 public:
  Session()
      : terminal_(kColumns, kRows),
        dos_(MakeTable()),
        ui_(terminal_),
        ctx_(dos_, ui_),
        console_(ui_),
        interpreter_(dos_, console_) {
    kolm::FillManifest(ctx_.manifest, ui_.Desktop());
    kolm::RegisterForms(ctx_);
    kolm::sample::WriteSample(Drive('a'));
  }

  fs::path Drive(char letter) const { return folder_.path() / std::string(1, letter); }
  kolm::ui::ScriptedTerminal& terminal() { return terminal_; }

  void Run() {
    kolm::RunInstallation(ctx_, interpreter_);
    if (terminal_.Pending() != 0) throw std::runtime_error("the installation ended early");
  }

 private:
  kolm::dos::DriveTable MakeTable() const {
    fs::create_directories(Drive('a'));
    fs::create_directories(Drive('c'));
    kolm::dos::DriveTable table;
    table.roots[0] = Drive('a');
    table.roots[2] = Drive('c');
    table.startDrive = 'A';
    table.startDirectory = "\\";
    return table;
  }

  TempFolder folder_;
  kolm::ui::ScriptedTerminal terminal_;
  kolm::dos::Dos dos_;
  kolm::ui::Toolkit ui_;
  kolm::Context ctx_;
  kolm::TextScreenConsole console_;
  kolm::CommandInterpreter interpreter_;
};

class Pictures {
 public:
  explicit Pictures(fs::path folder) : folder_(std::move(folder)) {
    fs::create_directories(folder_);
  }

  void Write(const std::string& name, const CellGrid& grid, const Cursor& cursor,
             const std::string& title) {
    const fs::path path = folder_ / (name + ".svg");
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << Svg(grid, cursor, title);
    if (!out) throw std::runtime_error("cannot write " + path.string());
    std::printf("%s\n", path.c_str());
  }

  // A script step that keeps the screen, after checking that it shows
  // `expected`, and answers with `answer`.
  kolm::ui::ScriptedTerminal::Step Take(const std::string& name, const std::string& expected,
                                        const std::string& title, InputEvent answer) {
    return [this, name, expected, title, answer](const Snapshot& s) {
      Require(s, expected, name);
      Write(name, s.grid, s.cursor, title);
      return answer;
    };
  }

  static void Require(const Snapshot& s, const std::string& text, const std::string& name) {
    if (!s.Find(text)) {
      std::string screen;
      for (int y = 0; y < s.grid.height(); ++y) screen += s.Row(y) + "\n";
      throw std::runtime_error("screen " + name + " lacks \"" + text + "\":\n" + screen);
    }
  }

 private:
  fs::path folder_;
};

// The percentage the status form shows, if the snapshot has one.
std::optional<int> PercentShown(const Snapshot& s) {
  const auto total = s.Find("Kopiere Dateien");
  if (!total) return std::nullopt;
  for (int y = 0; y < s.grid.height(); ++y) {
    const std::string row = s.Row(y);
    const auto sign = row.find('%');
    if (sign == std::string::npos) continue;
    auto start = sign;
    while (start > 0 && row[start - 1] >= '0' && row[start - 1] <= '9') --start;
    if (start == sign) continue;
    return std::stoi(row.substr(start, sign - start));
  }
  return std::nullopt;
}

// From a drive root, with every stop a user meets on the way: the invalid
// target path and the help box included.
void MainRoad(Pictures& pictures) {
  Session session;
  auto& t = session.terminal();
  t.Expect(pictures.Take("welcome", "Installationsprogramm für KOLM-DAT Version 2.3",
                         "The welcome dialog", kEnter));
  t.Expect(pictures.Take("source", "Quellverzeichnis:",
                         "The source question, proposing the start directory A:\\", kEnter));
  // The proposed target is selected: End keeps it and adds a name that is
  // too long for DOS.
  t.Expect(pictures.Take("target",
                         "Zielverzeichnis:", "The target question, proposing C:\\KOLM-DAT",
                         InputEvent::Press(Key::End)));
  t.Type("\\BERICHTE-1996");
  t.Push(kEnter);
  t.Expect(pictures.Take("invalid-path", "Ungültige Pfadangabe",
                         "The message for a path DOS cannot take", kEnter));
  // The entry is selected again: typing replaces it.
  t.Type("C:\\KOLM-DAT");
  t.Push(kEnter);
  t.Expect(pictures.Take("options", "Geben Sie die Installationsoptionen an:",
                         "The components to install", InputEvent::Typed(U'h', true)));
  t.Expect(pictures.Take("help", "Hilfe: Installationsoptionen",
                         "The help box of the options dialog", kEnter));
  t.Push(InputEvent::Typed(U'w', true));  // the focus is on "Hilfe" now: Alt+W
  t.Expect(pictures.Take("closing", "Die Installation ist abgeschlossen.", "The closing message",
                         kEnter));
  session.Run();

  // The status form in the middle of the copy: past half way, the last
  // frame before the percentage moves on, so that the gauge is drawn to
  // match it and the labels name the file in hand (the percentage is
  // repainted just before the gauge, so an earlier frame shows the new
  // figure over the old gauge).
  const Snapshot* middle = nullptr;
  const auto& presents = t.Presents();
  for (std::size_t i = 0; i < presents.size(); ++i) {
    const auto percent = PercentShown(presents[i]);
    if (!percent || *percent < 50 || *percent >= 100) continue;
    while (i + 1 < presents.size() && PercentShown(presents[i + 1]) == percent) ++i;
    middle = &presents[i];
    break;
  }
  if (middle == nullptr) throw std::runtime_error("no frame of the copy past half way");
  pictures.Write("copying", middle->grid, middle->cursor, "Copying, with the gauge");

  // The summary on the plain text screen, as the terminal keeps it.
  const std::vector<Text> lines = t.TextScreen();
  CellGrid screen(kColumns, std::max<int>(kRows, static_cast<int>(lines.size())));
  for (int y = 0; y < static_cast<int>(lines.size()); ++y)
    for (int x = 0; x < static_cast<int>(lines[y].size()) && x < kColumns; ++x)
      screen.Put(x, y, Cell{static_cast<uint8_t>(lines[y][x]), kolm::ui::Attr(7, 0)});
  Snapshot summary{screen, Cursor{}};
  Pictures::Require(summary, "Installation von KOLM-DAT V2.3 erfolgreich abgeschlossen!",
                    "summary");
  Pictures::Require(summary, "[SPEKTRUM]", "summary");
  pictures.Write("summary", screen, Cursor{}, "The summary left on the text screen");
}

// A distribution file that cannot be read: the copy engine's message, then
// the question whether to go on without it.
void CopyFailure(Pictures& pictures) {
  Session session;
  fs::remove(session.Drive('a') / "KOLM-OPT.PCX");
  auto& t = session.terminal();
  t.Push({kEnter, kEnter, kEnter, kEnter});  // welcome, source, target, options
  t.Expect(pictures.Take("missing-file", "Pfad/Datei-Zugriffsfehler",
                         "The copy engine's message for a file it cannot read", kEnter));
  t.Expect(pictures.Take("copy-failure", "Konnte Datei KOLM-OPT.PCX nicht kopieren !",
                         "The question after a failed copy", kEnter));
  t.Push(kEnter);  // the closing message
  session.Run();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: screenshots FOLDER\n");
    return 2;
  }
  try {
    Pictures pictures(argv[1]);
    MainRoad(pictures);
    CopyFailure(pictures);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "screenshots: %s\n", e.what());
    return 1;
  }
}
