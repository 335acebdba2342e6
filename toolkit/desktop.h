// Desktop settings of the forms toolkit: the fill behind every form and the
// colours of the focused form's title bar.
#pragma once

#include <cstdint>

namespace kolm::ui {

struct DesktopSettings {
  int DesktopBackColor = 1;
  int DesktopForeColor = 7;
  uint8_t DesktopFillChar = 177;
  int TitleBarBackColor = 4;
  int TitleBarForeColor = 15;
};

}  // namespace kolm::ui
