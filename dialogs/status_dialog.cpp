// The status form while files are copied: the total it keeps, the gauge of
// block characters with its percentage, and the names of the file in hand.
#include <string>

#include "core/failure.h"
#include "core/numeric.h"
#include "dialogs/dialogs.h"
#include "dialogs/form_names.h"
#include "dialogs/forms.h"
#include "toolkit/toolkit.h"

namespace kolm {
namespace {

constexpr float kFullScale = 33.0f;        // blocks of a full gauge: 100 %
constexpr float kColourThreshold = 14.0f;  // beyond it the percentage takes the gauge's colour
constexpr float kPercentFactor = 100.0f;
constexpr int32_t kDefaultTotal = 10000000;  // when the stored total reads as 0
constexpr char kBlock = '\xDB';              // the full block of code page 437

ui::Form& StatusForm(Context& ctx) {
  return ctx.ui.Form(status_form::kName);
}

}  // namespace

void OpenStatusDialog(Context& ctx, const Text& caption, int32_t total) {
  ctx.trap.Run([&] { ctx.ui.LoadForm(status_form::kName); });
  ctx.trap.Run([&] { StatusForm(ctx).SetCaption(caption); });
  ctx.trap.Run([&] { StatusForm(ctx).Control(status_form::kLblTotal).SetTag(BasicStr(total)); });
  ctx.trap.Run([&] { PlaceFormCentred(ctx, StatusForm(ctx)); });
  ctx.trap.Run([&] { ctx.ui.ShowModeless(StatusForm(ctx)); });
}

void AdvanceGauge(Context& ctx, int32_t bytes) {
  // Any failure ends the update where it stands; what was changed stays.
  const bool completed = Trap::Own([&] {
    ui::Form& form = StatusForm(ctx);
    int32_t total = ToInt32(BasicVal(form.Control(status_form::kLblTotal).Tag()));
    if (total == 0) total = kDefaultTotal;

    // The quotient is taken in extended precision and kept in single
    // precision; it is then scaled and added in extended precision and the
    // sum kept in single precision again.
    using Extended = long double;
    const float fraction =
        static_cast<float>(static_cast<Extended>(bytes) / static_cast<Extended>(total));
    ctx.GaugeProgress =
        static_cast<float>(Extended{fraction} * Extended{kFullScale} + Extended{ctx.GaugeProgress});
    if (ctx.GaugeProgress > kFullScale) ctx.GaugeProgress = kFullScale;

    ui::Control& picture = form.Control(status_form::kPicStatus);
    picture.ClearPicture();

    const int16_t blocks = ToInt16(ctx.GaugeProgress);
    if (blocks < 0) throw Failure(kIllegalFunctionCall);  // no string of negative length
    Text gauge(static_cast<std::size_t>(blocks), kBlock);
    const int width = picture.Width();
    if (static_cast<int>(gauge.size()) < width) gauge.append(width - gauge.size(), '\0');

    ui::Control& percent = form.Control(status_form::kLblPercent);
    if (ctx.GaugeProgress > kColourThreshold) percent.SetBackColor(picture.ForeColor());
    percent.SetCaption(std::to_string(GaugePercent(ctx.GaugeProgress)) + "%");
    percent.Refresh();

    picture.PrintText(gauge);
    picture.Refresh();
  });
  if (!completed) ctx.trap.ClearLastFailure();
}

int32_t GaugePercent(float gaugeProgress) {
  const double share = static_cast<double>(gaugeProgress) * static_cast<double>(kPercentFactor) /
                       static_cast<double>(kFullScale);
  return FloorToInt32(share);
}

void StatusProgress::ShowSource(const Text& caption) {
  ctx_.trap.Run([&] { StatusForm(ctx_).Control(status_form::kLblCopyFrom).SetCaption(caption); });
  ctx_.trap.Run([&] { StatusForm(ctx_).Control(status_form::kLblCopyFrom).Refresh(); });
}

void StatusProgress::ShowTarget(const Text& caption) {
  ctx_.trap.Run([&] { StatusForm(ctx_).Control(status_form::kLblCopyTo).SetCaption(caption); });
  ctx_.trap.Run([&] { StatusForm(ctx_).Control(status_form::kLblCopyTo).Refresh(); });
}

}  // namespace kolm
