// Numeric conversions of the DOS BASIC runtime that the installer relies on.
#pragma once

#include <cstdint>
#include <string_view>

namespace kolm {

// Rounds to the nearest integer, an exact half going to the even neighbour
// (12.5 gives 12, 13.5 gives 14, -0.5 gives 0). Independent of the FPU's
// rounding mode. Values beyond the target range saturate at its ends.
double RoundHalfEven(double value);
int16_t ToInt16(double value);
int32_t ToInt32(double value);

// Rounds a value to IEEE single precision, as a single-precision variable
// stores it.
inline float Single(double value) { return static_cast<float>(value); }

// The largest integer not above the value, as a 32-bit integer (saturating).
int32_t FloorToInt32(double value);

// The value of the number at the start of a text, as BASIC's VAL reads it:
// leading blanks (and tabs) skipped, an optional sign, digits with an
// optional decimal point and exponent; 0 if the text does not start with a
// number. Blanks inside the digits are skipped, as VAL does.
double BasicVal(const std::string_view& text);

}  // namespace kolm
