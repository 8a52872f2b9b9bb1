// The rest of VBA's library: Rnd, the date functions, the Format family, conversions and the
// functions of the Information and Interaction modules.
#include "library.h"
#include "interp.h"

#include <cmath>
#include <cstring>

namespace vld::script {

double num(const Variant& v) {
    double d;
    check(toDouble(v, d));
    return d;
}

// The Long counterpart of num, used below for counts, option codes and other whole-number
// arguments.
int32_t lng(const Variant& v) {
    int32_t i;
    check(toLong(v, i));
    return i;
}

namespace {

// An Integer argument, as VBA's date functions take them: Overflow beyond its range.
int16_t integerArg(const Variant& v) {
    Variant out;
    // The conversion has to come first, since integer() is read from out on the assumption that it
    // now holds an Integer.
    check(convert(v, Type::Integer, out));
    return out.integer();
}

// Arrays and objects are turned away with Type mismatch before toText sees them. A reference is
// followed first, so the test looks at the value behind it.
std::string textOf(const Variant& v) {
    const Variant& d = v.deref();
    if (d.type() == Type::Array || d.type() == Type::Object) raise(kErrTypeMismatch);
    return toText(d);
}

// A date argument: a number is its serial, a text is read as CDate reads it.
double dateArg(const Variant& v) {
    const Variant& d = v.deref();
    if (d.type() == Type::String) {
        double s;
        // The date reading is tried first, so a text that could be read both ways counts as a
        // date. Only a text that fails both readings is a Type mismatch.
        if (parseDate(d.str(), s)) return s;
        if (parseNumber(d.str(), s)) return s;
        raise(kErrTypeMismatch);
    }
    if (d.type() == Type::Array || d.type() == Type::Object) raise(kErrTypeMismatch);
    double s = num(d);
    // A number outside the date range is reported as Overflow, whereas dateResult reports a
    // computed date outside it as Invalid call.
    if (s < kMinDate || s > kMaxDate) raise(kErrOverflow);
    return s;
}

DateParts partsOf(const Variant& v) {
    DateParts p;
    if (!splitDate(dateArg(v), p)) raise(kErrOverflow);
    return p;
}

// A day-of-week or week-of-year argument with its range.
int32_t rangeArg(const Variant* v, bool given, int32_t hi) {
    // given is tested before v is read: callers pass the address of an argument that may have been
    // omitted. An omitted one counts as 1, while an explicit 0 is let through and reaches the
    // caller as 0.
    if (!given) return 1;
    int32_t k = lng(*v);
    if (k < 0 || k > hi) raise(kErrInvalidCall);
    return k;
}

// The intervals that DateAdd, DateDiff and DatePart accept. DayOfYear, Day and Weekday are kept
// apart because DatePart and DateDiff treat them differently, though DateAdd counts all three as
// plain days.
enum class Unit { Year, Quarter, Month, DayOfYear, Day, Weekday, Week, Hour, Minute, Second };

Unit unitOf(const Variant& v) {
    static const std::pair<const char*, Unit> units[] = {
        {"yyyy", Unit::Year}, {"q", Unit::Quarter}, {"m", Unit::Month}, {"y", Unit::DayOfYear},
        {"d", Unit::Day},     {"w", Unit::Weekday}, {"ww", Unit::Week}, {"h", Unit::Hour},
        {"n", Unit::Minute},  {"s", Unit::Second}};
    const std::string s = textOf(v);
    // The whole text must match, in either case. "y" is the day of the year and not the year, and
    // "n" is the minute because "m" is taken by the month. Any other text, the empty one included,
    // ends in Invalid call.
    for (auto& [n, u] : units)
        if (equalsNoCase(s, n)) return u;
    raise(kErrInvalidCall);
}

// A date whose serial must stay in range.
Variant dateResult(double s) {
    // Written as a negated range test so that a NaN, which fails both comparisons, is rejected
    // too.
    if (!(s >= kMinDate && s <= kMaxDate)) raise(kErrInvalidCall);
    return Variant(s);
}

// Dates on a time line: a serial before 1899 counts its time forwards from its day's midnight.
double linearOf(double serial) {
    // The serial -1.25 means day -1 at 06:00. Its whole part -1 plus the fraction 0.25 gives
    // -0.75, so that adding time moves forwards on either side of day zero.
    return std::trunc(serial) + std::fabs(serial - std::trunc(serial));
}
double fromLinear(double line) {
    // floor, not trunc, keeps the time part from going negative: -0.75 splits into day -1 and time
    // 0.25, which undoes linearOf. With trunc the day would be 0 and the time -0.75.
    const double day = std::floor(line);
    return joinDate(day, line - day);
}

// VBA's Rnd generator: a 24-bit linear congruential sequence.
float nextRnd(uint32_t& seed) {
    // The unsigned product may wrap at 32 bits without harm, since only the low 24 bits are kept.
    // From the start value 0x50000 the next seed is 0xB49EC3, or 11837123, which the next line
    // turns into about 0.7055475.
    seed = (seed * 1140671485u + 12820163u) & 0xFFFFFFu;
    // A float holds every 24-bit integer exactly and the divisor is 2 to the 24th, so the result
    // is exact, at least 0 and below 1.
    return static_cast<float>(seed) / 16777216.0f;
}

// Windows-1252's characters 0x80-0x9F, which the texts of this system are written in.
const uint16_t kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                  0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// FormatNumber, FormatPercent and FormatCurrency as a Format pattern; the tristates take
// the defaults of an English system (leading zero, no parentheses, grouping).
std::string numberPattern(const Variant* args, const bool* given, size_t n, const char* prefix,
                          const char* suffix, bool parensByDefault) {
    int32_t digits = n > 1 && given[1] ? lng(args[1]) : -1;
    if (digits < -1 || digits > 99) raise(kErrInvalidCall);
    // An explicit -1 and an omitted count both mean two decimals.
    if (digits == -1) digits = 2;
    // Reads one tristate argument: -1 is yes, 0 is no, and -2 or an omitted argument takes def.
    // The count n is tested before given[i], so a flag past the arguments passed is not read.
    auto tri = [&](size_t i, bool def) {
        if (n <= i || !given[i]) return def;
        int32_t t = lng(args[i]);
        if (t == -2) return def;
        if (t != 0 && t != -1) raise(kErrInvalidCall);
        return t == -1;
    };
    const bool leading = tri(2, true), parens = tri(3, parensByDefault), grouping = tri(4, true);
    // With all defaults FormatNumber gets "#,##0.00;-#,##0.00" and FormatCurrency
    // "$#,##0.00;($#,##0.00)".
    std::string body = grouping ? "#,##" : "";
    body += leading ? "0" : "#";
    // Zero digits leaves out the decimal point as well. A count above 15 is accepted but adds no
    // more than 15 zeros.
    if (digits > 0) body.append(1, '.').append(static_cast<size_t>(std::min(digits, 15)), '0');
    std::string pos(prefix);
    pos.append(body).append(suffix);
    std::string pattern = pos;
    // The section after the semicolon is for negative numbers. It repeats prefix and suffix, so
    // the minus sign or parenthesis stands outside the currency sign.
    pattern.append(parens ? ";(" : ";-").append(pos);
    if (parens) pattern.push_back(')');
    return pattern;
}

}  // namespace

// Dispatches on e.bi. A case that succeeds sets out and returns; a failure leaves through raise or
// check. Rnd and Randomize read given[0] without looking at n, so the caller must supply that flag
// even for a call without arguments.
void Interp::library(const Expr& e, size_t n, Variant* argv, const bool* given, Frame& f, Variant& out) {
    const Bi bi = e.bi;
    const Variant& a = argv[0];
    switch (bi) {
        case Bi::Rnd: {
            // Rnd(<0) starts the sequence the number names, Rnd(0) repeats the last, the rest go on
            const double d = given[0] ? num(a) : 1.0;
            // The test must precede the cast, because converting a double beyond float's range is
            // undefined.
            if (std::fabs(d) > 3.402823466e38) raise(kErrOverflow);  // Rnd takes a Single
            const float x = static_cast<float>(d);
            if (x < 0) {
                uint32_t bits;
                std::memcpy(&bits, &x, 4);
                // Folds the top byte of the float's bits into the low 24, so sign and exponent
                // count too. Rnd(-1) has the bits 0xBF800000 and gives the seed 0x8000BF, so the
                // same negative number restarts the same sequence.
                E.rndSeed = (bits + (bits >> 24)) & 0xFFFFFFu;
            }
            // Tests the float and not d, so a number too small for a Single counts as 0. For 0
            // neither the seed nor rndLast changes; before any other Rnd the answer is the initial
            // 0.
            if (x != 0) E.rndLast = nextRnd(E.rndSeed);
            out = Variant(E.rndLast);
            return;
        }
        case Bi::Randomize: {
            const double x = given[0] ? num(a) : secondsSinceMidnight();
            uint64_t bits;
            std::memcpy(&bits, &x, 8);
            const uint32_t hi = static_cast<uint32_t>(bits >> 32);
            // Only the double's upper 32 bits count; their halves are combined into seed bits 8 to
            // 23. The low byte of the old seed stays, so Randomize with the same number need not
            // repeat a sequence. Randomize 1 on the start seed 0x50000 gives 0x3FF000.
            E.rndSeed = ((((hi & 0xFFFFu) ^ (hi >> 16)) & 0xFFFFu) << 8) | (E.rndSeed & 0xFFu);
            out = Variant();
            return;
        }
        case Bi::Timer:
            out = Variant(static_cast<float>(secondsSinceMidnight()));
            return;
        case Bi::Now:
            out = Variant(nowSerial());
            return;
        case Bi::DateFn:
        case Bi::TimeFn: {
            // The clock is read once, and the text and number forms below are both made from this
            // serial.
            const double s = nowSerial();
            const bool date = bi == Bi::DateFn;
            // Date$ and Time$ are texts: mm-dd-yyyy and hh:mm:ss
            if (e.suffix == '$')
                out = Variant(formatValue(Variant(s), date ? "mm-dd-yyyy" : "hh:nn:ss", 1, 1));
            else
                out = Variant(date ? std::trunc(s) : std::fabs(s - std::trunc(s)));
            return;
        }
        case Bi::Year:
            out = Variant(static_cast<int16_t>(partsOf(a).year));
            return;
        case Bi::Month:
            out = Variant(static_cast<int16_t>(partsOf(a).month));
            return;
        case Bi::Day:
            out = Variant(static_cast<int16_t>(partsOf(a).day));
            return;
        case Bi::Hour:
            out = Variant(static_cast<int16_t>(partsOf(a).hour));
            return;
        case Bi::Minute:
            out = Variant(static_cast<int16_t>(partsOf(a).minute));
            return;
        case Bi::Second:
            out = Variant(static_cast<int16_t>(partsOf(a).second));
            return;
        case Bi::Weekday: {
            const DateParts p = partsOf(a);
            out = Variant(static_cast<int16_t>(weekdayOf(p, rangeArg(&argv[1], n > 1 && given[1], 7))));
            return;
        }
        case Bi::DateSerial: {
            double s;
            // Each part must fit an Integer, or integerArg raises Overflow. Parts that fit but
            // that dateSerial turns down give Invalid call.
            if (!dateSerial(integerArg(a), integerArg(argv[1]), integerArg(argv[2]), s))
                raise(kErrInvalidCall);
            out = Variant(s);
            return;
        }
        case Bi::TimeSerial: {
            const int64_t secs =
                int64_t(integerArg(a)) * 3600 + int64_t(integerArg(argv[1])) * 60 + integerArg(argv[2]);
            // Hours, minutes and seconds may be negative or exceed their usual range, since only
            // their sum counts. TimeSerial(0, -15, 0) is -900 seconds, which fromLinear splits
            // into day -1 and the time 23:45.
            out = dateResult(fromLinear(static_cast<double>(secs) / 86400.0));
            return;
        }
        case Bi::DateValue:
        case Bi::TimeValue:
        case Bi::CDate: {
            double s = dateArg(a);
            if (bi == Bi::DateValue) s = std::trunc(s);
            // fabs is needed because the fraction of a negative serial is negative: -1.25 has to
            // give the time 0.25. CDate passes both steps by and keeps day and time.
            if (bi == Bi::TimeValue) s = std::fabs(s - std::trunc(s));
            out = Variant(s);
            return;
        }
        case Bi::IsDate: {
            double s;
            // parseNumber is not tried here, so a text that CDate accepts only as a number is
            // still no date.
            if (a.type() == Type::String)
                out = Variant(parseDate(a.str(), s));
            else
                out = Variant(false);  // a number is no date: there is no Date type
            return;
        }
        case Bi::DateAdd: {
            const Unit u = unitOf(a);
            // A fractional count is cut towards zero: 1.9 adds 1 and -1.9 subtracts 1.
            const double k = std::trunc(num(argv[1]));
            const double d = dateArg(argv[2]);
            // Bounds the count before it is cast to int64_t and multiplied below, so neither step
            // can overflow.
            if (std::fabs(k) > 1e7 * 86400) raise(kErrInvalidCall);
            DateParts p;
            splitDate(d, p);
            const double time = std::fabs(d - std::trunc(d));
            double r;
            if (u == Unit::Year || u == Unit::Quarter || u == Unit::Month) {
                const int64_t months = static_cast<int64_t>(k) * (u == Unit::Year      ? 12
                                                                  : u == Unit::Quarter ? 3
                                                                                       : 1);
                // Months are numbered through from year 0 with January as 0, so carrying into
                // other years is plain division. The bounds on the next line keep m0 positive,
                // which / and % below need to give a valid year and month.
                const int64_t m0 = int64_t(p.year) * 12 + (p.month - 1) + months;
                if (m0 < 100 * 12 || m0 > 9999 * 12 + 11) raise(kErrInvalidCall);
                const int64_t y = m0 / 12, m = m0 % 12 + 1;
                // the day stays, or becomes the month's last
                double first, next;
                dateSerial(y, m, 1, first);
                dateSerial(y, m + 1, 1, next);
                // For 31 January 2024 plus one month, first + 30 would be 2 March, while next - 1
                // is 29 February, and the smaller one wins. The time of day is joined on again
                // unchanged.
                r = joinDate(std::min<double>(first + p.day - 1, next - 1), time);
            } else {
                // "y", "d" and "w" all fall to the last branch and add whole days; "w" does not
                // skip weekends.
                const double secs = k * (u == Unit::Week     ? 7 * 86400
                                         : u == Unit::Hour   ? 3600
                                         : u == Unit::Minute ? 60
                                         : u == Unit::Second ? 1
                                                             : 86400);
                // on the time line in whole seconds, then back to VBA's form
                r = fromLinear(std::round(linearOf(d) * 86400.0 + secs) / 86400.0);
            }
            out = dateResult(r);
            return;
        }
        case Bi::DateDiff:
        case Bi::DatePart: {
            const Unit u = unitOf(a);
            const bool diff = bi == Bi::DateDiff;
            // DateDiff takes two dates and DatePart one, so the optional first day and first week
            // stand one place further along for DateDiff.
            const size_t dayArg = diff ? 3 : 2;
            const int32_t firstDay = rangeArg(&argv[dayArg], n > dayArg && given[dayArg], 7);
            // Both options are checked for every unit, so a bad value raises even where it has no
            // effect. firstWeek is used only for DatePart's "ww".
            const int32_t firstWeek = rangeArg(&argv[dayArg + 1], n > dayArg + 1 && given[dayArg + 1], 3);
            // Turns a date into a running number of its unit. DateDiff subtracts two of these, so
            // it counts boundaries crossed and not time elapsed: 31 December 2023 to 1 January
            // 2024 is one year, one quarter and one month.
            auto position = [&](double d) -> int64_t {
                DateParts p;
                splitDate(d, p);
                const int64_t day = static_cast<int64_t>(std::trunc(d));
                // Taken from the split parts and not from the serial's fraction, so the time adds
                // forwards to the day for negative serials as well.
                const int64_t secOfDay = int64_t(p.hour) * 3600 + p.minute * 60 + p.second;
                switch (u) {
                    case Unit::Year:
                        return p.year;
                    case Unit::Quarter:
                        return int64_t(p.year) * 4 + (p.month - 1) / 3;
                    case Unit::Month:
                        return int64_t(p.year) * 12 + p.month - 1;
                    case Unit::DayOfYear:
                    case Unit::Day:
                        return day;
                    case Unit::Weekday:
                        return day;
                    case Unit::Week:
                        // Both dates are moved back to the start of their week, so their
                        // difference is a multiple of 7 and the division below is exact.
                        return day - (weekdayOf(p, firstDay) - 1);  // the week's first day
                    case Unit::Hour:
                        return day * 24 + secOfDay / 3600;
                    case Unit::Minute:
                        return day * 1440 + secOfDay / 60;
                    case Unit::Second:
                        return day * 86400 + secOfDay;
                }
                return 0;
            };
            if (diff) {
                const double d1 = dateArg(argv[1]), d2 = dateArg(argv[2]);
                int64_t r = position(d2) - position(d1);
                // The division cuts towards zero, so 13 days give 1 and -13 give -1. From Saturday
                // 6 to Sunday 7 January 2024 "w" gives 0, while "ww" with Sunday as first day
                // gives 1.
                if (u == Unit::Weekday) r /= 7;  // whole weeks between them
                if (u == Unit::Week) r /= 7;     // week starts crossed
                // Seconds reach this limit first, at spans of a little over 68 years.
                if (r > INT32_MAX || r < INT32_MIN) raise(kErrOverflow);
                out = Variant(static_cast<int32_t>(r));
            } else {
                const double d = dateArg(argv[1]);
                const DateParts p = partsOf(argv[1]);
                int32_t r = 0;
                switch (u) {
                    case Unit::Year:
                        r = p.year;
                        break;
                    case Unit::Quarter:
                        r = (p.month - 1) / 3 + 1;
                        break;
                    case Unit::Month:
                        r = p.month;
                        break;
                    case Unit::DayOfYear:
                        r = p.dayOfYear;
                        break;
                    case Unit::Day:
                        r = p.day;
                        break;
                    case Unit::Weekday:
                        r = weekdayOf(p, firstDay);
                        break;
                    case Unit::Week:
                        r = weekOfYear(d, firstDay, firstWeek);
                        break;
                    case Unit::Hour:
                        r = p.hour;
                        break;
                    case Unit::Minute:
                        r = p.minute;
                        break;
                    case Unit::Second:
                        r = p.second;
                        break;
                }
                out = Variant(static_cast<int16_t>(r));
            }
            return;
        }
        case Bi::MonthName: {
            const int32_t m = lng(a);
            if (m < 1 || m > 12) raise(kErrInvalidCall);
            bool abbr = false;
            if (n > 1 && given[1]) check(toBool(argv[1], abbr));
            out = Variant(monthName(m, abbr));
            return;
        }
        case Bi::WeekdayName: {
            const int32_t w = lng(a);
            if (w < 1 || w > 7) raise(kErrInvalidCall);
            bool abbr = false;
            if (n > 1 && given[1]) check(toBool(argv[1], abbr));
            const int32_t first = rangeArg(&argv[2], n > 2 && given[2], 7);
            // Counts w from the chosen first day and wraps after 7. With first = 2, w = 1 gives
            // day 2 and w = 7 gives (6 + 1) % 7 + 1 = day 1. A first day of 0 is treated as 1.
            out = Variant(dayName((w - 1 + (first == 0 ? 1 : first) - 1) % 7 + 1, abbr));
            return;
        }
        case Bi::FormatDateTime: {
            const int32_t kind = n > 1 && given[1] ? lng(argv[1]) : 0;
            if (kind < 0 || kind > 4) raise(kErrInvalidCall);
            out = Variant(formatDateNamed(dateArg(a), kind));
            return;
        }
        case Bi::FormatNumber:
        case Bi::FormatPercent:
        case Bi::FormatCurrency: {
            double x;
            if (a.type() == Type::String ? !parseNumber(a.str(), x) : toDouble(a, x) != 0)
                raise(kErrTypeMismatch);
            const char* prefix = bi == Bi::FormatCurrency ? "$" : "";
            const char* suffix = bi == Bi::FormatPercent ? "%" : "";
            // x is passed unscaled, so for FormatPercent the multiplication by 100 is left to the
            // "%" in the pattern.
            out = Variant(formatValue(
                Variant(x), numberPattern(argv, given, n, prefix, suffix, bi == Bi::FormatCurrency), 1, 1));
            return;
        }
        case Bi::Filter: {
            if (a.type() != Type::Array) raise(kErrTypeMismatch);
            const Array& arr = a.array();
            if (arr.dims != 1) raise(kErrInvalidCall);
            const std::string match = textOf(argv[1]);
            bool include = true;
            if (n > 2 && given[2]) check(toBool(argv[2], include));
            int32_t cmp = n > 3 && given[3] ? lng(argv[3]) : 0;
            if (cmp < -1 || cmp > 2) raise(kErrInvalidCall);
            // -1 follows the comparison setting of the module that is running. Both 0 and 2
            // compare exactly.
            const bool text = cmp == 1 || (cmp == -1 && f.mod->compareText);
            const std::string needle = text ? lowerText(match) : match;
            // Asks for the largest size the result can have, every item kept, before any of it is
            // built.
            reserveBytes(arr.items.size() * sizeof(Variant));
            auto r = Array::make(Type::String, 0);
            for (const Variant& item : arr.items) {
                std::string s = textOf(item);
                // An empty needle is found in every text, so Filter then keeps all items when
                // include is true and none when it is false.
                const bool hit = (text ? lowerText(s) : s).find(needle) != std::string::npos;
                if (hit == include) r->items.push_back(Variant(std::move(s)));
            }
            out = Variant(std::move(r));
            return;
        }
        case Bi::StrConv: {
            std::string s = textOf(a);
            const int32_t how = lng(argv[1]);
            // how is compared as a whole and not as bit flags, so a sum of several options is
            // rejected.
            if (how == 1) {
                s = upperText(std::move(s));
            } else if (how == 2) {
                s = lowerText(std::move(s));
            } else if (how == 3) {
                // the first letter of each word up, the others down
                bool start = true;
                for (char& c : s) {
                    c = start ? upperChar(c) : lowerChar(c);
                    // Only blanks, line breaks, the other control characters listed and NUL begin
                    // a word. An apostrophe or hyphen does not: "o'neil-smith" becomes
                    // "O'neil-smith".
                    start = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\0' || c == '\f' ||
                            c == '\v';
                }
            } else {
                raise(kErrInvalidCall);  // the East Asian and byte conversions mean nothing here
            }
            out = Variant(std::move(s));
            return;
        }
        case Bi::CLngLng:
            check(convert(a, Type::LongLong, out));
            return;
        case Bi::CVar:
            out = a;
            return;
        case Bi::CCur: {
            // no Currency type: the value rounded to its four decimals, to even
            double x;
            Variant d;
            check(convert(a, Type::Double, d));
            x = d.dbl();
            if (std::fabs(x) > 922337203685477.5807) raise(kErrOverflow);
            // nearbyint rounds halves to even in the default rounding mode: 0.03125 becomes 312.5
            // and then 0.0312, while 0.09375 becomes 937.5 and then 0.0938.
            out = Variant(std::nearbyint(x * 10000.0) / 10000.0);
            return;
        }
        case Bi::IsObject:
            out = Variant(a.type() == Type::Object);
            return;
        case Bi::IsNull:
        case Bi::IsError:
            out = Variant(false);
            return;  // there is no Null and no Error value
        case Bi::RGB: {
            int32_t c[3];
            for (int i = 0; i < 3; ++i) {
                c[i] = lng(argv[i]);
                if (c[i] < 0) raise(kErrInvalidCall);
                // Values above 255 are capped, while negative ones are an error.
                c[i] = std::min(c[i], 255);
            }
            // Red is the lowest byte: RGB(255, 128, 0) is 255 + 32768 = 33023.
            out = Variant(c[0] + c[1] * 256 + c[2] * 65536);
            return;
        }
        case Bi::QBColor: {
            // Same byte order as RGB, with red lowest, so entry 1, 0x800000, is dark blue and
            // entry 4, 0x000080, dark red.
            static const int32_t colors[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                                               0x008080, 0xC0C0C0, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00,
                                               0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
            const int32_t k = lng(a);
            if (k < 0 || k > 15) raise(kErrInvalidCall);
            out = Variant(colors[k]);
            return;
        }
        case Bi::Beep:
            out = Variant();
            return;
        case Bi::InputBox: {
            // All three texts are converted before the window is looked for, so a bad argument
            // raises its own error even when there are no dialogs.
            const std::string prompt = textOf(a);
            const std::string title = n > 1 && given[1] ? textOf(argv[1]) : std::string();
            const std::string def = n > 2 && given[2] ? textOf(argv[2]) : std::string();
            if (!E.dialogs) raise(kErrNoWindow, noWindowText("InputBox"));
            std::string text;
            Dialogs& box = *E.dialogs;
            // When inputBox returns false the script gets an empty text, even if the box had
            // already written something into it.
            if (!box.inputBox(prompt, title, def, text)) text.clear();
            // Has to follow the box at once: it can end the run, and then no result is stored.
            E.afterBox(box);
            out = Variant(std::move(text));
            return;
        }
        case Bi::Partition: {
            // Widened to 64 bits so that hi + 1 and from + step - 1 cannot overflow at the top of
            // the Long range.
            const int64_t x = static_cast<int64_t>(lng(a)), lo = lng(argv[1]), hi = lng(argv[2]),
                          step = lng(argv[3]);
            if (lo < 0 || hi <= lo || step < 1) raise(kErrInvalidCall);
            // One more than the digits of hi, so that hi + 1 fits even where it gains a digit, as
            // 99 does, and so does the -1 that lo - 1 gives for lo = 0.
            const size_t width = std::to_string(hi).size() + 1;
            auto pad = [&](int64_t v) {
                std::string s = std::to_string(v);
                return std::string(width - std::min(width, s.size()), ' ') + s;
            };
            std::string r;
            if (x < lo) {
                r = std::string(width, ' ') + ":" + pad(lo - 1);
            } else if (x > hi) {
                r = pad(hi + 1) + ":" + std::string(width, ' ');
            } else {
                // The start of the step that holds x. For x = 23 in 0 to 99 by 10 this is 20, and
                // the result is " 20: 29". The last range is cut at hi: with hi = 95, x = 92 gives
                // " 90: 95".
                const int64_t from = lo + (x - lo) / step * step;
                r = pad(from) + ":" + pad(std::min(from + step - 1, hi));
            }
            out = Variant(std::move(r));
            return;
        }
        case Bi::AscW: {
            const std::string s = textOf(a);
            if (s.empty()) raise(kErrInvalidCall);
            const unsigned char c = static_cast<unsigned char>(s[0]);
            // Bytes 0x80 to 0x9F are looked up for their Unicode value, so byte 0x80 gives 8364.
            // The other bytes already equal their code.
            out = Variant(static_cast<int32_t>(c >= 0x80 && c < 0xA0 ? kCp1252High[c - 0x80] : c));
            out = Variant(static_cast<int16_t>(out.long32() > 32767 ? out.long32() - 65536 : out.long32()));
            return;
        }
        case Bi::ChrW: {
            int32_t c = lng(a);
            if (c < -32768 || c > 65535) raise(kErrInvalidCall);
            // A negative code stands for the upper half of the 16-bit range, so -1 is 65535.
            if (c < 0) c += 65536;
            char ch = '?';  // what has no place in the texts' 8-bit code page
            if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) ch = static_cast<char>(c);
            // Searches AscW's table backwards: 8364 becomes byte 0x80. Codes 0x80 to 0x9F were
            // left out above, so of these only the five that the table maps to themselves, such as
            // 0x81, get through; 128 stays "?".
            for (int k = 0; k < 32; ++k)
                if (kCp1252High[k] == c) ch = static_cast<char>(0x80 + k);
            out = Variant(std::string(1, ch));
            return;
        }
        default:
            break;
    }
    // Reached only for a function that has no case above.
    raise(kErrInvalidCall);
}

}  // namespace vld::script
