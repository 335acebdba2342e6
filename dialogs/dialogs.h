// The installer's four dialogs: the drivers the installation calls.
//
// Layer dialogs/: the four forms with their designs, drivers and click
// handlers. It may include services/, toolkit/ and core/.
#pragma once

#include <cstdint>
#include <vector>

#include "core/context.h"
#include "services/copy_progress.h"

namespace kolm {

// Registers the designs of frmMessage, frmOption, frmPath and frmStatus with
// the toolkit, with the click handlers of their code modules. Called once
// before the first dialog.
void RegisterForms(Context& ctx);

// Message in frmMessage with "&Weiter" and, when `showExit` is non-zero,
// "&Beenden". `result` receives "continue" or "exit" after the dialog ends.
void RunMessageDialog(Context& ctx, const Text& text, int16_t alignment, Text& result,
                      int16_t showExit);

// Choice of the components; fills ctx.ComponentChosen[1..count].
void RunOptionsDialog(Context& ctx, const Text& caption, int16_t count,
                      const std::vector<Text>& texts, const Text& prompt, Text& result);

// Entry of a directory, validated before the dialog closes. `chosen`
// receives the validated path ("" after exit), `result` the result word.
void RunPathDialog(Context& ctx, const Text& caption, const Text& message, const Text& prompt,
                   const Text& defaultDrive, const Text& defaultPath, Text& chosen, Text& result);

// Shows frmStatus modeless and keeps `total` in it.
void OpenStatusDialog(Context& ctx, const Text& caption, int32_t total);

// Adds copied bytes to the gauge and redraws it; never fails.
void AdvanceGauge(Context& ctx, int32_t bytes);

// The percentage the status form shows for a gauge filled with
// `gaugeProgress` blocks (ctx.GaugeProgress), cut to its whole part: 0 for
// an empty gauge, 100 for a full one.
int32_t GaugePercent(float gaugeProgress);

// The status form as the copy engine sees it.
class StatusProgress : public CopyProgress {
 public:
  explicit StatusProgress(Context& ctx) : ctx_(ctx) {}
  void ShowSource(const Text& caption) override;
  void ShowTarget(const Text& caption) override;
  void Advance(int32_t bytes) override { AdvanceGauge(ctx_, bytes); }

 private:
  Context& ctx_;
};

}  // namespace kolm
