// A tmux server of its own for one test: one detached window whose shell
// runs a command and stays alive behind it, so that the screen can still
// be read after the command ended.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "toolkit/term/process.h"

namespace kolm::test {

class TmuxSession {
 public:
  // True when tmux can be run here.
  static bool Available();

  // Starts the server on a socket named after the process and a counter,
  // with a width x height window running `command` (a program and its
  // arguments, run directly).
  TmuxSession(const std::vector<std::string>& command, int width = 80, int height = 25);
  // Kills the server.
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  bool started() const { return started_; }

  // Runs a tmux command against this server.
  ProcessResult Tmux(const std::vector<std::string>& args);
  void SendKeys(const std::vector<std::string>& keys);
  void SendLiteral(const std::string& bytes);
  // The pane's rows as text, or with the SGR sequences of their colours.
  std::string Capture(bool escapes = false);
  // A format expanded for the pane, such as "#{alternate_on}".
  std::string Format(const std::string& format);
  // Polls the screen until `done` holds for it; returns that screen, or
  // empty when `done` never held (the wait ends only a hang: kHangGuard).
  std::string WaitFor(const std::function<bool(const std::string&)>& done, bool escapes = false);
  std::string WaitForText(const std::string& text);
  // The process of the program the window's shell runs, or -1.
  int ProgramPid();

 private:
  std::string socket_;
  bool started_ = false;
};

// The row of the screen that holds `text`, or empty.
std::string RowWith(const std::string& screen, const std::string& text);

}  // namespace kolm::test
