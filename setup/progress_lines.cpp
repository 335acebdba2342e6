#include "setup/progress_lines.h"

#include <string>

#include "dialogs/dialogs.h"
#include "setup/message_line.h"

namespace kolm {

void ProgressLines::Advance(int32_t) {
  out_ << MessageLine(source_) + " " + MessageLine(target_) + " " +
              std::to_string(GaugePercent(ctx_.GaugeProgress)) + "%\n"
       << std::flush;
}

}  // namespace kolm
