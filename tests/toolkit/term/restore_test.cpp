// The terminal restored from outside the terminal object (RestoreTerminal,
// which the installer calls before its last message), and the terminal
// object used on afterwards, on a pty with every byte recorded. The
// terminal must go on from the restored state: read keys one by one on the
// text screen, write nothing that leaves full-screen mode a second time,
// and switch every mode on again when it returns.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/temp_folder.h"
#include "toolkit/term/mode_switches.h"
#include "toolkit/term/pty_session.h"

namespace kolm::test {
namespace {

// How often the output switches `mode` off.
int TimesSwitchedOff(const std::string& out, const std::string& mode) {
  int times = 0;
  for (const ModeSwitch& s : ModeSwitches(out))
    if (s.mode == mode && s.set == SetAtReset(mode)) ++times;
  return times;
}

TEST(RestoredFromOutside, TheTerminalGoesOnFromTheRestoredState) {
  TempFolder folder;
  PtySession demo({KOLM_TERM_DEMO}, {"TERM=xterm-256color", "LANG=C.UTF-8"}, folder.path());
  ASSERT_TRUE(demo.WaitFor("waiting for events"));
  const std::size_t from = demo.output().find("waiting for events");

  demo.Send("r");
  const std::string restored = "restored, any key goes on\r\n";
  ASSERT_TRUE(demo.WaitFor(restored, from)) << ::testing::PrintToString(demo.output().substr(from));
  // One key, no Enter: it reaches the program only when read key by key.
  demo.Send("x");
  ASSERT_TRUE(demo.WaitFor("after the restore: key x", from))
      << "the key did not come through on its own: "
      << ::testing::PrintToString(demo.output().substr(from));
  ASSERT_TRUE(demo.WaitFor("back after the restore: key x", from))
      << ::testing::PrintToString(demo.output().substr(from));

  demo.Send("q");
  EXPECT_EQ(demo.Finish(), 0);
  const std::string& out = demo.output();
  EXPECT_TRUE(ModesLeftSwitched(out).empty()) << ::testing::PrintToString(ModesLeftSwitched(out));

  const std::size_t written = out.find("after the restore: key x", from);
  const std::size_t back = out.find("back after the restore: key x", from);
  // The restore left full-screen mode; neither the text screen nor the
  // return left it again.
  const std::string span = out.substr(from, back - from);
  for (const char* mode : {"?1049", "?1000", "?1006", "?25"})
    EXPECT_EQ(TimesSwitchedOff(span, mode), 1) << mode << " in " << ::testing::PrintToString(span);
  const std::vector<std::string> on = ModesSwitchedOn(out.substr(written));
  for (const char* mode : {"?1049", "?1000", "?1006", "keypad"})
    EXPECT_NE(std::find(on.begin(), on.end(), mode), on.end()) << mode << " not on again";
}

}  // namespace
}  // namespace kolm::test
