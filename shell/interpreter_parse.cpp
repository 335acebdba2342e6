/*
 * Splits a command line in one pass of decisions: line ends, blanks and "@" are stripped, then
 * label, drive change, built-in and program are tried in that order, and the first match settles
 * the kind. Only the last two have a tail, which SplitTail cuts in three independent ways, since
 * built-ins, batch files and host programs each read it differently. Nothing is kept between
 * calls.
 */
#include "shell/interpreter_parse.h"

#include <algorithm>
#include <string_view>

namespace kolm {
namespace {

// Characters that end the name of a built-in command: "CD..", "CD\",
// "DIR/W", "ECHO.", "MD\X".
bool EndsBuiltinWord(char c) {
  return IsArgumentSeparator(c) ||
         std::string_view("/\\.+:\"<>|[]").find(c) != std::string_view::npos;
}

// Characters that end a program name; drive, path and extension belong to it.
bool EndsProgramWord(char c) {
  return IsArgumentSeparator(c) || std::string_view("/+\"<>|").find(c) != std::string_view::npos;
}

bool IsLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Needs cmd.tail set and the four lists empty, as it only appends.
void SplitTail(ParsedCommand& cmd) {
  const Text& t = cmd.tail;
  const std::size_t n = t.size();
  // Arguments and switches.
  for (std::size_t i = 0; i < n;) {
    if (IsArgumentSeparator(t[i])) {
      ++i;
      continue;
    }
    const bool isSwitch = t[i] == '/';
    // Starting behind the slash guarantees progress, because the scan stops at a slash. A lone "/"
    // yields an empty switch, and "/W/P" yields "W" and "P".
    std::size_t j = isSwitch ? i + 1 : i;
    while (j < n && !IsArgumentSeparator(t[j]) && t[j] != '/') ++j;
    if (isSwitch) {
      cmd.switches.push_back(t.substr(i + 1, j - i - 1));
    } else {
      cmd.arguments.push_back(t.substr(i, j - i));
    }
    i = j;
  }
  // Batch parameters.
  for (std::size_t i = 0; i < n;) {
    if (IsArgumentSeparator(t[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < n && !IsArgumentSeparator(t[j])) ++j;
    cmd.parameters.push_back(t.substr(i, j - i));
    i = j;
  }
  // Words of a host program's argument vector.
  Text word;
  // Kept apart from word.empty() so that "" in quotes still counts as an empty word.
  bool inWord = false;
  bool quoted = false;
  // Quotes may open inside a word: a"b c"d becomes the single word ab cd. An unclosed quote runs
  // to the end of the tail.
  for (char c : t) {
    if (c == '"') {
      quoted = !quoted;
      inWord = true;
    } else if (IsCommandBlank(c) && !quoted) {
      if (inWord) cmd.words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) cmd.words.push_back(word);
}

}  // namespace

bool IsCommandBlank(char c) {
  return c == ' ' || c == '\t';
}

bool IsArgumentSeparator(char c) {
  return IsCommandBlank(c) || c == ',' || c == ';' || c == '=';
}

Text TrimCommandBlanks(const Text& text) {
  std::size_t b = 0, e = text.size();
  while (b < e && IsCommandBlank(text[b])) ++b;
  while (e > b && IsCommandBlank(text[e - 1])) --e;
  return text.substr(b, e - b);
}

bool IsBuiltinCommand(const Text& upperWord) {
  return FindBuiltinCommand(upperWord, BuiltinCommands()) != nullptr;
}

ParsedCommand ParseCommandLine(const Text& line, std::span<const BuiltinCommand> commands) {
  ParsedCommand cmd;
  std::size_t end = line.size();
  while (end > 0 && (line[end - 1] == '\r' || line[end - 1] == '\n')) --end;
  std::size_t pos = 0;
  while (pos < end && IsCommandBlank(line[pos])) ++pos;
  while (pos < end && line[pos] == '@') {
    cmd.silent = true;
    ++pos;
    while (pos < end && IsCommandBlank(line[pos])) ++pos;
  }
  // A line of only "@" leaves here as Empty with silent set; past this point rest[0] exists.
  if (pos == end) return cmd;
  const Text rest = line.substr(pos, end - pos);

  if (rest[0] == ':') {
    cmd.kind = CommandKind::Label;
    cmd.word = rest.substr(1);
    cmd.upperWord = DosUpper(cmd.word);
    return cmd;
  }

  if (rest.size() >= 2 && IsLetter(rest[0]) && rest[1] == ':' &&
      std::all_of(rest.begin() + 2, rest.end(), IsCommandBlank)) {
    cmd.kind = CommandKind::DriveChange;
    cmd.word = rest.substr(0, 2);
    cmd.upperWord = DosUpper(cmd.word);
    return cmd;
  }

  // The short word is tried first, so "CD..\X" gives "CD" with the tail "..\X". If the table lacks
  // it, the scan restarts with fewer end characters: "A:\X.EXE/P" first gives "A", then "A:\X.EXE"
  // with the tail "/P".
  std::size_t wordEnd = 0;
  while (wordEnd < rest.size() && !EndsBuiltinWord(rest[wordEnd])) ++wordEnd;
  const Text shortWord = DosUpper(rest.substr(0, wordEnd));
  cmd.builtin = FindBuiltinCommand(shortWord, commands);
  if (cmd.builtin != nullptr) {
    cmd.kind = CommandKind::Builtin;
  } else {
    cmd.kind = CommandKind::Program;
    wordEnd = 0;
    while (wordEnd < rest.size() && !EndsProgramWord(rest[wordEnd])) ++wordEnd;
  }
  cmd.word = rest.substr(0, wordEnd);
  cmd.upperWord = DosUpper(cmd.word);
  cmd.tail = rest.substr(wordEnd);
  SplitTail(cmd);
  return cmd;
}

}  // namespace kolm
