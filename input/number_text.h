#pragma once

#include <cstddef>
#include <string>

// The text of a workbook's number cell: the shortest form that reads back as
// the same double, with at most 16 significant digits (so 8.8 stays "8.8",
// as a CSV file of the same data would hold it), and `decimalSeparator` as
// the decimal point. Infinities and NaN give "+Inf", "-Inf" and "NaN".
std::string NumberCellText(double value, char decimalSeparator);

// The same text written into `out`, which holds kNumberCellTextBytes; its
// length. Spares a string of its own for each of a large sheet's numbers.
constexpr std::size_t kNumberCellTextBytes = 64;
std::size_t WriteNumberCellText(double value, char decimalSeparator, char *out);
