// What the interpreter's own commands work on, and the rules of paths and
// messages they share with the interpreter.
#pragma once

#include <functional>
#include <string_view>
#include <utility>

#include "core/text.h"
#include "dos/dos.h"
#include "shell/console.h"

namespace kolm {

// "SUB\*.TXT" gives "SUB\" and "*.TXT"; "C:X" gives "C:" and "X".
std::pair<Text, Text> SplitPath(const Text& path);

bool HasWildcards(const Text& name);

// "C:" alone.
bool IsDriveOnly(const Text& path);

// Whether the pattern matches every name.
bool MatchesEverything(const Text& pattern);

// Whether the failure is one of the drive or its medium (not there, not
// ready, write-protected, unreadable): such a failure is told as it is,
// where a failure of the name gets the command's own message.
bool IsDeviceFailure(int number);

// The drives of the DOS layer, the console, the interpreter's ECHO state
// and the way back into the interpreter that CALL takes; and the writing of
// the interpreter's lines and messages.
class CommandContext {
 public:
  // `call` runs a command line as CALL does: a batch file it names runs to
  // its end, and then the caller goes on.
  CommandContext(dos::Dos& dos, Console& console, std::function<void(const Text&)> call);

  dos::Dos& dos() const { return dos_; }
  Console& console() const { return console_; }

  // Whether a batch file shows each of its lines behind the prompt.
  bool echo() const { return echo_; }
  void SetEcho(bool on) { echo_ = on; }

  void Call(const Text& commandLine) const { call_(commandLine); }

  // Writes a line (CP437) and its line break.
  void Line(const Text& text) const;
  // Writes a message given as UTF-8 and its line break.
  void Say(std::string_view utf8) const;
  // Tells a failure of the DOS layer.
  void SayFailure(int number) const;

  bool Exists(const Text& path) const;
  bool IsDirectory(const Text& path) const;
  // The absolute directory that the directory part of a path names.
  Text DirectoryOf(const Text& directoryPart) const;

 private:
  dos::Dos& dos_;
  Console& console_;
  bool echo_ = true;
  std::function<void(const Text&)> call_;
};

}  // namespace kolm
