// The interpreter's own commands, one row each: the command's names, what
// it does with switches, and the function that runs it. The parser knows a
// built-in command by this table and the interpreter runs the row the
// parser found, so a new command is its row and its function.
#pragma once

#include <span>
#include <string_view>

namespace kolm {

class CommandContext;
struct ParsedCommand;

// What a command does with switches ("/W").
enum class Switches {
  Taken,    // it is given them: DIR reads its own, ECHO, REM and CALL keep them in their text
  Refused,  // it takes none: any switch is told as invalid and the command does not run
};

struct BuiltinCommand {
  // Upper case, and none of the characters that end a command word
  // (separators and /\.+:"<>|[]), or the parser would never see it.
  std::string_view name;   // "MD"
  std::string_view alias;  // the same command's other name ("MKDIR"), or empty
  Switches switches;
  void (*run)(CommandContext& context, const ParsedCommand& cmd);
};

// The interpreter's commands.
std::span<const BuiltinCommand> BuiltinCommands();

// The row whose name or alias is the word (upper case), or null.
const BuiltinCommand* FindBuiltinCommand(std::string_view upperWord,
                                         std::span<const BuiltinCommand> commands);

}  // namespace kolm
