#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "extended.h"

// Number texts under the process-wide number settings (Model.Numbers).

// The format of every statistic: "0.0000000" when 1e-6 < x < 1e6 (strictly,
// in extended precision), else "0.0000000E+00" (zero and negatives included).
// NaN and infinities give "NaN", "+Inf" and "-Inf". Ties at the last shown
// digit go to the even neighbour.
std::string FormatStat(Extended x);

// Thrown when a text does not convert to a number.
class NumberConversionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Text to number under the process-wide settings. A text converts when it
// holds no thousands separator (not checked when that equals the decimal
// separator), no full stop unless the decimal separator is one, and, with its
// first decimal separator read as the point and surrounding blanks dropped,
// is a decimal number with optional sign, fraction and exponent.
bool TryTextToFloat(std::string_view text, Extended &value);
Extended TextToFloat(std::string_view text);  // throws NumberConversionError
