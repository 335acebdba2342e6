// What an unattended installation writes to standard error, as the tests
// look at it: message lines and one progress line per copied file.
#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace kolm::test {

// The failure message as its line: the line break became one blank, the
// blanks around it stay.
inline const std::string kFailureLine =
    "Das Programm wurde auf Ihrem System nicht ordnungsgemäß installiert.            Führen "
    "Sie das Installationsprogramm erneut aus!";

inline bool IsProgressLine(const std::string& line) {
  return line.rfind("Quelldatei:  ", 0) == 0;
}

inline std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The lines that are (or are not) progress lines, in their order.
inline std::vector<std::string> LinesWhere(const std::string& text, bool progress) {
  std::vector<std::string> lines;
  for (const std::string& line : LinesOf(text))
    if (IsProgressLine(line) == progress) lines.push_back(line);
  return lines;
}

// Whether `line` is `before`, then a decimal number, then `after`.
inline bool IsNumberBetween(const std::string& line, const std::string& before,
                            const std::string& after) {
  if (line.size() <= before.size() + after.size() || line.rfind(before, 0) != 0 ||
      line.compare(line.size() - after.size(), after.size(), after) != 0)
    return false;
  const std::string number = line.substr(before.size(), line.size() - before.size() - after.size());
  return number.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace kolm::test
