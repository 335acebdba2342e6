/*
 * Runs one modal form on a scripted 60 by 20 terminal: Enter is queued before ShowModal, so the
 * form's loop finds it at once, and the cmdOk handler it reaches hides the form, which lets
 * ShowModal return.
 */
#include <gtest/gtest.h>

#include "dialogs/toolkit/screen_dump.h"
#include "dialogs/toolkit/scripted_terminal.h"
#include "dialogs/toolkit/test_form.h"
#include "dialogs/toolkit/toolkit.h"

namespace kolm::ui {
namespace {

TEST(Smoke, ShowsAndCloses) {
  ScriptedTerminal term(60, 20);
  Toolkit ui(term);
  std::vector<std::string> clicks;
  ui.RegisterForm(testing::TestFormDesign(), {{"cmdOk", [&] {
                                                 clicks.push_back("ok");
                                                 ui.HideForm(ui.Form("frmTest"));
                                               }}});
  term.Push(InputEvent::Press(Key::Enter));
  ui.ShowModal(ui.Form("frmTest"));
  ASSERT_EQ(clicks.size(), 1u);
}

}  // namespace
}  // namespace kolm::ui
