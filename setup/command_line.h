// The installer's command line. With no arguments it installs; the options
// are one table, from which the parser reads them and --help lists them,
// so adding an option is one row (and its lines in the manual page).
#pragma once

#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kolm {

// What the command line asks for.
struct CommandLine {
  enum class Action { Install, ShowHelp, ShowVersion };
  Action action = Action::Install;

  // The installation without a terminal (--unattended) and its answers as
  // given (UTF-8); unattended_choices.h checks and converts them.
  bool unattended = false;
  std::optional<std::string> source;      // --source PATH
  std::optional<std::string> target;      // --target PATH
  std::optional<std::string> components;  // --components LIST
  bool skipFailed = false;                // --skip-failed
};

// One row of the option table.
struct CommandLineOption {
  std::string_view name;       // "--help"
  std::string_view shortName;  // "-h", or empty
  // What the option's value is called in the usage ("DIR"); empty when it
  // takes none.
  std::string_view value;
  std::string_view summary;  // its line in the usage
  void (*apply)(CommandLine& line, std::string_view value);
};

// The installer's options.
std::span<const CommandLineOption> CommandLineOptions();

// A command line that is refused; what() is one line without the program's
// name, ending in the hint to --help.
class CommandLineError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads the arguments (without the program's name) with getopt_long, as
// GNU programs do: short options bundle ("-hV"), a long option may be cut
// to any beginning that only it has ("--vers"), a value follows as
// "--name=VALUE", "--name VALUE", "-nVALUE" or "-n VALUE", and "--" ends
// the options. The options are read first, wherever they stand, and an
// option that answers by itself (--help, --version) ends the reading, as
// everything after it is of no concern. Throws CommandLineError for an
// unknown option, a beginning that several long options share (naming
// them), a stray argument, a value missing or given where none is taken,
// and an answer of the unattended installation (--source, --target,
// --components, --skip-failed) without --unattended. An option given
// twice counts as given last. getopt_long keeps its state in globals: the
// parsing starts it afresh each time, and it is not for several threads.
CommandLine ParseCommandLine(std::span<const char* const> args,
                             std::span<const CommandLineOption> options = CommandLineOptions());

// Throws the CommandLineError for the one line `what` (without the
// program's name), with the hint to --help appended.
[[noreturn]] void RefuseCommandLine(const std::string& what);

// An argument as a refusal shows it: in quotes, through ShownText, so that
// no argument can put a control sequence or a line break on the terminal.
std::string ShownArgument(std::string_view arg);

// The text --help writes: usage, what the program does, the options of the
// table, the environment it reads.
std::string UsageText(std::span<const CommandLineOption> options = CommandLineOptions());

// The first line --version writes: "kolminst 2.3.0".
std::string VersionLine();

// What --version writes: the version line, the copyright line of LICENSE
// and the licence (MIT), in lines that end in "\n".
std::string VersionText();

}  // namespace kolm
