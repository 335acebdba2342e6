#include "toolkit/form_placement.h"

#include "core/numeric.h"
#include "toolkit/form.h"

namespace kolm::ui {

int CentredLeft(int screen_width, int form_width) {
  const double columns = screen_width;
  const double width = form_width;
  return ToInt16(columns / 2.0 - width / 2.0);
}

int CentredTop(int screen_height, int form_height) {
  const double rows = screen_height;
  const double height = form_height;
  return ToInt16(rows * static_cast<double>(kScreenHeightFactor) / 2.0 - height / 2.0);
}

void PlaceCentred(Form& form, int screen_width, int screen_height) {
  form.SetTop(CentredTop(screen_height, form.Height()));
  form.SetLeft(CentredLeft(screen_width, form.Width()));
}

}  // namespace kolm::ui
