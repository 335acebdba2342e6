/*
 * Writes one line per Advance from the captions last shown and the gauge, not from the byte count
 * passed.
 */
#include "setup/progress_lines.h"

#include <string>

#include "dialogs/dialogs.h"
#include "setup/message_line.h"
#include "setup/output_stream.h"

namespace kolm {

void ProgressLines::Advance(int32_t) {
  WriteLine(out_, MessageLine(source_) + " " + MessageLine(target_) + " " +
                      std::to_string(GaugePercent(ctx_.GaugeProgress)) + "%");
}

}  // namespace kolm
