#pragma once
// Numbers in the text form the circuit and macro files hold, the same in every process locale.
#include <optional>
#include <string>
#include <string_view>

#include "vld/export.h"

namespace vld::text {

// printf's "%.<precision>g" as the files hold it: the exponent carries its sign and at least
// three digits ("1e+020"), and the decimal point is '.' whatever the process locale is.
VLD_EXPORT std::string FormatG(double value, int precision = 6);

// FormatG's form with the fewest significant digits, `fewest` at least, that LeadingDouble reads
// back to the same value of the type: what every writer of a number into a text that is read
// again writes, so that no value changes on its way.
VLD_EXPORT std::string FormatShortest(double value, int fewest = 6);
VLD_EXPORT std::string FormatShortest(float value, int fewest = 6);

// The leading number of a text, as the C runtime's atof and atoi read it in the C locale:
// leading blanks, then the longest numeric prefix; 0 when there is none. Integers beyond the
// 32-bit range saturate.
VLD_EXPORT double LeadingDouble(std::string_view text);
VLD_EXPORT int LeadingInt(std::string_view text);

// A text that is one number and nothing else (blanks around it aside), read as LeadingDouble
// reads it: beyond the double range gives infinity with its sign. Nothing for any other text,
// and for NaN.
VLD_EXPORT std::optional<double> WholeNumber(std::string_view text);

}  // namespace vld::text
