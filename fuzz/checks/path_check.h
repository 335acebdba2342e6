// Property check of IsValidPath on temporary drives.
//
// Input: byte 0 picks the default drive (mostly well-formed, some not),
// byte 1 the current drive and directory before the check, the rest is the
// typed path (CP437 bytes).
//
// Properties: nothing escapes the check; a malformed default drive is
// reported in a message box and refused; the rewrite only adds the default
// drive and backslashes, never another character; an accepted path is
// canonical (letter, colon, backslash, names each passing the 8.3 and
// character rules, closing backslash), names a drive that is there, is the
// current drive afterwards and is accepted again unchanged (unless its
// closing backslash took it past the 129 characters of the listing probe);
// the drives are not touched.
#pragma once

#include <algorithm>
#include <array>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>

#include "dos/dos.h"
#include "fuzz/checks/findings.h"
#include "services/path_validation.h"
#include "support/harness.h"

namespace kolm::fuzz {

// A directory name as an accepted path may hold it: only the allowed
// characters (after upper-casing a to z), at most 8 characters, or at most
// 8 before one full stop and at most 3 after it.
inline bool NamePassesRules(std::string_view name) {
  static constexpr std::string_view kAllowed =
      "!#$%&'()-0123456789@ABCDEFGHIJKLMNOPQRSTUVWXYZ^_`{}~.";
  if (name.empty()) return false;
  for (char c : name) {
    const char upper = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    if (kAllowed.find(upper) == std::string_view::npos) return false;
  }
  const std::size_t stop = name.find('.');
  if (stop == std::string_view::npos) return name.size() <= 8;
  if (stop > 8 || name.size() - stop - 1 > 3) return false;
  return name.find('.', stop + 1) == std::string_view::npos;
}

// Whether a path is in the canonical form, with a reason when it is not.
inline std::string CanonicalProblem(const Text& path) {
  if (path.size() < 3) return "shorter than a drive root";
  const char d = path[0];
  if (!((d >= 'A' && d <= 'Z') || (d >= 'a' && d <= 'z'))) return "no drive letter";
  if (path[1] != ':' || path[2] != '\\') return "no colon and backslash after the letter";
  if (path.back() != '\\') return "no closing backslash";
  if (path.find("\\\\") != Text::npos) return "two backslashes in a row";
  std::size_t left = 2;
  while (left + 1 < path.size()) {
    const std::size_t right = path.find('\\', left + 1);
    const std::string_view name(path.data() + left + 1, right - left - 1);
    if (!NamePassesRules(name)) return "the name " + Escaped(name) + " breaks the rules";
    left = right;
  }
  return "";
}

inline Text WithoutBackslashes(Text text) {
  text.erase(std::remove(text.begin(), text.end(), '\\'), text.end());
  return text;
}

// Drives A:, C:, D: with a few folders and files, B: not ready.
class PathFixture {
 public:
  PathFixture() : h_(Options()) {
    // The fixture lives across all the runs of a fuzzer: its terminal keeps
    // no record that grows with them.
    h_.terminal.KeepOnlyTheLatest();
    h_.MakeDir('A', "SUB");
    h_.MakeDir('C', "KOLM-DAT/BIN");
    h_.MakeDir('C', "MÄRZ");
    h_.MakeDir('D', "X.Y");
    h_.WriteFile('A', "KOLM-DAT.EXE", "MZ");
    h_.WriteFile('C', "KOLM-DAT/README.TXT", "text");
    before_ = Listing();
  }

  test::Harness& harness() { return h_; }

  // Every entry below the drives, with its size, in order.
  std::string Listing() const {
    std::string out;
    std::error_code error;
    std::vector<std::string> entries;
    for (auto it = std::filesystem::recursive_directory_iterator(h_.Root(), error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
      std::string entry = it->path().string();
      if (it->is_regular_file()) entry += " " + std::to_string(it->file_size());
      entries.push_back(entry);
    }
    std::sort(entries.begin(), entries.end());
    for (const std::string& e : entries) out += e + "\n";
    return out;
  }
  bool Untouched() const { return Listing() == before_; }

 private:
  static test::HarnessOptions Options() {
    test::HarnessOptions options;
    options.drives = "ACD";
    options.notReady = "B";
    return options;
  }
  test::Harness h_;
  std::string before_;
};

inline Findings CheckPathValidation(PathFixture& fixture, std::string_view data) {
  static const std::array<const char*, 11> kDefaults = {
      "A:", "C:", "D:", "B:", "Z:", "c:", "1:", "C", "C:\\", "", "::"};
  Findings f;
  test::Harness& h = fixture.harness();
  const Text defaultDrive = data.empty() ? Text("C:") : kDefaults[uint8_t(data[0]) % 11];
  const uint8_t state = data.size() > 1 ? static_cast<uint8_t>(data[1]) : 0;
  const Text typed(data.size() > 2 ? data.substr(2) : std::string_view());

  // The state the check starts in: trap off, a current drive, and on C: a
  // current directory below the root or the root.
  h.ctx.trap.SetMode(TrapMode::Off);
  h.dos.SelectDrive(Text(1, "ACD"[state % 3]));
  h.dos.ChangeDirectory((state & 4) ? "C:\\KOLM-DAT" : "C:\\");
  const bool wellFormed = defaultDrive.size() == 2 && defaultDrive[1] == ':';
  const int waitsBefore = h.terminal.Waits();
  if (!wellFormed) h.terminal.Push(ui::InputEvent::Press(ui::Key::Enter));

  Text path = typed;
  int16_t result = 0;
  try {
    result = IsValidPath(h.ctx, path, defaultDrive);
  } catch (const std::exception& e) {
    f.Fail(std::string("an exception escaped: ") + e.what());
    return f;
  }
  while (h.terminal.Pending() > 0) {  // an unanswered message box would leave its answer
    try {
      h.terminal.NextEvent();
    } catch (const std::exception&) {
      break;
    }
  }
  const std::string shown = " (typed " + Escaped(typed) + ", default drive " +
                            Escaped(defaultDrive) + ", now " + Escaped(path) + ")";
  f.Expect(result == kTrue || result == kFalse, "the result is neither true nor false" + shown);

  const auto firstKept = typed.find_first_not_of(' ');
  const Text trimmed = firstKept == Text::npos
                           ? Text()
                           : typed.substr(firstKept, typed.find_last_not_of(' ') - firstKept + 1);
  if (!wellFormed) {
    f.Expect(result == kFalse, "a malformed default drive was accepted" + shown);
    f.Expect(h.terminal.Waits() > waitsBefore, "no message for a malformed default drive" + shown);
    f.Expect(path == trimmed, "the path is not the trimmed entry" + shown);
    return f;
  }
  f.Expect(h.terminal.Waits() == waitsBefore, "a message box for a well-formed call" + shown);
  f.Expect(h.ctx.trap.mode() == TrapMode::Skip, "the trap mode is not skip afterwards" + shown);
  const Text base = !trimmed.empty() && trimmed[0] == '\\' ? defaultDrive + trimmed : trimmed;
  f.Expect(WithoutBackslashes(path) == WithoutBackslashes(base),
           "the rewrite changed more than backslashes" + shown);

  if (result == kTrue) {
    const std::string problem = CanonicalProblem(path);
    f.Expect(problem.empty(), "an accepted path is not canonical: " + problem + shown);
    f.Expect(path.find_first_of("*? ") == Text::npos, "a wildcard or blank accepted" + shown);
    f.Expect(path.size() <= 130, "an accepted path longer than DOS allows" + shown);
    if (!path.empty()) {
      const char drive = static_cast<char>(DosUpper(static_cast<uint8_t>(path[0])));
      f.Expect(drive == 'A' || drive == 'C' || drive == 'D',
               "accepted on a drive that is missing or not ready" + shown);
      f.Expect(h.dos.CurrentDriveIndex() == drive - 'A',
               "the accepted path's drive is not the current drive" + shown);
    }
    // Accepted again unchanged, unless the closing backslash made it longer
    // than the listing probe takes (129 characters typed without it).
    if (path.size() <= 129) {
      Text again = path;
      const int16_t second = IsValidPath(h.ctx, again, defaultDrive);
      f.Expect(second == kTrue && again == path,
               "an accepted path is not accepted again unchanged: " + Escaped(again) + shown);
    }
  }
  f.Expect(fixture.Untouched(), "the check changed the drives" + shown);
  return f;
}

}  // namespace kolm::fuzz
