// Screens as text, for golden files a reviewer can read.
//
// A dump holds the screen's rows as UTF-8 glyphs (one row a line, code 0 as
// a blank), then a block of foreground and one of background colours (one
// hex digit per cell, aligned with the rows above), then the cursor:
//
//   ▒▒▒╔═ Titel ═╗▒▒
//   ...
//   == foreground ==
//   7770FFFFFFF077...
//   == background ==
//   1117444444471...
//   == cursor ==
//   hidden            (or: 12 5, column and row)
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "toolkit/scripted_terminal.h"
#include "toolkit/terminal.h"

namespace kolm::ui {

std::string DumpScreen(const CellGrid& grid, const Cursor& cursor);
std::string DumpScreen(const Snapshot& snapshot);
// Only the glyph rows, for quick looks in test messages.
std::string DumpText(const CellGrid& grid);

// The outcome of comparing a dump with its golden file; converts to true
// when they match. `message` says what differs (first differing lines).
struct GoldenResult {
  bool ok = false;
  std::string message;
  explicit operator bool() const { return ok; }
};

// Compares the dump with the golden file. With KOLM_UPDATE_GOLDEN=1 in the
// environment it writes the file instead (creating its folder) and matches.
//   auto r = MatchGolden(DumpScreen(term.Current()),
//                        std::filesystem::path(KOLM_TEST_DATA) / "dialogs/golden/x.txt");
//   EXPECT_TRUE(r) << r.message;
GoldenResult MatchGolden(std::string_view dump, const std::filesystem::path& golden);

}  // namespace kolm::ui
