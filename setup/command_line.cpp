#include "setup/command_line.h"

#include <getopt.h>

#include <algorithm>
#include <array>
#include <vector>

#include "core/shown_text.h"

#ifndef KOLMINST_VERSION
#error "the build defines KOLMINST_VERSION, the project's version"
#endif

namespace kolm {
namespace {

constexpr std::string_view kProgram = "kolminst";
// As in LICENSE, whose copyright line this is.
constexpr std::string_view kCopyright = "Copyright (c) 2026 The kolminst developers";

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

namespace {

// The option table in getopt_long's terms. Each option's code is its short
// letter, or kLongOnly plus its row for an option without one, so that a
// code leads back to its row; optstring starts with ':' so that a missing
// value is told apart from an unknown option.
constexpr int kLongOnly = 256;

class GetoptTable {
 public:
  explicit GetoptTable(std::span<const CommandLineOption> options) : options_(options) {
    shorts_ = ":";
    names_.reserve(options.size());
    for (std::size_t row = 0; row < options.size(); ++row) {
      const CommandLineOption& o = options[row];
      const bool takesValue = !o.value.empty();
      names_.emplace_back(o.name.substr(2));  // without "--"
      int code = kLongOnly + static_cast<int>(row);
      if (o.shortName.size() == 2) {
        code = static_cast<unsigned char>(o.shortName[1]);
        shorts_ += o.shortName[1];
        if (takesValue) shorts_ += ':';
      }
      longs_.push_back({nullptr, takesValue ? required_argument : no_argument, nullptr, code});
    }
    for (std::size_t row = 0; row < options.size(); ++row) longs_[row].name = names_[row].c_str();
    longs_.push_back({nullptr, 0, nullptr, 0});
  }

  const char* Shorts() const { return shorts_.c_str(); }
  const option* Longs() const { return longs_.data(); }

  // The row of the option with getopt_long's code `code`, or nothing.
  const CommandLineOption* Row(int code) const {
    for (std::size_t row = 0; row < options_.size(); ++row)
      if (longs_[row].val == code) return &options_[row];
    return nullptr;
  }

  // The options whose long name starts with `given` (without "--").
  std::vector<std::string_view> Candidates(std::string_view given) const {
    std::vector<std::string_view> found;
    for (const CommandLineOption& o : options_)
      if (o.name.substr(2).starts_with(given)) found.push_back(o.name);
    return found;
  }

 private:
  std::span<const CommandLineOption> options_;
  std::string shorts_;
  std::vector<std::string> names_;
  std::vector<option> longs_;
};

// "--source or --skip-failed", "--a, --b or --c"
std::string Alternatives(const std::vector<std::string_view>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " or " : ", ";
    text += names[i];
  }
  return text;
}

// The refusal of an argument that getopt_long did not take ('?'): `arg` is
// the argument it stopped at, `code` its optopt.
[[noreturn]] void RefuseOption(const GetoptTable& table, std::string_view arg, int code) {
  // A long option given a value it does not take: optopt is its code.
  if (code != 0) {
    if (const CommandLineOption* o = table.Row(code); o && arg.starts_with("--"))
      RefuseCommandLine("option " + std::string(o->name) + " takes no value");
    // A short option that is not in the table: optopt is its letter.
    RefuseCommandLine("unknown option " + ShownArgument(std::string{'-', static_cast<char>(code)}));
  }
  // A long option that is unknown or ambiguous: optopt is 0, and the table
  // tells which.
  const std::string_view name = arg.substr(0, arg.find('='));
  const std::string_view given = name.substr(std::min<std::size_t>(2, name.size()));
  const std::vector<std::string_view> candidates = table.Candidates(given);
  if (!given.empty() && candidates.size() > 1) {
    RefuseCommandLine("ambiguous option " + ShownArgument(name) + ": " + Alternatives(candidates));
  }
  RefuseCommandLine("unknown option " + ShownArgument(given.empty() ? arg : name));
}

}  // namespace

CommandLine ParseCommandLine(std::span<const char* const> args,
                             std::span<const CommandLineOption> options) {
  const GetoptTable table(options);
  // getopt_long reorders the pointers (not the strings) so that the
  // arguments that are no options come last; argv[0] is the program.
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(kProgram.data()));
  for (const char* arg : args) argv.push_back(const_cast<char*>(arg));
  argv.push_back(nullptr);
  const int argc = static_cast<int>(argv.size() - 1);

  // optind = 0 starts getopt_long afresh (its position inside a bundle of
  // short options included); opterr = 0 keeps its own messages away, the
  // refusals below say it in the program's words.
  optind = 0;
  opterr = 0;
  CommandLine line;
  for (;;) {
    const int code = getopt_long(argc, argv.data(), table.Shorts(), table.Longs(), nullptr);
    if (code == -1) break;
    if (code == '?') RefuseOption(table, argv[optind - 1], optopt);
    const CommandLineOption* given = table.Row(code == ':' ? optopt : code);
    if (given == nullptr) RefuseCommandLine("unknown option " + ShownArgument(argv[optind - 1]));
    if (code == ':') {
      RefuseCommandLine("option " + std::string(given->name) + " needs a value (" +
                        std::string(given->value) + ")");
    }
    given->apply(line, optarg != nullptr ? std::string_view(optarg) : std::string_view());
    // --help and --version answer by themselves: what follows is of no
    // concern.
    if (line.action != CommandLine::Action::Install) return line;
  }
  if (optind < argc) RefuseCommandLine("unexpected argument " + ShownArgument(argv[optind]));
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
      "--skip-failed skipped; 3 not installed, or output that could not be\n"
      "written; 2 a wrong command line.\n"
      "\n"
      "Environment:\n"
      "  KOLMINST_DRIVES  the DOS drives, as LETTER=PATH;... (the absolute path\n"
      "                   of a folder, or of a FAT disk image that ,rw ,ro or\n"
      "                   ,partition=N may follow); without it, A: is the\n"
      "                   current folder and C: the home folder\n"
      "\n"
      "The manual page kolminst(1) describes the dialogs, the keys and the exit\n"
      "status.\n";
  return text;
}

std::string VersionLine() {
  return std::string(kProgram) + " " KOLMINST_VERSION;
}

std::string VersionText() {
  return VersionLine() + "\n" + std::string(kCopyright) +
         "\n"
         "License MIT: <https://opensource.org/licenses/MIT>.\n"
         "This is free software: you are free to change and redistribute it.\n"
         "There is NO WARRANTY, to the extent permitted by law.\n";
}

}  // namespace kolm
