/*
 * Computes centred positions from screen and form sizes and applies them to a form.
 */
#include "toolkit/form_placement.h"

#include "core/numeric.h"
#include "toolkit/form.h"

namespace kolm::ui {

int CentredLeft(int screenWidth, int formWidth) {
  const double columns = screenWidth;
  const double width = formWidth;
  // For 80 columns, width 41 gives 19.5 and so 20, while width 43 gives 18.5 and so 18.
  return ToInt16(columns / 2.0 - width / 2.0);
}

int CentredTop(int screenHeight, int formHeight) {
  const double rows = screenHeight;
  const double height = formHeight;
  return ToInt16(rows * static_cast<double>(kScreenHeightFactor) / 2.0 - height / 2.0);
}

void PlaceCentred(Form& form, int screenWidth, int screenHeight) {
  form.SetTop(CentredTop(screenHeight, form.Height()));
  form.SetLeft(CentredLeft(screenWidth, form.Width()));
}

}  // namespace kolm::ui
