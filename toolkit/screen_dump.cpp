/*
 * Turns a cell grid and its cursor into text and checks that text against a golden file. DumpText
 * gives the glyph rows, and DumpScreen adds the colour blocks and the cursor to them. MatchGolden
 * rewrites the file when the environment asks for it; otherwise it compares byte for byte and
 * splits both sides into lines only to explain a difference.
 */
#include "toolkit/screen_dump.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace kolm::ui {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// A final newline adds no empty line, while blank lines in between are kept: "a\n\nb\n" gives "a",
// "" and "b".
std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      if (start < text.size()) out.emplace_back(text.substr(start));
      break;
    }
    out.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

}  // namespace

std::string DumpText(const CellGrid& grid) {
  std::string out;
  for (int y = 0; y < grid.height(); ++y) {
    for (int x = 0; x < grid.width(); ++x)
      out += GlyphsOf(Text(1, static_cast<char>(grid.at(x, y).ch)));
    out += '\n';
  }
  return out;
}

std::string DumpScreen(const CellGrid& grid, const Cursor& cursor) {
  std::string out = DumpText(grid);
  out += "== foreground ==\n";
  for (int y = 0; y < grid.height(); ++y) {
    // The colour is the index into kHex, so it must lie in 0 to 15; colour 10 appears as A.
    for (int x = 0; x < grid.width(); ++x) out += kHex[ForeOf(grid.at(x, y).attr)];
    out += '\n';
  }
  out += "== background ==\n";
  for (int y = 0; y < grid.height(); ++y) {
    for (int x = 0; x < grid.width(); ++x) out += kHex[BackOf(grid.at(x, y).attr)];
    out += '\n';
  }
  out += "== cursor ==\n";
  out += cursor.visible ? std::to_string(cursor.x) + " " + std::to_string(cursor.y) : "hidden";
  out += '\n';
  return out;
}

std::string DumpScreen(const Snapshot& snapshot) {
  return DumpScreen(snapshot.grid, snapshot.cursor);
}

GoldenResult MatchGolden(std::string_view dump, const std::filesystem::path& golden) {
  const char* update = std::getenv("KOLM_UPDATE_GOLDEN");
  if (update != nullptr && std::string_view(update) == "1") {
    // The error can be dropped because a folder that could not be made keeps the file from
    // opening, which the test of `out` below reports.
    std::error_code ignored;
    std::filesystem::create_directories(golden.parent_path(), ignored);
    std::ofstream out(golden, std::ios::binary | std::ios::trunc);
    out << dump;
    if (!out) return {false, "cannot write golden file " + golden.string()};
    return {true, "golden file written: " + golden.string()};
  }
  // Binary mode here and in the writing branch keeps line ends as they are, so the comparison sees
  // the same bytes on every platform.
  std::ifstream in(golden, std::ios::binary);
  if (!in)
    return {false, "golden file " + golden.string() +
                       " is missing; run the test with KOLM_UPDATE_GOLDEN=1 to write it"};
  std::stringstream buffer;
  buffer << in.rdbuf();
  const std::string expected = buffer.str();
  if (expected == dump) return {true, ""};

  const auto want = Lines(expected);
  const auto got = Lines(dump);
  std::string message =
      "screen differs from " + golden.string() + " (KOLM_UPDATE_GOLDEN=1 rewrites it):\n";
  int shown = 0;
  for (std::size_t i = 0; i < std::max(want.size(), got.size()) && shown < 8; ++i) {
    const std::string* w = i < want.size() ? &want[i] : nullptr;
    const std::string* g = i < got.size() ? &got[i] : nullptr;
    if (w != nullptr && g != nullptr && *w == *g) continue;
    message += "line " + std::to_string(i + 1) + ":\n  expected: " + (w ? *w : "<none>") +
               "\n  actual:   " + (g ? *g : "<none>") + "\n";
    ++shown;
  }
  message += "actual screen:\n" + std::string(dump);
  return {false, message};
}

}  // namespace kolm::ui
