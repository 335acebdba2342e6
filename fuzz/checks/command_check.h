// Property check of the command interpreter's line parsing.
//
// Input: the command line (CP437 bytes).
//
// Properties: the parts put together give the line back (the command word
// and its tail are the line after the leading blanks and @ signs, without
// its line end); the upper-cased word is the word upper-cased; a built-in
// command is one the interpreter knows; the arguments, switches and batch
// parameters hold every non-separator character of the tail exactly once
// and no separator; the host program's words are the tail without quotes
// and without blanks outside them; a line end changes nothing.
#pragma once

#include <numeric>
#include <string>
#include <string_view>

#include "fuzz/checks/findings.h"
#include "shell/interpreter_parse.h"

namespace kolm::fuzz {

inline bool IsCommandSeparator(char c) {
  return c == ' ' || c == '\t' || c == ',' || c == ';' || c == '=';
}

inline Text WithoutSeparators(std::string_view text) {
  Text out;
  for (char c : text)
    if (!IsCommandSeparator(c)) out += c;
  return out;
}

inline Findings CheckCommandLine(std::string_view data) {
  Findings f;
  const Text line(data);
  const std::string shown = " (line " + Escaped(line) + ")";
  const ParsedCommand cmd = ParseCommandLine(line);

  // The line as the parser sees it: without its line end, leading blanks
  // and @ signs.
  std::size_t end = line.size();
  while (end > 0 && (line[end - 1] == '\r' || line[end - 1] == '\n')) --end;
  std::size_t pos = 0;
  bool silent = false;
  while (pos < end && (line[pos] == ' ' || line[pos] == '\t' || line[pos] == '@')) {
    silent = silent || line[pos] == '@';
    ++pos;
  }
  const Text rest = line.substr(pos, end - pos);
  f.Expect(cmd.silent == silent, "the @ sign was not seen" + shown);
  f.Expect(cmd.upperWord == DosUpper(cmd.word), "the upper-cased word differs" + shown);

  switch (cmd.kind) {
    case CommandKind::Empty:
      f.Expect(rest.empty(), "a command taken for an empty line" + shown);
      break;
    case CommandKind::Label:
      f.Expect(!rest.empty() && rest[0] == ':' && cmd.word == rest.substr(1),
               "a label that is not the rest of the line" + shown);
      break;
    case CommandKind::DriveChange:
      f.Expect(rest.size() >= 2 && cmd.word == rest.substr(0, 2) && cmd.word[1] == ':' &&
                   rest.find_first_not_of(" \t", 2) == Text::npos,
               "a drive change that is not a letter and a colon alone" + shown);
      break;
    case CommandKind::Builtin:
    case CommandKind::Program: {
      f.Expect(!rest.empty(), "an empty line taken for a command" + shown);
      f.Expect(cmd.word + cmd.tail == rest, "word " + Escaped(cmd.word) + " and tail " +
                                                Escaped(cmd.tail) + " are not the line" + shown);
      if (cmd.kind == CommandKind::Builtin) {
        f.Expect(IsBuiltinCommand(cmd.upperWord), "an unknown built-in command" + shown);
      }
      std::size_t argumentBytes = 0;
      for (const Text& a : cmd.arguments) {
        f.Expect(!a.empty(), "an empty argument" + shown);
        f.Expect(a.find_first_of(" \t,;=/") == Text::npos,
                 "a separator or slash in the argument " + Escaped(a) + shown);
        argumentBytes += a.size();
      }
      for (const Text& s : cmd.switches) {
        f.Expect(s.find_first_of(" \t,;=/") == Text::npos,
                 "a separator or slash in the switch " + Escaped(s) + shown);
        argumentBytes += s.size() + 1;
      }
      const Text bare = WithoutSeparators(cmd.tail);
      f.Expect(argumentBytes == bare.size(),
               "the arguments and switches do not hold the tail's characters once" + shown);
      Text joined;
      for (const Text& p : cmd.parameters) {
        f.Expect(!p.empty() && p.find_first_of(" \t,;=") == Text::npos,
                 "a batch parameter " + Escaped(p) + " empty or with a separator" + shown);
        joined += p;
      }
      f.Expect(joined == bare, "the batch parameters are not the tail's characters" + shown);
      Text words;
      for (const Text& w : cmd.words) words += w;
      Text unquoted;
      bool quoted = false;
      for (char c : cmd.tail) {
        if (c == '"')
          quoted = !quoted;
        else if (quoted || (c != ' ' && c != '\t'))
          unquoted += c;
      }
      f.Expect(words == unquoted, "the program's words are not the tail's characters" + shown);
      break;
    }
  }

  const ParsedCommand again = ParseCommandLine(Text(line.substr(0, end)) + "\r\n");
  f.Expect(again.kind == cmd.kind && again.word == cmd.word && again.tail == cmd.tail &&
               again.arguments == cmd.arguments && again.switches == cmd.switches &&
               again.parameters == cmd.parameters && again.words == cmd.words,
           "a line end changes the parse" + shown);
  return f;
}

}  // namespace kolm::fuzz
