// The real terminal back-end in a locale whose character set is ISO-8859-1,
// on a pty: the forms, the text screen and the replay of what standard
// error held back all come in Latin-1, its own glyphs where it has them
// and the ASCII stand-ins for the others.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "support/temp_folder.h"
#include "toolkit/term/latin1_locale.h"
#include "toolkit/term/pty_session.h"

namespace kolm::test {
namespace {

TEST(Latin1Terminal, FormsTextScreenAndHeldErrorsInTheLocalesSet) {
  TempFolder folder;
  const std::string why = MakeLatin1Locale(folder.path());
  if (!why.empty()) GTEST_SKIP() << why;
  PtySession demo({KOLM_TERM_DEMO},
                  {"TERM=xterm-256color", std::string("LANG=") + kLatin1Locale,
                   "LOCPATH=" + folder.path().string()},
                  folder.path());
  ASSERT_TRUE(demo.WaitFor("waiting for events"));
  EXPECT_NE(demo.output().find("Umlaute: \xE4\xF6\xFC\xC4\xD6\xDC\xDF, Schattierung: .##"),
            std::string::npos)
      << ::testing::PrintToString(demo.output());
  demo.Send("u");
  ASSERT_TRUE(demo.WaitFor("event 1: key u"));
  demo.Send("q");
  EXPECT_EQ(demo.Finish(), 0);
  const std::string& out = demo.output();
  EXPECT_NE(out.find("Meldung f\xFCr den Fehlerkanal: #=#\r\n"), std::string::npos)
      << ::testing::PrintToString(out.substr(out.size() > 300 ? out.size() - 300 : 0));
  EXPECT_NE(out.find("Vorf\xFChrung beendet nach 2 Ereignissen: #=#\xE4"), std::string::npos);
  EXPECT_EQ(out.find("\xC3"), std::string::npos) << "UTF-8 reached the terminal";
}

}  // namespace
}  // namespace kolm::test
