// The real terminal back-end in a locale whose character set is ISO-8859-1,
// on a pty: the forms, the text screen and the replay of what standard
// error held back all come in Latin-1, its own glyphs where it has them;
// the forms and the text screen draw the lines and shades it lacks with
// the terminal's alternate set, and the replay, which writes no sequence,
// with the ASCII stand-ins.
#include <gtest/gtest.h>
#include <signal.h>

#include <optional>
#include <string>

#include "support/temp_folder.h"
#include "toolkit/term/descriptions.h"
#include "toolkit/term/latin1_locale.h"
#include "toolkit/term/pty_session.h"
#include "toolkit/term/vt_screen.h"

namespace kolm::test {
namespace {

TEST(Latin1Terminal, FormsTextScreenAndHeldErrorsInTheLocalesSet) {
  TempFolder folder;
  const std::string why = MakeLatin1Locale(folder.path());
  if (!why.empty()) GTEST_SKIP() << why;
  struct Set {
    std::string acsc, smacs, rmacs;
  };
  const std::optional<Set> set =
      FromSystemDescription("xterm-256color", [](const ui::term::CapabilityLookup& capability) {
        return Set{capability("acsc"), capability("smacs"), capability("rmacs")};
      });
  ASSERT_TRUE(set);
  PtySession demo({KOLM_TERM_DEMO},
                  {"TERM=xterm-256color", std::string("LANG=") + kLatin1Locale,
                   "LOCPATH=" + folder.path().string()},
                  folder.path());
  ASSERT_TRUE(demo.WaitForInputWait()) << ::testing::PrintToString(demo.output());
  VtScreen screen(80, 25, set->acsc, VtScreen::Bytes::Latin1);
  screen.Feed(demo.output());
  EXPECT_NE(screen.Dump().find("Umlaute: äöüÄÖÜß, Schattierung: ▒▒▒"), std::string::npos)
      << screen.Dump();
  demo.Send("u");
  ASSERT_TRUE(demo.WaitFor("event 1: key u"));
  demo.Send("q");
  EXPECT_EQ(demo.Finish(), 0);
  const std::string& out = demo.output();
  EXPECT_NE(out.find("Meldung f\xFCr den Fehlerkanal: #=#\r\n"), std::string::npos)
      << ::testing::PrintToString(out.substr(out.size() > 300 ? out.size() - 300 : 0));
  // ▒═ from the set, █ (which it lacks) as the stand-in, ä as Latin-1's.
  EXPECT_NE(out.find("Vorf\xFChrung beendet nach 2 Ereignissen: " + set->smacs + "aq" + set->rmacs +
                     "#\xE4"),
            std::string::npos)
      << ::testing::PrintToString(out.substr(out.size() > 300 ? out.size() - 300 : 0));
  EXPECT_EQ(out.find("\xC3"), std::string::npos) << "UTF-8 reached the terminal";
}

}  // namespace
}  // namespace kolm::test
