// Parsing of one DOS command line, as the command interpreter reads it:
// a pure function from the line's text to its parts, so that the rules can
// be checked as a table.
#pragma once

#include <span>
#include <vector>

#include "core/text.h"
#include "shell/interpreter_commands.h"

namespace kolm {

enum class CommandKind {
  Empty,        // nothing but blanks (or a lone @)
  Label,        // ":NAME", a jump label of a batch file: does nothing
  DriveChange,  // "C:" alone
  Builtin,      // one of the interpreter's own commands, a row of their table
  Program,      // anything else: a program or batch file name
};

struct ParsedCommand {
  CommandKind kind = CommandKind::Empty;
  bool silent = false;  // the line started with @: a batch file does not echo it
  // The command word as written: "CD" for "CD..", "A:\KOLM-SPR" for a program
  // line, "C:" for a drive change.
  Text word;
  // The command word upper-cased (DOS upper-casing): what Builtin commands
  // are told apart by.
  Text upperWord;
  // The row of the command table that a Builtin command is; null for the
  // other kinds.
  const BuiltinCommand* builtin = nullptr;
  // Everything after the command word, as written ("..", "/W", " ERGEBNIS").
  Text tail;
  // The tail split at the DOS separators (blank, tab, comma, semicolon,
  // equals sign) with the switches taken out: "DIR C:\X/W" gives "C:\X".
  std::vector<Text> arguments;
  // The text of each switch without its slash, as written: "DIR/W/p" gives
  // "W" and "p".
  std::vector<Text> switches;
  // The tail split at the DOS separators with switches left in place: the
  // parameters %1 ... of a batch file.
  std::vector<Text> parameters;
  // The tail split at blanks and tabs, double quotes grouping and removed:
  // the argument vector of a host program.
  std::vector<Text> words;
};

// A blank of a command line: space or tab.
bool IsCommandBlank(char c);
// What separates the arguments of a command: a blank, comma, semicolon or
// equals sign.
bool IsArgumentSeparator(char c);
// The text without the blanks at its start and its end.
Text TrimCommandBlanks(const Text& text);

// Whether the word (upper case) names one of the interpreter's own commands.
bool IsBuiltinCommand(const Text& upperWord);

// The parts of the line; a command word that a row of `commands` names is
// a Builtin command, any other a program.
ParsedCommand ParseCommandLine(const Text& line,
                               std::span<const BuiltinCommand> commands = BuiltinCommands());

}  // namespace kolm
