#include "shell/interpreter_batch.h"

#include <utility>

#include "shell/interpreter_files.h"

namespace kolm {

// The parameters %0 ... %9 and %% of a batch line; %NAME% stands for a
// variable of the DOS environment, of which this interpreter keeps none.
Text ExpandParameters(const Text& line, const std::vector<Text>& parameters) {
  Text out;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '%' || i + 1 >= line.size()) {
      out += line[i];
      continue;
    }
    const char c = line[i + 1];
    if (c == '%') {
      out += '%';
      ++i;
    } else if (c >= '0' && c <= '9') {
      const auto n = static_cast<std::size_t>(c - '0');
      if (n < parameters.size()) out += parameters[n];
      ++i;
    } else {
      const std::size_t close = line.find('%', i + 1);
      if (close == Text::npos) {
        out += line[i];
      } else {
        i = close;
      }
    }
  }
  return out;
}

// The lines of a batch file: up to a Ctrl+Z, each without its CR LF.
std::vector<Text> BatchLines(Text content) {
  if (const auto eof = content.find(kEndOfFile); eof != Text::npos) content.resize(eof);
  std::vector<Text> lines;
  std::size_t start = 0;
  while (start < content.size()) {
    std::size_t end = content.find('\n', start);
    if (end == Text::npos) end = content.size();
    Text line = content.substr(start, end - start);
    while (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

}  // namespace kolm
