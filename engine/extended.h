#pragma once

// The engine computes in x87 extended precision: 80 bits, 64-bit mantissa.
// Every data value, matrix element, coefficient and statistic is held in it.
using Extended = long double;

static_assert(sizeof(Extended) >= 10, "Extended must be the 80-bit x87 type");
