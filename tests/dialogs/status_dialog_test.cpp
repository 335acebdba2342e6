// The status form: the total it keeps, the gauge as the screen shows it,
// and the names of the file being copied.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/numeric.h"
#include "dialogs/dialogs.h"
#include "dialogs/form_names.h"
#include "support/harness.h"
#include "toolkit/screen_dump.h"

namespace kolm {
namespace {

using test::Harness;

constexpr int kInterior = 33;       // gauge cells
constexpr int kPercentColumn = 14;  // where the percentage lies on the gauge
constexpr int kPercentWidth = 4;

class StatusDialogTest : public ::testing::Test {
 protected:
  StatusDialogTest() {
    RegisterForms(h_.ctx);
    h_.ctx.trap.SetMode(TrapMode::Skip);
  }

  ui::Form& Status() { return h_.ui.Form(status_form::kName); }

  // Screen column and row of the gauge's first interior cell.
  int GaugeX() {
    return Status().Left() + 1 + Status().Control(status_form::kPicStatus).Left() + 1;
  }
  int GaugeY() { return Status().Top() + 1 + Status().Control(status_form::kPicStatus).Top() + 1; }

  // The gauge's interior row as the last presented screen shows it.
  std::string GaugeRow() {
    const ui::Snapshot screen = h_.terminal.Current();
    Text cells;
    for (int i = 0; i < kInterior; ++i)
      cells += static_cast<char>(screen.At(GaugeX() + i, GaugeY()).ch);
    return GlyphsOf(cells);
  }
  int PercentBackColor() {
    return ui::BackOf(h_.terminal.Current().At(GaugeX() + kPercentColumn, GaugeY()).attr);
  }

  // What the row shows for n blocks and a percentage on top of them.
  static std::string ExpectedRow(int blocks, const std::string& percent) {
    std::string row;
    for (int i = 0; i < kInterior; ++i) {
      if (i >= kPercentColumn && i < kPercentColumn + kPercentWidth) {
        const std::size_t at = static_cast<std::size_t>(i - kPercentColumn);
        row += at < percent.size() ? percent[at] : ' ';
      } else {
        row += i < blocks ? "█" : " ";
      }
    }
    return row;
  }

  ui::GoldenResult Golden(const std::string& name) {
    return ui::MatchGolden(ui::DumpScreen(h_.terminal.Current()),
                           std::filesystem::path(KOLM_TEST_DATA) / "dialogs/golden" / name);
  }

  Harness h_;
};

TEST_F(StatusDialogTest, OpensCentredAndModelessWithTheTotal) {
  OpenStatusDialog(h_.ctx, "Setup"_cp, 700000);
  EXPECT_TRUE(Status().Visible());
  EXPECT_EQ(Status().Caption(), "Setup");
  EXPECT_EQ(Status().Control(status_form::kLblTotal).Tag(), " 700000");
  EXPECT_EQ(Status().Left(), 20);
  EXPECT_EQ(Status().Top(), 3);
  EXPECT_EQ(h_.ui.Screen().MousePointer(), 0);
  EXPECT_EQ(h_.terminal.Waits(), 0) << "no event loop ran";
  const auto golden = Golden("status_open.screen");
  EXPECT_TRUE(golden) << golden.message;
}

TEST_F(StatusDialogTest, ANegativeTotalIsKeptWithItsSign) {
  OpenStatusDialog(h_.ctx, "Setup"_cp, -5);
  EXPECT_EQ(Status().Control(status_form::kLblTotal).Tag(), "-5");
}

TEST_F(StatusDialogTest, ShowsTheNamesOfTheFileBeingCopied) {
  OpenStatusDialog(h_.ctx, "Setup"_cp, 700000);
  StatusProgress progress(h_.ctx);
  const std::size_t presents = h_.terminal.Presents().size();
  progress.ShowSource("Quelldatei: \n\rA:\\KOLM-DAT.EXE"_cp);
  progress.ShowTarget("Zieldatei: \n\rC:\\KOLM-DAT\\KOLM-DAT.EXE"_cp);
  EXPECT_EQ(h_.terminal.Presents().size(), presents + 2) << "each label is repainted at once";
  const auto golden = Golden("status_copying.screen");
  EXPECT_TRUE(golden) << golden.message;
}

struct GaugeCase {
  const char* what;
  std::optional<Text> tag;  // replaces the stored total
  float before;
  int32_t bytes;
  float after;
  int blocks;
  const char* percent;
  int percentBack;  // 7 the label's own, 1 the gauge's colour
};

TEST_F(StatusDialogTest, TheGaugeAsTheScreenShowsIt) {
  const std::vector<GaugeCase> cases = {
      {"0 bytes redraws", std::nullopt, 5.0f, 0, 5.0f, 5, "15%", 7},
      // 0.1 in single precision times 33 stays just below 3.3: 9 %.
      {"a tenth of the total", std::nullopt, 0.0f, 70000, 3.2999999523f, 3, "9%", 7},
      {"total 0 means 10,000,000", " 0", 0.0f, 1000000, 3.2999999523f, 3, "9%", 7},
      {"a Tag that is no number", "abc", 0.0f, 1000000, 3.2999999523f, 3, "9%", 7},
      {"exactly 14 blocks", std::nullopt, 14.0f, 0, 14.0f, 14, "42%", 7},
      {"just above 14 blocks", std::nullopt, 14.0f, 1, 14.0000467300f, 14, "42%", 1},
      {"0.4 blocks", " 3300", 0.0f, 40, 0.3999999762f, 0, "1%", 7},
      {"0.6 blocks", " 3300", 0.0f, 60, 0.5999999642f, 1, "1%", 7},
      {"16.4 blocks", " 3300", 0.0f, 1640, 16.3999996185f, 16, "49%", 1},
      {"16.5 blocks: half to even", " 3300", 0.0f, 1650, 16.5f, 16, "50%", 1},
      {"clamped at 33", " 3300", 30.0f, 3300, 33.0f, 33, "100%", 1},
      {"stays at 33", " 3300", 33.0f, 1, 33.0f, 33, "100%", 1},
  };
  for (const GaugeCase& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h;
    RegisterForms(h.ctx);
    h.ctx.trap.SetMode(TrapMode::Skip);
    OpenStatusDialog(h.ctx, "Setup"_cp, 700000);
    ui::Form& status = h.ui.Form(status_form::kName);
    if (c.tag) status.Control(status_form::kLblTotal).SetTag(*c.tag);
    h.ctx.GaugeProgress = c.before;
    const std::size_t presents = h.terminal.Presents().size();

    AdvanceGauge(h.ctx, c.bytes);

    EXPECT_EQ(h.ctx.GaugeProgress, c.after);
    EXPECT_EQ(status.Control(status_form::kLblPercent).Caption(), c.percent);
    EXPECT_EQ(h.terminal.Presents().size(), presents + 2) << "label and gauge repainted at once";
    // The fixture's helpers read the harness of the fixture; this case
    // has its own, so read its screen directly.
    const ui::Snapshot screen = h.terminal.Current();
    const int x = status.Left() + 1 + status.Control(status_form::kPicStatus).Left() + 1;
    const int y = status.Top() + 1 + status.Control(status_form::kPicStatus).Top() + 1;
    Text cells;
    for (int i = 0; i < kInterior; ++i) cells += static_cast<char>(screen.At(x + i, y).ch);
    EXPECT_EQ(GlyphsOf(cells), ExpectedRow(c.blocks, c.percent));
    EXPECT_EQ(ui::BackOf(screen.At(x + kPercentColumn, y).attr), c.percentBack);
    // The cell beyond the interior is the border: the padding to the
    // box's outer width is not shown.
    EXPECT_EQ(GlyphsOf(Text(1, static_cast<char>(screen.At(x + kInterior, y).ch))), "║");
  }
}

TEST_F(StatusDialogTest, FillsUpOverSeveralFilesAndTheFinalCall) {
  OpenStatusDialog(h_.ctx, "Setup"_cp, 700000);
  AdvanceGauge(h_.ctx, 350000);
  EXPECT_EQ(GaugeRow(), ExpectedRow(16, "50%"));
  EXPECT_EQ(PercentBackColor(), 1);
  const auto half = Golden("status_half.screen");
  EXPECT_TRUE(half) << half.message;
  // The installation ends with a call for the whole total.
  AdvanceGauge(h_.ctx, 700000);
  EXPECT_EQ(h_.ctx.GaugeProgress, 33.0f);
  EXPECT_EQ(GaugeRow(), ExpectedRow(33, "100%"));
  const auto full = Golden("status_full.screen");
  EXPECT_TRUE(full) << full.message;
}

TEST_F(StatusDialogTest, AnUnloadedFormIsLoadedAndUsesTheDefaultTotal) {
  AdvanceGauge(h_.ctx, 1000000);
  EXPECT_TRUE(Status().Loaded());
  EXPECT_FALSE(Status().Visible());
  EXPECT_EQ(h_.ctx.GaugeProgress, 3.2999999523f);
}

TEST_F(StatusDialogTest, AFailureEndsTheUpdateSilentlyAndClearsTheLastFailure) {
  OpenStatusDialog(h_.ctx, "Setup"_cp, 700000);
  AdvanceGauge(h_.ctx, 70000);
  h_.ctx.trap.Run([] { throw Failure(kDeviceIoError); });
  ASSERT_EQ(h_.ctx.trap.LastFailure(), kDeviceIoError);
  // Taking back more than was added leaves a negative fill, of which no
  // gauge string can be made: the update stops after clearing the picture.
  AdvanceGauge(h_.ctx, -700000);
  EXPECT_EQ(h_.ctx.trap.LastFailure(), 0);
  EXPECT_LT(h_.ctx.GaugeProgress, 0.0f) << "what was changed stays changed";
  EXPECT_EQ(Status().Control(status_form::kLblPercent).Caption(), "9%")
      << "the label is not reached";
}

}  // namespace
}  // namespace kolm
