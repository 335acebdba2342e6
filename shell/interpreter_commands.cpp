/*
 * Carries out the built-in commands and holds the table that leads to them. The parser finds a row
 * through FindBuiltinCommand, and the interpreter calls the row's function with the shared
 * context, through which the command reaches the drives, the console and the ECHO state. Most
 * failures are told on the spot and the next argument is tried. A Failure that leaves a command
 * function ends that command and is reported by the interpreter's Execute.
 */
#include "shell/interpreter_commands.h"

#include <algorithm>
#include <array>
#include <optional>

#include "core/failure.h"
#include "dos/names.h"
#include "shell/interpreter_context.h"
#include "shell/interpreter_dir.h"
#include "shell/interpreter_files.h"
#include "shell/interpreter_parse.h"

namespace kolm {
namespace {

void MakeDirectories(CommandContext& context, const ParsedCommand& cmd) {
  if (cmd.arguments.empty()) return context.Say("Erforderlicher Parameter fehlt");
  for (const Text& path : cmd.arguments) {
    try {
      context.dos().MakeDirectory(path);
    } catch (const Failure& f) {
      // Device failures are sorted out first, so that Exists is not asked about a path on a drive
      // that has just failed.
      if (IsDeviceFailure(f.number())) {
        context.SayFailure(f.number());
      } else if (context.Exists(path)) {
        context.Say("Verzeichnis existiert bereits");
      } else {
        context.Say("Verzeichnis kann nicht erstellt werden");
      }
    }
  }
}

void RemoveDirectories(CommandContext& context, const ParsedCommand& cmd) {
  if (cmd.arguments.empty()) return context.Say("Erforderlicher Parameter fehlt");
  for (const Text& path : cmd.arguments) {
    try {
      const Text absolute = context.dos().AbsolutePath(path);
      // Each drive has its own current directory, so the path is compared with that of its own
      // drive: RD D:\X is refused while D: stands in \X, even if C: is the current drive. Both
      // sides are upper-cased because case does not matter in DOS names.
      if (DosUpper(absolute) == DosUpper(context.dos().CurrentDirectoryOf(absolute[0]))) {
        context.Say("Das aktuelle Verzeichnis kann nicht entfernt werden");
        continue;
      }
      context.dos().RemoveDirectory(path);
    } catch (const Failure& f) {
      if (IsDeviceFailure(f.number())) {
        context.SayFailure(f.number());
      } else {
        context.Say("Ungültiger Pfad, kein Verzeichnis oder Verzeichnis nicht leer");
      }
    }
  }
}

void Delete(CommandContext& context, const ParsedCommand& cmd) {
  if (cmd.arguments.empty()) return context.Say("Erforderlicher Parameter fehlt");
  for (const Text& path : cmd.arguments) {
    auto [dirPart, name] = SplitPath(path);
    // Refused are a path without a file name, "." and "..", the plain name of a directory, and a
    // pattern that matches everything. Only this argument is skipped.
    if (name.empty() || name == "." || name == ".." ||
        (!HasWildcards(name) && context.IsDirectory(path)) || MatchesEverything(name)) {
      // DOS asks before it empties a whole directory; nobody can be asked here.
      context.Say(
          "Alle Dateien des Verzeichnisses würden gelöscht - ohne Rückfrage nicht ausgeführt");
      continue;
    }
    // Asked before the loop, since the loop itself says nothing when no entry matches.
    if (context.dos().FindFirst(path).empty()) {
      context.Say("Datei nicht gefunden");
      continue;
    }
    const Text dir = context.DirectoryOf(dirPart);
    for (const dos::DirEntry& entry : context.dos().ListDirectory(dir)) {
      if (entry.directory || !dos::MatchesPattern(name, entry.name)) continue;
      // A root directory already ends in a backslash: "C:\" gives "C:\A.TXT", while "C:\TEMP"
      // needs one added to give "C:\TEMP\A.TXT".
      const Text target = dir.back() == '\\' ? dir + entry.name : dir + "\\" + entry.name;
      try {
        context.dos().DeleteFile(target);
      } catch (const Failure& f) {
        // With the drive gone the remaining files would fail too, so the whole command ends; any
        // other failure concerns this file alone and the loop goes on.
        if (f.number() == kDeviceUnavailable || f.number() == kDiskNotReady) throw;
        context.Line(Cp437("Zugriff verweigert - ") + DosUpper(entry.name));
      }
    }
  }
}

void ChangeDirectory(CommandContext& context, const ParsedCommand& cmd) {
  if (cmd.arguments.size() > 1) return context.Line("Zu viele Parameter - "_cp + cmd.arguments[1]);
  if (cmd.arguments.empty()) return context.Line(context.dos().CurrentDirectory());
  const Text& path = cmd.arguments.front();
  // A bare drive such as "D:" only shows that drive's current directory; nothing is changed.
  if (IsDriveOnly(path)) {
    if (!context.dos().DriveExists(path[0])) return context.SayFailure(kDeviceUnavailable);
    return context.Line(context.dos().CurrentDirectoryOf(path[0]));
  }
  try {
    context.dos().ChangeDirectory(path);
  } catch (const Failure& f) {
    if (IsDeviceFailure(f.number())) return context.SayFailure(f.number());
    context.Say("Ungültiges Verzeichnis");
  }
}

void Echo(CommandContext& context, const ParsedCommand& cmd) {
  const Text& tail = cmd.tail;
  // The dot is dropped and the rest printed as it stands, so "ECHO." gives an empty line and
  // "ECHO.ON" prints ON without switching anything.
  if (!tail.empty() && tail[0] == '.') return context.Line(tail.substr(1));
  if (!tail.empty() && !IsArgumentSeparator(tail[0])) return context.Line(tail);
  // Only one separator is dropped, so further leading blanks are printed with the message; the
  // trimmed, upper-cased word serves just the tests for empty, ON and OFF.
  const Text message = tail.empty() ? Text() : tail.substr(1);
  const Text word = DosUpper(TrimCommandBlanks(message));
  if (word.empty()) {
    return context.Say(context.echo() ? "ECHO ist eingeschaltet" : "ECHO ist ausgeschaltet");
  }
  if (word == "ON") {
    context.SetEcho(true);
  } else if (word == "OFF") {
    context.SetEcho(false);
  } else {
    context.Line(message);
  }
}

void Type(CommandContext& context, const ParsedCommand& cmd) {
  if (cmd.arguments.empty()) return context.Say("Erforderlicher Parameter fehlt");
  for (const Text& path : cmd.arguments) {
    std::optional<DriveFile> file;
    try {
      // Thrown inside the try so that a wildcard path takes the same way to a message as a file
      // that cannot be opened.
      if (HasWildcards(path)) throw Failure(kBadFileName);
      file.emplace(context.dos(), path);
    } catch (const Failure& f) {
      if (f.number() == kDeviceUnavailable || f.number() == kDiskNotReady) throw;
      context.Say(context.Exists(path) ? "Zugriff verweigert" : "Datei nicht gefunden");
      continue;
    }
    // The file's bytes are CP437 already; only bare line feeds are completed.
    bool lastCr = false, lineOpen = false;
    // The two flags live outside the lambda because a CR LF pair may be split between pieces:
    // "A\r" followed by "\n" must not gain a second CR.
    Text out;
    file->ForEachPiece([&](std::string_view piece) {
      out.clear();
      bool more = true;
      for (const char c : piece) {
        // What precedes the Ctrl+Z in this piece is still written below before false is returned.
        if (c == kEndOfFile) {
          more = false;
          break;
        }
        if (c == '\n' && !lastCr) out += '\r';
        out += c;
        lastCr = c == '\r';
        lineOpen = c != '\n';
      }
      context.console().Write(out);
      return more;
    });
    // Text that stops within a line is closed here: "A\nB" comes out as "A\r\nB\r\n". An empty
    // file prints nothing.
    if (lineOpen) context.console().Write("\r\n");
  }
}

// The interpreter's callback parses the tail as a command line of its own and marks it as called,
// so a batch file returns here instead of taking its caller's place.
void Call(CommandContext& context, const ParsedCommand& cmd) {
  context.Call(cmd.tail);
}

void ClearScreen(CommandContext& context, const ParsedCommand&) {
  context.console().Clear();
}

// Its row takes switches, because a remark containing a "/" would otherwise be refused.
void Remark(CommandContext&, const ParsedCommand&) {}

// The parser and the runner know a built-in command by its row here and by
// nothing else.
constexpr std::array kCommands{
    BuiltinCommand{"CALL", "", Switches::Taken, Call},
    BuiltinCommand{"CD", "CHDIR", Switches::Refused, ChangeDirectory},
    BuiltinCommand{"CLS", "", Switches::Refused, ClearScreen},
    BuiltinCommand{"DEL", "ERASE", Switches::Refused, Delete},
    BuiltinCommand{"DIR", "", Switches::Taken, ListDirectory},
    BuiltinCommand{"ECHO", "", Switches::Taken, Echo},
    BuiltinCommand{"MD", "MKDIR", Switches::Refused, MakeDirectories},
    BuiltinCommand{"RD", "RMDIR", Switches::Refused, RemoveDirectories},
    BuiltinCommand{"REM", "", Switches::Taken, Remark},
    BuiltinCommand{"TYPE", "", Switches::Refused, Type},
};

}  // namespace

std::span<const BuiltinCommand> BuiltinCommands() {
  return kCommands;
}

// The comparison is exact, so the word must arrive upper-cased. The result points into `commands`
// and is valid as long as that table; null means no built-in command.
const BuiltinCommand* FindBuiltinCommand(std::string_view upperWord,
                                         std::span<const BuiltinCommand> commands) {
  // Without the test for an empty alias, an empty word would match the first row that has none.
  const auto row = std::find_if(commands.begin(), commands.end(), [&](const BuiltinCommand& c) {
    return upperWord == c.name || (!c.alias.empty() && upperWord == c.alias);
  });
  return row == commands.end() ? nullptr : &*row;
}

}  // namespace kolm
