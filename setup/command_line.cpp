#include "setup/command_line.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "core/shown_text.h"

#ifndef KOLMINST_VERSION
#error "the build defines KOLMINST_VERSION, the project's version"
#endif

namespace kolm {
namespace {

constexpr std::string_view kProgram = "kolminst";

void AskForHelp(CommandLine& line, std::string_view) {
  line.action = CommandLine::Action::ShowHelp;
}
void AskForVersion(CommandLine& line, std::string_view) {
  line.action = CommandLine::Action::ShowVersion;
}
void InstallUnattended(CommandLine& line, std::string_view) {
  line.unattended = true;
}
void ChooseSource(CommandLine& line, std::string_view path) {
  line.source = std::string(path);
}
void ChooseTarget(CommandLine& line, std::string_view path) {
  line.target = std::string(path);
}
void ChooseComponents(CommandLine& line, std::string_view list) {
  line.components = std::string(list);
}
void SkipFailed(CommandLine& line, std::string_view) {
  line.skipFailed = true;
}

constexpr std::array kOptions{
    CommandLineOption{"--help", "-h", "", "show this help and end", AskForHelp},
    CommandLineOption{"--version", "-V", "", "show the version and end", AskForVersion},
    CommandLineOption{"--unattended", "", "", "install without a terminal or questions",
                      InstallUnattended},
    CommandLineOption{"--source", "", "PATH", "unattended: the source directory (DOS path)",
                      ChooseSource},
    CommandLineOption{"--target", "", "PATH", "unattended: the target directory (DOS path)",
                      ChooseTarget},
    CommandLineOption{"--components", "", "LIST",
                      "unattended: the components, numbers or file names", ChooseComponents},
    CommandLineOption{"--skip-failed", "", "", "unattended: go on past a file that fails to copy",
                      SkipFailed},
};

// The first answer of the unattended installation the line gives, or
// nothing.
std::optional<std::string_view> UnattendedAnswerGiven(const CommandLine& line) {
  if (line.source) return "--source";
  if (line.target) return "--target";
  if (line.components) return "--components";
  if (line.skipFailed) return "--skip-failed";
  return std::nullopt;
}

}  // namespace

std::string ShownArgument(std::string_view arg) {
  return "'" + ShownText(arg) + "'";
}

void RefuseCommandLine(const std::string& what) {
  throw CommandLineError(what + "; see '" + std::string(kProgram) + " --help'");
}

std::span<const CommandLineOption> CommandLineOptions() {
  return kOptions;
}

CommandLine ParseCommandLine(std::span<const char* const> args,
                             std::span<const CommandLineOption> options) {
  CommandLine line;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg.size() < 2 || arg[0] != '-' || arg == "--")
      RefuseCommandLine("unexpected argument " + ShownArgument(arg));
    // "--name=VALUE" carries its value; a short option never does.
    const bool isLong = arg.starts_with("--");
    const std::size_t equals = isLong ? arg.find('=') : std::string_view::npos;
    const std::string_view name = arg.substr(0, equals);
    const auto option = std::find_if(options.begin(), options.end(), [&](const auto& o) {
      return name == o.name || (!isLong && name == o.shortName);
    });
    if (option == options.end()) RefuseCommandLine("unknown option " + ShownArgument(name));
    std::string_view value;
    if (option->value.empty()) {
      if (equals != std::string_view::npos) {
        RefuseCommandLine("option " + std::string(option->name) + " takes no value");
      }
    } else if (equals != std::string_view::npos) {
      value = arg.substr(equals + 1);
    } else if (i + 1 < args.size()) {
      value = args[++i];
    } else {
      RefuseCommandLine("option " + std::string(option->name) + " needs a value (" +
                        std::string(option->value) + ")");
    }
    option->apply(line, value);
    if (line.action != CommandLine::Action::Install) return line;
  }
  if (!line.unattended) {
    if (const auto answer = UnattendedAnswerGiven(line))
      RefuseCommandLine("option " + std::string(*answer) + " needs --unattended");
  }
  return line;
}

std::string UsageText(std::span<const CommandLineOption> options) {
  // "  -h, --help" or "      --name=VALUE", then the summary in one column.
  auto left = [](const CommandLineOption& o) {
    std::string text = o.shortName.empty() ? "    " : std::string(o.shortName) + ", ";
    text += o.name;
    if (!o.value.empty()) text += "=" + std::string(o.value);
    return text;
  };
  std::size_t width = 0;
  for (const auto& o : options) width = std::max(width, left(o).size());

  std::string text =
      "Usage: kolminst [OPTION]...\n"
      "Installs KOLM-DAT 2.3 from the files of its distribution diskette in the\n"
      "current folder (or the mounted diskette), in full-screen German dialogs on\n"
      "the terminal. With no option it starts the installation.\n"
      "\n"
      "Options:\n";
  for (const auto& o : options) {
    const std::string l = left(o);
    text += "  " + l + std::string(width - l.size() + 2, ' ') + std::string(o.summary) + "\n";
  }
  text +=
      "\n"
      "Unattended installation (--unattended): the same installation without a\n"
      "terminal. Each dialog gets the answer that Enter gives, or the one an option\n"
      "names; a question that comes a second time is answered \"Beenden\". PATH is\n"
      "typed into the path dialog (C:\\DOS\\KOLM-DAT); LIST names components by\n"
      "number (1 to 8) or file name (KOLM-HLP.TXT), comma-separated. Messages and a\n"
      "line per copied file go to standard error, the summary to standard output,\n"
      "in UTF-8. Exit status: 0 installed; 4 installed without the files that\n"
      "--skip-failed skipped; 3 not installed; 2 a wrong command line.\n"
      "\n"
      "Environment:\n"
      "  KOLMINST_DRIVES  the DOS drives, as LETTER=DIRECTORY;... (absolute\n"
      "                   directories); without it, A: is the current folder\n"
      "                   and C: the home folder\n"
      "\n"
      "The manual page kolminst(1) describes the dialogs, the keys and the exit\n"
      "status.\n";
  return text;
}

std::string VersionLine() {
  return std::string(kProgram) + " " KOLMINST_VERSION;
}

}  // namespace kolm
