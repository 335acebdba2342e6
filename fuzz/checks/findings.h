// What a property check found: empty when every property held, otherwise
// one line per broken property. Both the fuzzers and the corpus replay in
// the test suite run the same checks and report these lines.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace kolm::fuzz {

// Bytes as a C string literal would write them, for messages.
inline std::string Escaped(std::string_view bytes) {
  std::string out = "\"";
  for (unsigned char c : bytes) {
    if (c == '\\' || c == '"') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out + "\"";
}

class Findings {
 public:
  // Records `what` when `holds` is false; returns `holds`.
  bool Expect(bool holds, const std::string& what) {
    if (!holds) text_ += what + "\n";
    return holds;
  }
  void Fail(const std::string& what) { text_ += what + "\n"; }
  bool ok() const { return text_.empty(); }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// The fuzzers' verdict: a broken property stops the run like a crash, with
// the findings and the input on standard error.
inline void StopOnFindings(const Findings& findings, std::string_view input) {
  if (findings.ok()) return;
  std::fprintf(stderr, "property broken for input %s:\n%s", Escaped(input).c_str(),
               findings.text().c_str());
  __builtin_trap();
}

}  // namespace kolm::fuzz
