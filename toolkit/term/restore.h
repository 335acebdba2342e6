// Putting the terminal back on every way out of the program.
//
// While the full-screen interface runs, the terminal is in the program's
// modes (no echo, keys one by one), on the alternate screen, with the
// cursor hidden and mouse reporting on. All of this must be undone when
// the program ends: normally, by an exception, by exit() from anywhere, by
// std::terminate, and by the signals SIGINT, SIGTERM, SIGHUP and SIGQUIT.
// The signal path uses only async-signal-safe calls: it writes sequences
// prepared beforehand with write(2), puts back the saved terminal modes,
// discards pending input (late mouse reports would otherwise land in the
// shell), and then lets the signal end the program with its default action
// (the shell sees status 128 + signal).
//
// Standard error is held back while the full-screen interface is shown:
// when it is the terminal, descriptor 2 is pointed at an unlinked
// temporary file, and what was written there is replayed on the normal
// screen when full-screen mode is left (a message would otherwise be
// overdrawn, or scribble over the forms), in the terminal's character set.
//
// Ctrl+Z (SIGTSTP) leaves full-screen mode and puts back the modes the
// terminal had at the start before the program stops, and enters
// full-screen mode again when the program continues; the input loop is
// woken to repaint. Continued in the background, the program stops again
// (SIGTTOU) until it is the foreground, where an ending signal still gets
// through: the shell's kill sends SIGTERM and SIGCONT to a stopped job.
//
// In the background the terminal is not the program's: a signal that ends
// it there switches no mode and sets no terminal modes (either would
// change the shell's terminal, and would stop the program again); only what
// standard error held is written, with SIGTTOU blocked so that it goes out
// even where the terminal stops background writers.
#pragma once

#include <sys/types.h>

#include <string>

#include "toolkit/term/glyph_table.h"

namespace kolm::ui {

// Restores the terminal now if the full-screen interface has it: leaves
// full-screen mode, puts back the terminal modes and standard error and
// replays what standard error held. Safe to call at any time, any number
// of times; a no-op when nothing is to be restored.
void RestoreTerminal();

// Calls RestoreTerminal when it goes out of scope: on the normal end of a
// block and when an exception leaves it.
class TerminalGuard {
 public:
  TerminalGuard() = default;
  TerminalGuard(const TerminalGuard&) = delete;
  TerminalGuard& operator=(const TerminalGuard&) = delete;
  ~TerminalGuard() { RestoreTerminal(); }
};

namespace term {

// Prepares restoring for the terminal on standard input and output: saves
// its current modes as the ones to restore, installs the signal handlers
// and the exit and terminate hooks, opens the wake-up pipe and the file
// that holds standard error. Must come before curses is set up (curses
// then leaves these signals to us). Throws std::system_error when the
// wake-up pipe cannot be made.
void ArmRestore();
// Undoes ArmRestore: the signal handlers and the terminate hook before it
// come back, the descriptors are closed. Full-screen mode must have been
// left.
void DisarmRestore();

// The sequences that leave full-screen mode (every mode of the mode list
// off, see modes.h) and enter it again after a stop (every mode on).
void SetSequences(const std::string& leave, const std::string& enter);
// What standard error held back (UTF-8, as the program writes it) is
// replayed in the character set of this table; UTF-8 until this is set.
void SetHeldErrorsCharset(const GlyphTable& glyphs);
// Saves the terminal's current modes as the program's own (after curses
// has set them up).
void SaveProgramModes();

// Whether the terminal is in full-screen mode has one record, kept here in
// plain data that the signal path reads and clears. The terminal marks it
// when it switches with curses; RestoreTerminal and the signals clear it
// when they leave full-screen mode behind curses' back; the terminal asks
// FullScreenMarked before every switch. On holds standard error back, off
// ends the holding (without replaying: see ReplayHeldErrors).
void MarkFullScreen(bool on);
bool FullScreenMarked();
// Enters full-screen mode again, and marks it, after RestoreTerminal left
// it behind curses' back, the way the program comes back after a stop
// (one function does both): the program's modes, then every mode on, which
// hides the cursor. curses still believes the terminal is its own; the
// caller has it draw the whole screen anew.
void ReenterFullScreen();
// Sets the program's modes (on) or the saved ones (off) outside full-screen
// mode, so that input can be read key by key on the text screen.
void UseProgramModes(bool on);

// A child process that must not outlive the program (the unpacking helper
// while it runs), or -1 for none: a signal that ends the program kills it
// (SIGKILL) and reaps it first. Kept in plain data that the signal path
// reads; set from the main thread.
void SetChildToEnd(pid_t pid);

// Writes what standard error held back to standard error and empties the
// holding file.
void ReplayHeldErrors();
// Discards input that is still on its way (late mouse reports).
void DrainInput();

// A descriptor that becomes readable when the terminal changed its size or
// the program continued after a stop; read its bytes to clear it.
int WakeFd();

}  // namespace term
}  // namespace kolm::ui
