// FAT images made with mtools (mformat, mcopy, mmd, mattrib, mdel) for the
// tests of image drives, and the programs run without a shell. Tests that
// need them skip where mtools is not installed.
//
//   if (!test::HaveMtools()) GTEST_SKIP() << test::kNoMtools;
//   test::Mtools("mformat", image, {"-C", "-f", "1440", "-v", "KOLMDAT", "::"});
//   test::Mtools("mcopy", image, {"-m", "/tmp/x/KOLM-DAT.EXE", "::"});
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace kolm::test {

inline constexpr const char* kNoMtools =
    "mtools (mformat, mcopy) is not installed; the image tests need it (Debian package mtools)";

// What a program run gave: its exit status (-1 when a signal ended it) and
// its standard output.
struct ProgramRun {
  int status = -1;
  std::string output;
};

// Runs a program found on PATH with its arguments, no shell between, its
// standard error discarded. Returns its status and standard output, or
// nothing when it cannot be started. mtools' check of a geometry against
// real diskette drives is switched off for it (MTOOLS_SKIP_CHECK): the
// tests make odd images on purpose.
inline std::optional<ProgramRun> RunProgramForStatus(const std::vector<std::string>& argv) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e)
    if (std::strncmp(*e, "MTOOLS_SKIP_CHECK=", 18) != 0) env.emplace_back(*e);
  env.emplace_back("MTOOLS_SKIP_CHECK=1");
  std::vector<char*> args, envp;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  args.push_back(nullptr);
  envp.push_back(nullptr);

  int out[2];
  if (::pipe(out) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, out[1]);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string output;
  char buffer[4096];
  ssize_t got;
  while (spawned == 0 && (got = ::read(out[0], buffer, sizeof buffer)) != 0) {
    if (got > 0)
      output.append(buffer, static_cast<std::size_t>(got));
    else if (errno != EINTR)
      break;
  }
  ::close(out[0]);
  if (spawned != 0) return std::nullopt;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return ProgramRun{WIFEXITED(status) ? WEXITSTATUS(status) : -1, std::move(output)};
}

// The standard output of a program run as RunProgramForStatus runs it, or
// nothing when it cannot be started or ends with a status other than 0.
inline std::optional<std::string> RunProgram(const std::vector<std::string>& argv) {
  std::optional<ProgramRun> run = RunProgramForStatus(argv);
  if (!run || run->status != 0) return std::nullopt;
  return std::move(run->output);
}

inline bool HaveMtools() {
  static const bool have = RunProgram({"mformat", "--version"}).has_value() &&
                           RunProgram({"mcopy", "--version"}).has_value();
  return have;
}

// Runs an mtools program on an image ("mcopy", image, {"-m", file, "::"}
// is mcopy -i image -m file ::) and returns its standard output; throws
// std::runtime_error when it fails.
inline std::string Mtools(const std::string& tool, const std::filesystem::path& image,
                          const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {tool, "-i", image.string()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const std::optional<std::string> output = RunProgram(argv);
  if (!output) {
    std::string command;
    for (const std::string& a : argv) command += " " + a;
    throw std::runtime_error("failed:" + command);
  }
  return *output;
}

}  // namespace kolm::test
