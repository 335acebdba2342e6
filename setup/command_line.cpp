#include "setup/command_line.h"

#include <algorithm>
#include <array>
#include <cstdio>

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

constexpr std::array kOptions{
    CommandLineOption{"--help", "-h", "", "show this help and end", AskForHelp},
    CommandLineOption{"--version", "-V", "", "show the version and end", AskForVersion},
};

// An argument as the error line shows it: in quotes, with every byte that
// is not printable ASCII written as \xNN, so that no argument can put a
// control sequence or a line break on the terminal.
std::string Shown(std::string_view arg) {
  std::string out = "'";
  for (const unsigned char c : arg) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out + "'";
}

[[noreturn]] void Refuse(const std::string& what) {
  throw CommandLineError(what + "; see '" + std::string(kProgram) + " --help'");
}

}  // namespace

std::span<const CommandLineOption> CommandLineOptions() {
  return kOptions;
}

CommandLine ParseCommandLine(std::span<const char* const> args,
                             std::span<const CommandLineOption> options) {
  CommandLine line;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg.size() < 2 || arg[0] != '-' || arg == "--") Refuse("unexpected argument " + Shown(arg));
    // "--name=VALUE" carries its value; a short option never does.
    const bool isLong = arg.starts_with("--");
    const std::size_t equals = isLong ? arg.find('=') : std::string_view::npos;
    const std::string_view name = arg.substr(0, equals);
    const auto option = std::find_if(options.begin(), options.end(), [&](const auto& o) {
      return name == o.name || (!isLong && name == o.shortName);
    });
    if (option == options.end()) Refuse("unknown option " + Shown(name));
    std::string_view value;
    if (option->value.empty()) {
      if (equals != std::string_view::npos) {
        Refuse("option " + std::string(option->name) + " takes no value");
      }
    } else if (equals != std::string_view::npos) {
      value = arg.substr(equals + 1);
    } else if (i + 1 < args.size()) {
      value = args[++i];
    } else {
      Refuse("option " + std::string(option->name) + " needs a value (" +
             std::string(option->value) + ")");
    }
    option->apply(line, value);
    if (line.action != CommandLine::Action::Install) return line;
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
