// DIR, the interpreter's listing of a directory: the DOS layout with its
// header, one entry a line or five a row (/W), or the names alone (/B).
#pragma once

namespace kolm {

class CommandContext;
struct ParsedCommand;

// Lists the directory or the names matching the pattern that the command's
// argument gives (the current directory's entries without one).
void ListDirectory(CommandContext& context, const ParsedCommand& cmd);

}  // namespace kolm
