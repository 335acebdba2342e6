#include "shell/interpreter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "core/failure.h"
#include "dos/names.h"
#include "shell/interpreter_batch.h"
#include "shell/interpreter_files.h"
#include "shell/interpreter_host.h"
#include "shell/interpreter_output.h"
#include "shell/interpreter_unpack.h"

namespace kolm {
namespace {

constexpr int kMaxBatchDepth = 16;
// A batch file that hands over to itself would run for ever, as on DOS;
// here nobody could stop it short of ending the installer.
constexpr int kMaxHandOvers = 256;

Text ExtensionOf(const Text& name) {
  const std::size_t dot = name.rfind('.');
  return dot == Text::npos ? Text() : DosUpper(name.substr(dot + 1));
}

enum class Magic { Other, Elf, Script, Dos };

constexpr std::size_t kMagicBytes = 4;

Magic MagicOf(std::string_view h) {
  const std::size_t n = h.size();
  if (n >= 4 && h[0] == 0x7F && h[1] == 'E' && h[2] == 'L' && h[3] == 'F') return Magic::Elf;
  if (n >= 2 && h[0] == '#' && h[1] == '!') return Magic::Script;
  if (n >= 2 && ((h[0] == 'M' && h[1] == 'Z') || (h[0] == 'Z' && h[1] == 'M'))) return Magic::Dos;
  return Magic::Other;
}

// Whether the installer may start the open host file: asked of the kernel
// for the descriptor itself, or where it cannot answer so, read from the
// run bits. A file of an image has no host descriptor and no run bit, so it
// is never started as a host program.
bool IsExecutable(int fd) {
  if (fd < 0) return false;
  if (::faccessat(fd, "", X_OK, AT_EMPTY_PATH) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  struct stat st {};
  return ::fstat(fd, &st) == 0 && (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
}

// Runs a host program; its output goes to `outputFd`, or when that is -1
// to the console, converted to CP437 lines.
HostRun RunOnConsole(Console& console, const HostProgram& program, int outputFd) {
  OutputTranslator translator;
  const HostRun run = RunHostProgram(program, outputFd, [&](std::string_view bytes) {
    const Text text = translator.Feed(bytes);
    if (!text.empty()) console.Write(text);
  });
  const Text rest = translator.Finish();
  if (!rest.empty()) console.Write(rest);
  if (!translator.AtLineStart()) console.Write("\r\n");
  return run;
}

}  // namespace

struct CommandInterpreter::Batch {
  std::vector<Text> parameters;  // %0 is the name as written
  // A batch file started without CALL: its lines and parameters replace
  // this one's.
  std::optional<std::pair<std::vector<Text>, std::vector<Text>>> next;
};

struct CommandInterpreter::Program {
  DriveFile& file;  // opened by the DOS layer, read only
  Text path;        // as it was opened
  Text name;        // the DOS name, upper-cased: "KOLM-SPR.EXE"
};

CommandInterpreter::CommandInterpreter(dos::Dos& dos, Console& console,
                                       std::span<const BuiltinCommand> commands)
    : commands_(commands), context_(dos, console, [this](const Text& commandLine) {
        Execute(ParseCommandLine(commandLine, commands_), nullptr, true);
      }) {}

void CommandInterpreter::Run(const Text& commandLine) {
  Execute(ParseCommandLine(commandLine, commands_), nullptr, false);
}

void CommandInterpreter::Execute(const ParsedCommand& cmd, Batch* batch, bool called) {
  try {
    switch (cmd.kind) {
      case CommandKind::Empty:
      case CommandKind::Label:
        return;
      case CommandKind::DriveChange:
        context_.dos().SelectDrive(cmd.word);
        return;
      case CommandKind::Builtin:
        RunBuiltin(cmd);
        return;
      case CommandKind::Program:
        RunProgram(cmd, batch, called);
        return;
    }
  } catch (const std::bad_alloc&) {
    throw Failure(kOutOfMemory);
  } catch (const Failure& f) {
    context_.SayFailure(f.number());
  } catch (const std::exception&) {
    context_.SayFailure(kDeviceIoError);
  }
}

void CommandInterpreter::RunBuiltin(const ParsedCommand& cmd) {
  if (cmd.builtin->switches == Switches::Refused && !cmd.switches.empty()) {
    return context_.Line(Cp437("Ungültiger Schalter - /") + cmd.switches.front());
  }
  cmd.builtin->run(context_, cmd);
}

// --- Programs ---

void CommandInterpreter::RunProgram(const ParsedCommand& cmd, Batch* batch, bool called) {
  const Text& word = cmd.word;
  auto [dirPart, name] = SplitPath(word);
  if (name.empty() || HasWildcards(word) || name == "." || name == "..") {
    return context_.Say("Befehl oder Dateiname nicht gefunden");
  }
  const bool hasExtension = name.find('.') != Text::npos;
  std::vector<Text> candidates;
  if (hasExtension) {
    candidates.push_back(word);
  } else {
    candidates = {word + ".COM", word + ".EXE", word + ".BAT", word};
  }

  for (const Text& candidate : candidates) {
    // The file is opened once and read through the DOS layer alone: what it
    // is, its lines, the program started from it.
    std::optional<DriveFile> file;
    try {
      file.emplace(context_.dos(), candidate);
    } catch (const Failure& f) {
      if (IsDeviceFailure(f.number())) return context_.SayFailure(f.number());
      // A file that is there but cannot be read is told; anything else is
      // no program of that name.
      const auto entry = context_.dos().EntryOf(candidate);
      if (entry && !entry->directory) {
        return context_.Line("Zugriff verweigert - "_cp + DosUpper(entry->name));
      }
      continue;
    }
    Program program{*file, candidate, DosUpper(dos::CutTo83(SplitPath(candidate).second))};
    const Text ext = ExtensionOf(program.name);
    const bool dosExtension = ext == "COM" || ext == "EXE";

    if (ext == "BAT") {
      std::vector<Text> lines = BatchLines(file->Contents());
      file.reset();
      std::vector<Text> parameters{word};
      parameters.insert(parameters.end(), cmd.parameters.begin(), cmd.parameters.end());
      if (batch != nullptr && !called) {
        batch->next.emplace(std::move(lines), std::move(parameters));
        return;
      }
      return RunBatch(std::move(lines), std::move(parameters));
    }
    const Magic magic = MagicOf(file->Head(kMagicBytes));
    if (magic == Magic::Elf || magic == Magic::Script) {
      const int host = context_.dos().HostDescriptor(file->number());
      if (IsExecutable(host)) return RunHost(program, host, cmd, magic == Magic::Script);
      if (dosExtension) return context_.Line("Zugriff verweigert - "_cp + program.name);
      continue;
    }
    if (magic == Magic::Dos || dosExtension) return RunDosProgram(program);
  }
  context_.Say("Befehl oder Dateiname nicht gefunden");
}

void CommandInterpreter::RunBatch(std::vector<Text> lines, std::vector<Text> parameters) {
  if (batchDepth_ >= kMaxBatchDepth) {
    return context_.Say("Zu viele verschachtelte Stapelverarbeitungsdateien");
  }
  // The depth and, around the outermost batch file, the ECHO state come
  // back however the batch file ends.
  struct Nesting {
    CommandInterpreter& self;
    const bool outermost = self.batchDepth_ == 0;
    const bool echoBefore = self.context_.echo();
    explicit Nesting(CommandInterpreter& s) : self(s) {
      if (outermost) self.context_.SetEcho(true);
      ++self.batchDepth_;
    }
    ~Nesting() {
      --self.batchDepth_;
      if (outermost) self.context_.SetEcho(echoBefore);
    }
  } nesting(*this);

  for (int handOvers = 0;; ++handOvers) {
    if (handOvers > kMaxHandOvers) {
      context_.Say("Stapelverarbeitung abgebrochen: zu viele Aufrufe");
      break;
    }
    Batch batch{std::move(parameters), std::nullopt};
    for (const Text& raw : lines) {
      const Text line = ExpandParameters(raw, batch.parameters);
      const ParsedCommand cmd = ParseCommandLine(line, commands_);
      if (cmd.kind == CommandKind::Empty || cmd.kind == CommandKind::Label) continue;
      if (context_.echo() && !cmd.silent) {
        context_.console().Write("\r\n" + context_.dos().CurrentDirectory() + ">" +
                                 TrimCommandBlanks(line) + "\r\n");
      }
      Execute(cmd, &batch, false);
      if (batch.next) break;
    }
    if (!batch.next) break;
    lines = std::move(batch.next->first);
    parameters = std::move(batch.next->second);
  }
}

void CommandInterpreter::RunHost(const Program& program, int file, const ParsedCommand& cmd,
                                 bool script) {
  const dos::HostFd here = context_.dos().OpenCurrentDirectory();
  HostProgram host;
  host.file = file;
  host.script = script;
  host.argv = {Utf8Of(program.name)};
  for (const Text& w : cmd.words) host.argv.push_back(Utf8Of(w));
  host.directory = here.get();
  const HostRun run = RunOnConsole(context_.console(), host, context_.console().PassthroughFd());
  if (run.started) return;
  switch (run.error) {
    case ENOMEM:
    case E2BIG:
    case EAGAIN:
      return context_.SayFailure(kOutOfMemory);
    case EACCES:
    case EPERM:
      return context_.Line("Zugriff verweigert - "_cp + program.name);
    default:
      return context_.Line(
          Cp437("Dieses Programm kann auf diesem System nicht ausgeführt werden: ") + program.name);
  }
}

void CommandInterpreter::RunDosProgram(Program& program) {
  UnpackDosProgram(context_, program.file, program.path, program.name, unpack_);
}

}  // namespace kolm
