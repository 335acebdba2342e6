// The copy told as lines, one per copied file, for an installation that
// no one watches on a screen: the status form's source and target captions
// and the gauge's percentage, as the copy engine hands them to the status
// form (watching the copy after it, see RunInstallation).
#pragma once

#include <ostream>

#include "core/context.h"
#include "services/copy_progress.h"

namespace kolm {

class ProgressLines final : public CopyProgress {
 public:
  // `ctx` (its gauge) and `out` must outlive the lines.
  ProgressLines(const Context& ctx, std::ostream& out) : ctx_(ctx), out_(out) {}

  void ShowSource(const Text& caption) override { source_ = caption; }
  void ShowTarget(const Text& caption) override { target_ = caption; }
  // "Quelldatei:  A:\KOLM-DAT.EXE Zieldatei:  C:\KOLM-DAT\KOLM-DAT.EXE 18%";
  // throws OutputLost when the line cannot be written, so that the copy
  // does not go on untold.
  void Advance(int32_t bytes) override;

 private:
  const Context& ctx_;
  std::ostream& out_;
  Text source_;
  Text target_;
};

}  // namespace kolm
