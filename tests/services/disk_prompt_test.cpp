// The prompt for the next diskette, answered through the scripted terminal.
#include "services/disk_prompt.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/drives_fixture.h"
#include "support/harness.h"
#include "toolkit/screen_dump.h"

namespace kolm {
namespace {

using test::Harness;
using ui::InputEvent;
using ui::Key;

// A: holds the diskettes; D: is a diskette drive that is empty at first.
class AwaitDiskTest : public ::testing::Test {
 protected:
  AwaitDiskTest() : h_(test::StandardDrives()) { h_.ctx.manifest.DialogCaption = "Setup"_cp; }

  // Answers the next prompt: records the row of its text, then lets
  // `change` swap the diskette, then gives `answer`.
  void Answer(InputEvent answer, std::function<void()> change = {}) {
    h_.terminal.Expect([this, answer, change](const ui::Snapshot& screen) {
      const auto where = screen.Find("Bitte legen Sie Diskette");
      prompts_.push_back(where ? screen.Row(where->y) : ui::DumpText(screen.grid));
      bellsAtPrompt_.push_back(h_.terminal.Bells());
      if (change) change();
      return answer;
    });
  }

  // Clicks "Abbrechen" where the prompt shows it.
  void Cancel() {
    h_.terminal.Expect([this](const ui::Snapshot& screen) {
      prompts_.push_back(screen.Row(screen.Find("Bitte legen Sie Diskette")->y));
      bellsAtPrompt_.push_back(h_.terminal.Bells());
      const auto button = screen.Find("Abbrechen");
      return button ? InputEvent::ClickAt(button->x + 1, button->y) : InputEvent::Press(Key::Tab);
    });
  }

  Harness h_;
  std::vector<std::string> prompts_;
  std::vector<int> bellsAtPrompt_;
};

TEST_F(AwaitDiskTest, APresentFileReturnsAtOnce) {
  h_.WriteFile('A', "DISK2.DAT", "2");
  // No bell and no prompt: the empty script fails the test if one appears.
  EXPECT_EQ(AwaitDisk(h_.ctx, 2, "A:\\DISK2.DAT"), kTrue);
  EXPECT_EQ(h_.terminal.Bells(), 0);
  EXPECT_EQ(h_.ctx.trap.mode(), TrapMode::Skip);
}

TEST_F(AwaitDiskTest, AsksForTheDiskByItsNumber) {
  // The message box keeps two blanks of margin before the text's own
  // three leading blanks, and two after it.
  struct Case {
    int16_t disk;
    const char* row;
  };
  const std::vector<Case> cases = {
      {2, "║     Bitte legen Sie Diskette 2 ein!  ║"},
      {10, "║     Bitte legen Sie Diskette 10 ein!  ║"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.disk);
    prompts_.clear();
    Answer(InputEvent::Press(Key::Enter), [this] { h_.WriteFile('A', "NEXT.DAT", "n"); });
    EXPECT_EQ(AwaitDisk(h_.ctx, c.disk, "A:\\NEXT.DAT"), kTrue);
    ASSERT_EQ(prompts_.size(), 1u);
    EXPECT_NE(prompts_[0].find(c.row), std::string::npos) << prompts_[0];
    std::filesystem::remove(h_.Host('A', "NEXT.DAT"));
  }
  EXPECT_EQ(h_.terminal.Bells(), 2);
}

TEST_F(AwaitDiskTest, OkWithoutAChangeAsksAgainWithAnotherBell) {
  Answer(InputEvent::Press(Key::Enter));
  Answer(InputEvent::Press(Key::Enter));
  Answer(InputEvent::Press(Key::Enter), [this] { h_.WriteFile('A', "DISK2.DAT", "2"); });
  EXPECT_EQ(AwaitDisk(h_.ctx, 2, "A:\\DISK2.DAT"), kTrue);
  EXPECT_EQ(bellsAtPrompt_, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(prompts_[0], prompts_[2]);
  EXPECT_EQ(h_.terminal.Pending(), 0u);
}

TEST_F(AwaitDiskTest, AnEmptyDriveDoesNotCountAgainstTheDiskInsertedLater) {
  // The first listing fails (drive not ready); the one after the user
  // inserted the diskette is judged by itself.
  Answer(InputEvent::Press(Key::Enter));
  Answer(InputEvent::Press(Key::Enter), [this] { h_.WriteFile('D', "DISK2.DAT", "2"); });
  EXPECT_EQ(AwaitDisk(h_.ctx, 2, "D:\\DISK2.DAT"), kTrue);
  EXPECT_EQ(h_.terminal.Bells(), 2);
}

TEST_F(AwaitDiskTest, AbbrechenOrEscGivesUp) {
  struct Case {
    const char* what;
    std::function<void()> script;
    int bells;
  };
  const std::vector<Case> cases = {
      {"Abbrechen at once", [this] { Cancel(); }, 1},
      {"Esc at once", [this] { Answer(InputEvent::Press(Key::Escape)); }, 1},
      {"Esc at the third prompt",
       [this] {
         Answer(InputEvent::Press(Key::Enter));
         Answer(InputEvent::Press(Key::Enter));
         Answer(InputEvent::Press(Key::Escape));
       },
       3},
      {"Abbrechen with the drive empty",
       [this] {
         Answer(InputEvent::Press(Key::Enter));
         Cancel();
       },
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Harness& h = h_;
    const int bellsBefore = h.terminal.Bells();
    c.script();
    EXPECT_EQ(AwaitDisk(h.ctx, 3, "D:\\DISK3.DAT"), kFalse);
    EXPECT_EQ(h.terminal.Bells() - bellsBefore, c.bells);
    EXPECT_EQ(h.terminal.Pending(), 0u);
  }
}

TEST_F(AwaitDiskTest, WhatIsNoOrdinaryFileIsNeverFound) {
  // The host has no hidden attribute; what a DOS listing of ordinary files
  // would not show is anything but a regular file of that name.
  struct Case {
    const char* what;
    std::function<void(Harness&)> make;
  };
  const std::vector<Case> cases = {
      {"directory", [](Harness& h) { h.MakeDir('A', "DISK2.DAT"); }},
      {"named pipe",
       [](Harness& h) { ASSERT_EQ(::mkfifo(h.Host('A', "DISK2.DAT").c_str(), 0644), 0); }},
      {"dangling link",
       [](Harness& h) {
         std::filesystem::create_symlink(h.Host('A', "GONE"), h.Host('A', "DISK2.DAT"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h(test::StandardDrives());
    h.ctx.manifest.DialogCaption = "Setup"_cp;
    c.make(h);
    int prompts = 0;
    const auto answer = [&](Key key) {
      h.terminal.Expect([&prompts, key](const ui::Snapshot& screen) {
        if (screen.Find("Bitte legen Sie Diskette 2 ein!")) ++prompts;
        return InputEvent::Press(key);
      });
    };
    answer(Key::Enter);
    answer(Key::Enter);
    answer(Key::Escape);
    EXPECT_EQ(AwaitDisk(h.ctx, 2, "A:\\DISK2.DAT"), kFalse);
    EXPECT_EQ(prompts, 3) << "only Abbrechen ends the prompt";
  }
}

}  // namespace
}  // namespace kolm
