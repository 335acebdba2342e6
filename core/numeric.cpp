/*
 * Turns doubles into 16-bit and 32-bit integers, and the start of a text into a double. The
 * integer conversions round or floor while still in double and clamp afterwards, so 32767.6
 * becomes 32768 and then 32767. BasicVal gathers the characters it accepts into a string of its
 * own and leaves the arithmetic to strtod.
 */
#include "core/numeric.h"

#include <cmath>
#include <limits>
#include <string>

namespace kolm {
namespace {

template <typename Int>
Int Saturate(double value) {
  // NaN fails both comparisons below and would reach the cast, which is undefined for it.
  if (std::isnan(value)) return 0;
  if (value <= static_cast<double>(std::numeric_limits<Int>::min()))
    return std::numeric_limits<Int>::min();
  if (value >= static_cast<double>(std::numeric_limits<Int>::max()))
    return std::numeric_limits<Int>::max();
  return static_cast<Int>(value);
}

}  // namespace

double RoundHalfEven(double value) {
  const double lower = std::floor(value);
  const double diff = value - lower;
  if (diff < 0.5) return lower;
  if (diff > 0.5) return lower + 1.0;
  // fmod keeps the sign, so an odd negative gives -1, not 1: for -1.5, lower is -2 and stays; for
  // -0.5, lower is -1 and goes up to 0.
  return std::fmod(lower, 2.0) == 0.0 ? lower : lower + 1.0;
}

int16_t ToInt16(double value) { return Saturate<int16_t>(RoundHalfEven(value)); }
int32_t ToInt32(double value) { return Saturate<int32_t>(RoundHalfEven(value)); }
int32_t FloorToInt32(double value) { return Saturate<int32_t>(std::floor(value)); }

double BasicVal(const std::string_view& text) {
  std::string digits;
  std::size_t i = 0;
  auto skipBlanks = [&] {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
  };
  skipBlanks();
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) digits += text[i++];
  bool any = false, point = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ' ' || c == '\t') continue;
    if (c >= '0' && c <= '9') {
      digits += c;
      any = true;
    } else if (c == '.' && !point) {
      digits += c;
      point = true;
    } else {
      break;
    }
  }
  if (!any) return 0.0;
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
    std::string exponent = "e";
    std::size_t j = i + 1;
    if (j < text.size() && (text[j] == '-' || text[j] == '+')) exponent += text[j++];
    bool expDigits = false;
    while (j < text.size() && text[j] >= '0' && text[j] <= '9') {
      exponent += text[j++];
      expDigits = true;
    }
    // The D form is rewritten with an e because strtod does not know it. Without digits the
    // exponent is dropped: "1E" gives 1.
    if (expDigits) digits += exponent;
  }
  return std::strtod(digits.c_str(), nullptr);
}

}  // namespace kolm
