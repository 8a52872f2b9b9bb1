#pragma once
// Dates and Format, shared by the built-ins.
#include <vld/script.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace vld::script {

// An argument as a Double or a Long, with VBA's conversion errors.
double num(const Variant& v);
int32_t lng(const Variant& v);

// A date serial's calendar fields; weekday 1 is Sunday.
struct DateParts {
    int year = 1899, month = 12, day = 30, hour = 0, minute = 0, second = 0, weekday = 7, dayOfYear = 364;
};

// VBA's range of dates: 1 January 100 to 31 December 9999.
constexpr double kMinDate = -657434.0;
constexpr double kMaxDate = 2958465.99999;

// False when the serial lies outside VBA's range of dates.
bool splitDate(double serial, DateParts& out);
// The serial of a day, month and day overflowing into the next as DateSerial does; false
// outside the range of dates.
bool dateSerial(int64_t year, int64_t month, int64_t day, double& serial);
// Joins a day serial (whole) and a time of day (0 <= time < 1) as VBA stores it.
double joinDate(double day, double time);
// Now as a serial, local time of the process clock (whole seconds), and the seconds since
// midnight with their fraction (Timer).
double nowSerial();
double secondsSinceMidnight();
// A date and/or time text as CDate reads it (m/d/y, y-m-d, d-mmm-y, "mmmm d, yyyy", times with
// AM/PM); false when it is none.
bool parseDate(std::string_view text, double& serial);
int weekdayOf(const DateParts& p, int firstDay);  // 1-7 counted from firstDay (0 = Sunday)
int weekOfYear(double serial, int firstDay, int firstWeek);
const char* monthName(int month, bool abbreviate);
const char* dayName(int weekday, bool abbreviate);  // 1 Sunday

// Format(value, format) with VBA's rules: sections, digit placeholders, literals, escapes,
// text and date formats, the named formats.
std::string formatValue(const Variant& value, std::string_view format, int firstDay, int firstWeek);
// Named date formats as FormatDateTime gives them (0 general, 1 long date, 2 short date,
// 3 long time, 4 short time).
std::string formatDateNamed(double serial, int kind);
// v (not negative) with the given decimals, the halves of its 15 significant digits rounded
// away from zero as Format does.
std::string fixedHalfAway(double v, int decimals);

}  // namespace vld::script
