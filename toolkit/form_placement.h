// Where a form stands on the screen: the rule that placed it, which the form
// keeps so that the toolkit can place it again when the screen changes its
// size.
#pragma once

#include <functional>

namespace kolm::ui {

class Form;

// Sets a form's position for a screen of the given size; a rule that lays
// the form out itself (the message box) also sets its size and its controls.
using FormPlacement = std::function<void(Form& form, int screenWidth, int screenHeight)>;

// The vertical factor of the centring: 0.85 as a single-precision value
// holds it (0.85000002384185791015625).
inline constexpr float kScreenHeightFactor = 0.85f;

// The centring: Left = round(columns / 2 - width / 2) and
// Top = round(rows * kScreenHeightFactor / 2 - height / 2), computed in
// double precision, an exact half going to the even neighbour. The form
// stands in the middle across and a little above the middle down.
int CentredLeft(int screenWidth, int formWidth);
int CentredTop(int screenHeight, int formHeight);

// The centring rule as a placement: Top, then Left, from the form's current
// size.
void PlaceCentred(Form& form, int screenWidth, int screenHeight);

}  // namespace kolm::ui
