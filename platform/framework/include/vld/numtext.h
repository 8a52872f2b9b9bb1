#pragma once
// Numbers in the text form the circuit and macro files hold, the same in every process locale.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "vld/export.h"

namespace vld::text {

// printf's "%.<precision>g" as the files hold it: the exponent carries its sign and at least
// three digits ("1e+020"), and the decimal point is '.' whatever the process locale is.
VLD_EXPORT std::string FormatG(double value, int precision = 6);
// The same as a window shows a number: the exponent with two digits at least ("1e+40").
VLD_EXPORT std::string ShownG(double value, int precision = 6);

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

// A number an edit shows rounded ("%10.3f" shows three decimals, "%g" six digits). While the
// edit's text is still the one shown, it stands for the exact value it was shown for, not for
// what the rounded text reads as: a dialog left as it was shown gives back what it was given.
class ShownNumber {
public:
    ShownNumber() = default;
    ShownNumber(double exact, std::string shown) : m_exact(exact), m_shown(std::move(shown)) {}
    const std::string& Shown() const { return m_shown; }
    // The exact value while text is the one shown; nothing once it was typed over.
    std::optional<double> Kept(std::string_view text) const {
        return text == m_shown ? std::optional<double>(m_exact) : std::nullopt;
    }

private:
    double m_exact = 0.0;
    std::string m_shown;
};

}  // namespace vld::text
