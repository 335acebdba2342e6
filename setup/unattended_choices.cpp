/*
 * Turns the raw option strings of the command line into checked answers, refusing the command line
 * at the first one that does not fit. Paths are converted to CP437 and tested character by
 * character. The component list is split at commas, and each item is looked up in the manifest by
 * number or file name and marked in a vector indexed by component number.
 */
#include "setup/unattended_choices.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <string_view>

namespace kolm {
namespace {

// A path as the path dialog's entry could hold it: every character one
// that can be typed there.
Text TypedPath(std::string_view option, const std::string& path) {
  const std::optional<Text> text = TryCp437(path);
  // Compared as unsigned char, CP437 bytes from 128 up pass; as negative signed values they would
  // count as control characters.
  const bool typeable = text && std::all_of(text->begin(), text->end(),
                                            [](unsigned char c) { return c >= ' ' && c != 127; });
  if (!typeable) {
    RefuseCommandLine("option " + std::string(option) + ": " + ShownArgument(path) +
                      " cannot be typed into the path dialog");
  }
  // Reached only with a value in text, because RefuseCommandLine throws.
  return *text;
}

// The file name of a file-table row without the blanks that pad it.
Text FileName(const FileEntry& file) {
  const std::size_t end = file.Name.find_last_not_of(' ');
  return end == Text::npos ? Text() : file.Name.substr(0, end + 1);
}

// The number of the component that `item` names, or 0 for none.
int ComponentNamed(const Manifest& m, std::string_view item) {
  // An item of digits only is a number and is never tried as a file name. "007" gives 7; "0", a
  // number above ComponentCount and one too large for int all give 0.
  if (!item.empty() && item.find_first_not_of("0123456789") == std::string_view::npos) {
    int number = 0;
    const auto [end, error] = std::from_chars(item.data(), item.data() + item.size(), number);
    const bool whole = error == std::errc() && end == item.data() + item.size();
    return whole && number >= 1 && number <= m.ComponentCount ? number : 0;
  }
  const std::optional<Text> name = TryCp437(item);
  if (!name) return 0;
  for (int row = 1; row < static_cast<int>(m.FileTable.size()) && row <= m.FileCount; ++row) {
    const FileEntry& file = m.FileTable[row];
    if (file.Component >= 1 && file.Component <= m.ComponentCount &&
        DosUpper(FileName(file)) == DosUpper(*name))
      return file.Component;
  }
  return 0;
}

std::vector<int16_t> ChosenComponents(const Manifest& m, const std::string& list) {
  // One element more than there are components, so that numbers index it directly: "2,1,2" with
  // three components gives {kFalse, kTrue, kTrue, kFalse}.
  std::vector<int16_t> chosen(static_cast<std::size_t>(m.ComponentCount) + 1, kFalse);
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = list.find(',', start);
    // Without a further comma the count is still larger than what remains, and substr stops at the
    // end. After a trailing comma start equals the size, which yields an empty item and so a
    // refusal.
    const std::string item = list.substr(start, comma - start);
    if (item.empty()) {
      RefuseCommandLine("option --components: an empty component in " + ShownArgument(list));
    }
    const int number = ComponentNamed(m, item);
    if (number == 0) {
      std::string known = "a number from 1 to " + std::to_string(m.ComponentCount);
      if (m.FileCount >= 1 && m.FileTable.size() > 1)
        known += " or a file name such as " + Utf8Of(FileName(m.FileTable[1]));
      RefuseCommandLine("option --components: unknown component " + ShownArgument(item) + " (" +
                        known + ")");
    }
    chosen[static_cast<std::size_t>(number)] = kTrue;
    if (comma == std::string::npos) return chosen;
    start = comma + 1;
  }
}

}  // namespace

UnattendedChoices UnattendedChoicesOf(const CommandLine& line, const Manifest& manifest) {
  UnattendedChoices choices;
  if (line.source) choices.source = TypedPath("--source", *line.source);
  if (line.target) choices.target = TypedPath("--target", *line.target);
  if (line.components) choices.components = ChosenComponents(manifest, *line.components);
  choices.skipFailed = line.skipFailed;
  return choices;
}

}  // namespace kolm
