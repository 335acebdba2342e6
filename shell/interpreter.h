// The built-in command interpreter: a small part of the DOS one, enough for
// the command lines and batch files of an installation. It works in the OS
// layer's current drive and directory, so "CD.." changes the installer's
// own current directory, and it never starts a host shell.
//
// Commands, the rows of one table (shell/interpreter_commands.cpp):
// MD/MKDIR, RD/RMDIR, DEL/ERASE (with wildcards), CD/CHDIR, DIR (/W wide,
// /B names only), CLS, ECHO, REM, TYPE, CALL; and a drive change "C:". Any
// other word names a program, found as .COM, .EXE or .BAT (in that order)
// in the named or the current directory:
// - a batch file runs line by line in the same interpreter (ECHO state, the
//   echo of each line behind the prompt, "@", %0 to %9, labels ignored; a
//   batch file started from a batch file without CALL takes its place);
// - a host program (ELF, or a "#!" script, with its run bit) runs natively in
//   the current directory with the arguments of the line;
// - a DOS program with an archive behind its stub is unpacked into the
//   current directory: the helper program kolminst-unpack decodes it in a
//   process of its own, so the archive's parser never runs in the
//   installer, and hands the entries over as records; the interpreter
//   writes each file through the DOS layer, as every other write
//   (shell/interpreter_unpack.h);
// - anything else gets a short German message, and the interpreter goes on.
// Every file on a drive, on a folder as on an image, is read through a
// numbered file of the DOS layer, opened once: a batch file's lines, the
// bytes TYPE shows, the header that tells what a program is. A host program
// is started (fexecve) from the host descriptor behind that one open file;
// a file of an image has none and no run bit, so nothing on an image is
// started as a host program. The helper gets that descriptor too (read
// only), or for a file of an image a sealed memory file with its bytes. A
// started program changes into the current directory by its descriptor, so
// no name is looked up twice; an image's directory is none it can work in.
// Exit statuses are not examined.
//
// Layer shell/: the command interpreter, the self-extracting archives and
// the console they print to; shell/unpack/ is the unpacking helper program.
// It may include dos/, toolkit/ and core/, never services/.
#pragma once

#include <filesystem>
#include <span>
#include <utility>
#include <vector>

#include "core/text.h"
#include "dos/dos.h"
#include "shell/console.h"
#include "shell/interpreter_commands.h"
#include "shell/interpreter_context.h"
#include "shell/interpreter_parse.h"
#include "shell/interpreter_unpack.h"

namespace kolm {

class CommandInterpreter {
 public:
  // Knows the built-in commands of `commands` (which must outlive it).
  CommandInterpreter(dos::Dos& dos, Console& console,
                     std::span<const BuiltinCommand> commands = BuiltinCommands());
  CommandInterpreter(const CommandInterpreter&) = delete;
  CommandInterpreter& operator=(const CommandInterpreter&) = delete;

  // Runs one command line to its end; whatever goes wrong is told on the
  // console. Throws only Failure(7) when memory runs out.
  void Run(const Text& commandLine);

  bool EchoOn() const { return context_.echo(); }

  // The program that unpacks self-extracting archives. Unless one is set
  // here, it is the one FindUnpackHelper finds (shell/unpack_helper.h).
  void SetUnpackHelper(std::filesystem::path helper) { unpack_.helper = std::move(helper); }
  // Told the helper's process number while it runs (shell/unpack_helper.h).
  void SetHelperWatch(HelperWatch watch) { unpack_.watch = watch; }

 private:
  struct Batch;
  struct Program;

  void Execute(const ParsedCommand& cmd, Batch* batch, bool called);
  void RunBuiltin(const ParsedCommand& cmd);
  void RunBatch(std::vector<Text> lines, std::vector<Text> parameters);
  void RunProgram(const ParsedCommand& cmd, Batch* batch, bool called);
  void RunHost(const Program& program, int file, const ParsedCommand& cmd, bool script);
  void RunDosProgram(Program& program);

  std::span<const BuiltinCommand> commands_;
  CommandContext context_;
  int batchDepth_ = 0;
  UnpackSettings unpack_;
};

}  // namespace kolm
