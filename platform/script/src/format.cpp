// Dates and Format.
#include "library.h"
#include "value.h"

#include <vld/clock.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace vld::script {

namespace {

// Days from 1 January 1970 of a proleptic Gregorian date, and back.
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
    // January and February count as months of the year before, so the year starts in March and a
    // leap day falls at its very end. The rest works in eras of 400 years, which have 146097 days
    // each. 1 January 1970 becomes year 1969, era 4, day 306 of the year, and the result is 584388
    // + 135080 - 719468 = 0.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // With March as month 0, (153 * m + 2) / 5 gives the days before a month without a table: 0
    // for March, 31 for April, 61 for May.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void civilFromDays(int64_t z, int& y, int& m, int& d) {
    z += 719468;
    // Division truncates towards zero, so negative values are shifted first to get the floor;
    // otherwise days before the year 0 would land in the wrong era.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    // The three corrections take out the leap days, so that dividing by 365 gives the year of the
    // era, also on the last day of a leap year.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    // Turns the March-based month back: mp 10 is January, and the next line then adds the year
    // that daysFromCivil took away.
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

// Serial 0 is this day, which is -25569 counted from 1970. Adding kEpoch to a serial's day gives
// the count civilFromDays takes, and subtracting it goes back.
const int64_t kEpoch = daysFromCivil(1899, 12, 30);

const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                               "July",    "August",   "September", "October", "November", "December"};
const char* const kMonthsShort[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
const char* const kDaysShort[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

char lower(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool startsNoCase(std::string_view s, size_t at, std::string_view w) {
    // The position must not be past the end of s, or the unsigned subtraction wraps and the test
    // passes.
    return s.size() - at >= w.size() && equalsNoCase(s.substr(at, w.size()), w);
}

std::string two(int v) {
    char b[16];
    std::snprintf(b, sizeof b, "%02d", v);
    return b;
}

}  // namespace

bool splitDate(double serial, DateParts& p) {
    // Written as a negated range test so that NaN fails too. On false the parts are left as they
    // were.
    if (!(serial >= kMinDate && serial < kMaxDate + 0.00001)) return false;
    double day = std::trunc(serial);
    // the time counts from midnight also before 1899: -1.25 is 29 December, 6 in the morning
    int64_t secs = std::llround(std::fabs(serial - day) * 86400.0);
    int64_t d = static_cast<int64_t>(day);
    // Rounding to whole seconds can reach a full day: 1.999999 has 86399.9 seconds, which round to
    // 86400 and become midnight of serial 2.
    if (secs >= 86400) {
        secs -= 86400;
        d += serial < 0 ? -1 : 1;
    }
    civilFromDays(d + kEpoch, p.year, p.month, p.day);
    p.hour = static_cast<int>(secs / 3600);
    p.minute = static_cast<int>(secs / 60 % 60);
    p.second = static_cast<int>(secs % 60);
    // Serial 0 was a Saturday: (0 + 7 + 6) % 7 + 1 is 7, and serial 1 gives 1, Sunday. The added 7
    // keeps the sum from going negative, as d % 7 can be as low as -6.
    p.weekday = static_cast<int>(((d % 7) + 7 + 6) % 7) + 1;
    p.dayOfYear = static_cast<int>(d + kEpoch - daysFromCivil(p.year, 1, 1)) + 1;
    return true;
}

bool dateSerial(int64_t year, int64_t month, int64_t day, double& serial) {
    // Two-digit years are placed in 1930 to 2029: 29 is 2029 and 30 is 1930. This comes before the
    // months are carried, so month 13 of year 29 is January 2030.
    if (year >= 0 && year < 30)
        year += 2000;
    else if (year >= 30 && year < 100)
        year += 1900;
    // months beyond 12 or below 1 move the year; days beyond the month run into the next
    int64_t m0 = month - 1;
    // Month 14 of 2023 has m0 = 13, which adds one year and leaves 1, February 2024. Month 0 has
    // m0 = -1, which takes one year and leaves 11, December. The next line must repeat the same
    // quotient on the unchanged m0.
    year += m0 >= 0 ? m0 / 12 : -((11 - m0) / 12);
    m0 -= (m0 >= 0 ? m0 / 12 : -((11 - m0) / 12)) * 12;
    if (year < 100 || year > 9999) return false;
    // The day is added to the first of the month, so day 0 is the last day of the month before and
    // day 32 of January is 1 February. The range is checked on the result, and serial is written
    // on success alone.
    const double s = static_cast<double>(daysFromCivil(year, m0 + 1, 1) - kEpoch + day - 1);
    if (s < kMinDate || s > kMaxDate) return false;
    serial = s;
    return true;
}

double joinDate(double day, double time) {
    // The opposite of the split in splitDate: before day 0 the time is subtracted, so day -1 at 6
    // in the morning is -1.25, not -0.75.
    return day >= 0 ? day + time : day - time;
}

double nowSerial() {
    const auto now = vld::time::clock().now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&t, &tm);
    double s = 0;
    dateSerial(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, s);
    // Local time in whole seconds; fractions of a second are dropped here, while
    // secondsSinceMidnight keeps milliseconds.
    return joinDate(s, (tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec) / 86400.0);
}

double secondsSinceMidnight() {
    const auto now = vld::time::clock().now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&t, &tm);
    const auto sub = std::chrono::duration_cast<std::chrono::milliseconds>(
        now - std::chrono::system_clock::from_time_t(t));
    // The clamp keeps the fraction within the second, also if the conversion to time_t rounded up
    // and left a negative remainder.
    return tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec + std::clamp<double>(sub.count(), 0, 999) / 1000.0;
}

int weekdayOf(const DateParts& p, int firstDay) {
    // Days run from 1 for Sunday to 7, and 0 stands for Sunday as well. With Monday first (2), a
    // Sunday gives (1 - 2 + 7) % 7 + 1 = 7.
    if (firstDay == 0) firstDay = 1;
    return (p.weekday - firstDay + 7) % 7 + 1;
}

// Finds the first day of week 1 and counts whole weeks from it. firstWeek picks the rule: 1 takes
// the week with 1 January, 2 the first with at least four days in the year, 3 the first full week.
// A serial outside the date range gives 0.
int weekOfYear(double serial, int firstDay, int firstWeek) {
    if (firstDay == 0) firstDay = 1;
    if (firstWeek == 0) firstWeek = 1;
    DateParts p;
    if (!splitDate(serial, p)) return 0;
    const int64_t day = static_cast<int64_t>(std::floor(serial));
    // the first day of week 1 of a year
    auto weekOne = [&](int year) {
        // the year as it stands: 99 is the year 99 here, not 1999
        const int64_t jan1 = daysFromCivil(year, 1, 1) - kEpoch;
        DateParts j;
        // weekdayOf reads nothing but the weekday, so the other parts need no values.
        j.weekday = static_cast<int>(((jan1 % 7) + 7 + 6) % 7) + 1;
        const int64_t start = jan1 - (weekdayOf(j, firstDay) - 1);         // its week's first day
        const int64_t daysInYearsWeek = 7 - (weekdayOf(j, firstDay) - 1);  // of that week in the year
        // 1 January 2021 was a Friday. With Monday first its week starts on 28 December and has
        // three days in 2021, so rules 2 and 3 both move week 1 to 4 January, while rule 1 keeps
        // 28 December.
        if (firstWeek == 2 && daysInYearsWeek < 4) return start + 7;
        if (firstWeek == 3 && daysInYearsWeek < 7) return start + 7;
        return start;
    };
    // Days before week 1 belong to the last week of the year before: under rule 2 with Monday
    // first, 1 January 2021 is 368 days after 30 December 2019, so 368 / 7 + 1 gives week 53. Late
    // December days can fall in week 1 of the next year, except under rule 1, where they keep
    // their high number.
    int64_t start = weekOne(p.year);
    if (day < start)
        start = weekOne(p.year - 1);
    else if (firstWeek != 1 && day >= weekOne(p.year + 1))
        return 1;
    return static_cast<int>((day - start) / 7 + 1);
}

const char* monthName(int month, bool abbreviate) {
    // The month must be 1 to 12, as nothing checks the index; dayName needs 1 to 7 in the same
    // way.
    return (abbreviate ? kMonthsShort : kMonths)[month - 1];
}
const char* dayName(int weekday, bool abbreviate) {
    return (abbreviate ? kDaysShort : kDays)[weekday - 1];
}

// Works in three passes: the text becomes tokens, the time is taken out of them, and the two or
// three tokens left are read as a date by their kind and width. serial is written just before a
// true return, so a refused text leaves it alone.
bool parseDate(std::string_view text, double& serial) {
    // tokens: numbers, month names, AM/PM, separators
    struct Tok {
        enum { Num, Month, Am, Pm } kind;
        int value;
        int width;
        char sepAfter;
    };
    std::vector<Tok> toks;
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (std::isdigit(static_cast<unsigned char>(c))) {
            int v = 0, w = 0;
            while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
                // Digits after the sixth no longer change the value, which keeps it from
                // overflowing; the width still counts them.
                if (w < 6) v = v * 10 + (text[i] - '0');
                ++w, ++i;
            }
            toks.push_back({Tok::Num, v, w, 0});
        } else if (std::isalpha(static_cast<unsigned char>(c))) {
            size_t b = i;
            while (i < text.size() && std::isalpha(static_cast<unsigned char>(text[i]))) ++i;
            std::string_view w = text.substr(b, i - b);
            if (equalsNoCase(w, "am") || equalsNoCase(w, "a"))
                toks.push_back({Tok::Am, 0, 0, 0});
            else if (equalsNoCase(w, "pm") || equalsNoCase(w, "p"))
                toks.push_back({Tok::Pm, 0, 0, 0});
            else {
                int found = 0;
                for (int m = 0; m < 12 && !found; ++m)
                    if (equalsNoCase(w, kMonths[m]) || equalsNoCase(w, kMonthsShort[m]) ||
                        (equalsNoCase(w, "sept") && m == 8))
                        found = m + 1;
                if (!found) {
                    bool dayWord = false;
                    for (int d = 0; d < 7; ++d)
                        if (equalsNoCase(w, kDays[d]) || equalsNoCase(w, kDaysShort[d])) dayWord = true;
                    if (!dayWord) return false;
                    // Any separator after the weekday is then read by the main loop, so "Tue, 5
                    // March 2024" reads like "5 March 2024".
                    continue;  // a weekday name is read past
                }
                toks.push_back({Tok::Month, found, 0, 0});
            }
        } else if (c == '/' || c == '-' || c == ':' || c == '.' || c == ',' || c == ' ' || c == '\t') {
            // Blanks and commas separate without leaving a mark. The other separators are noted on
            // the token before them, at most one each, so "1//2" is refused. Later steps look at
            // nothing but ':'.
            if (!toks.empty() && c != ' ' && c != '\t' && c != ',') {
                if (toks.back().sepAfter) return false;
                toks.back().sepAfter = c;
            }
            ++i;
        } else {
            return false;
        }
    }
    if (toks.empty()) return false;
    // the time: numbers joined by ':' and an AM/PM after them
    std::vector<Tok> date;
    int hour = -1, minute = 0, second = 0;
    bool am = false, pm = false;
    for (size_t k = 0; k < toks.size(); ++k) {
        const Tok& t = toks[k];
        // The first number with a colon after it starts the time and takes one or two more numbers
        // along; the test on hour keeps this to one time per text.
        if (t.kind == Tok::Num && t.sepAfter == ':' && hour < 0) {
            hour = t.value;
            if (k + 1 >= toks.size() || toks[k + 1].kind != Tok::Num) return false;
            minute = toks[++k].value;
            if (toks[k].sepAfter == ':') {
                if (k + 1 >= toks.size() || toks[k + 1].kind != Tok::Num) return false;
                second = toks[++k].value;
            }
            continue;
        }
        if (t.kind == Tok::Am || t.kind == Tok::Pm) {
            // A second AM or PM is refused, whichever the two are.
            if (am || pm) return false;
            if (hour < 0) {
                // "3 PM": the number before it is the hour
                if (date.empty() || date.back().kind != Tok::Num) return false;
                hour = date.back().value;
                date.pop_back();
            }
            (t.kind == Tok::Am ? am : pm) = true;
            continue;
        }
        date.push_back(t);
    }
    double time = 0;
    if (hour >= 0) {
        // With AM or PM the hour must be 1 to 12, so "13:00 PM" fails. 12 PM stays 12 and 12 AM
        // becomes 0.
        if ((am || pm) && (hour < 1 || hour > 12)) return false;
        if (pm && hour < 12) hour += 12;
        if (am && hour == 12) hour = 0;
        if (hour > 23 || minute > 59 || second > 59) return false;
        time = (hour * 3600 + minute * 60 + second) / 86400.0;
    }
    // A time alone gives a serial below 1: "10:30" is 37800 / 86400 = 0.4375.
    if (date.empty()) {
        if (hour < 0) return false;
        serial = time;
        return true;
    }
    int64_t y = -1, m = -1, d = -1;
    auto yearOf = [](const Tok& t) -> int64_t { return t.value; };
    if (date.size() == 3) {
        const Tok &a = date[0], &b = date[1], &c = date[2];
        // Three or more digits in front mark a year first, as in "2024-03-05". The month in the
        // middle may also be a name, since b.value holds its number either way.
        if (a.kind == Tok::Num && a.width >= 3) {  // y-m-d
            y = yearOf(a), m = b.value, d = c.value;
            if (c.kind == Tok::Month) return false;
        } else if (a.kind == Tok::Month) {  // mmm d, yyyy
            m = a.value, d = b.value, y = yearOf(c);
        } else if (b.kind == Tok::Month) {  // d-mmm-yyyy
            d = a.value, m = b.value, y = yearOf(c);
        } else {  // m/d/y
            m = a.value, d = b.value, y = yearOf(c);
            if (m > 12 && d <= 12) std::swap(m, d);  // as VBA, a day that cannot be a month swaps
        }
        // Refuses a month name where the year belongs, and two month names.
        if (c.kind == Tok::Month || (a.kind == Tok::Month && b.kind == Tok::Month)) return false;
    } else if (date.size() == 2) {
        // a day and a month of this year
        double now = nowSerial();
        DateParts p;
        splitDate(now, p);
        // Without a year the current one is used, so the same text gives another serial next year.
        y = p.year;
        const Tok &a = date[0], &b = date[1];
        if (a.kind == Tok::Month)
            m = a.value, d = b.value;
        else if (b.kind == Tok::Month)
            d = a.value, m = b.value;
        else
            m = a.value, d = b.value;
        if (a.kind == Tok::Month && b.kind == Tok::Month) return false;
    } else {
        return false;
    }
    if (m < 1 || m > 12 || d < 1 || y < 0 || y > 9999) return false;
    // Done here, although dateSerial widens years as well, so y is already the full year in both
    // calls below.
    if (y < 100) y += y < 30 ? 2000 : 1900;
    double s;
    if (!dateSerial(y, m, 1, s)) return false;
    double check;
    if (!dateSerial(y, m, d, check)) return false;
    DateParts p;
    splitDate(check, p);
    // dateSerial lets days run over, so the month is compared afterwards: 31 April comes back as 1
    // May, and 5 is not 4.
    if (p.month != m) return false;  // 31 April
    serial = joinDate(check, time);
    return true;
}

// Rounds on decimal text, not on the binary value, so halves go up as they read: 1.005 to two
// decimals is 1.01, though the stored double is slightly below 1.005. The value must be finite and
// not negative, because the first character printed is taken as a digit.
std::string fixedHalfAway(double v, int decimals) {
    char buf[64];
    // Fifteen significant digits: enough to turn the noise of 1.005 into clean zeros, leaving the
    // digits 1005 and then zeros. buf + 2 below steps over the decimal point.
    std::snprintf(buf, sizeof buf, "%.14e", v);
    std::string digits(1, buf[0]);
    const char* p = buf + 2;
    while (*p >= '0' && *p <= '9') digits.push_back(*p++);
    int point = std::atoi(p + 1) + 1;  // digits before the decimal point
    // How many digits stay. Negative means that the value lies below a tenth of the last place:
    // 0.004 to one decimal has point -2 and keep -1, and gives 0.0.
    const int keep = point + decimals;
    if (keep < 0) {
        digits.clear();
    } else if (keep < static_cast<int>(digits.size())) {
        const bool up = digits[static_cast<size_t>(keep)] >= '5';
        digits.resize(static_cast<size_t>(keep));
        // The carry runs left through the nines. If it passes the front, a new 1 is put there and
        // the point moves: 9.99 to one decimal becomes the digits 100 with point 2, which is 10.0.
        // The same path takes 0.05 to 0.1, where no digit was kept at all.
        if (up) {
            int i = keep - 1;
            while (i >= 0 && digits[static_cast<size_t>(i)] == '9') digits[static_cast<size_t>(i--)] = '0';
            if (i >= 0) {
                ++digits[static_cast<size_t>(i)];
            } else {
                digits.insert(digits.begin(), '1');
                ++point;
            }
        }
    }
    // Places outside the known digits read as 0: in front for small values such as 0.0012, whose
    // point is -2, and behind when more decimals are asked for than there are digits.
    auto digitAt = [&](int k) {
        return k >= 0 && k < static_cast<int>(digits.size()) ? digits[static_cast<size_t>(k)] : '0';
    };
    std::string ip;
    for (int k = 0; k < point; ++k) ip.push_back(digitAt(k));
    size_t nz = ip.find_first_not_of('0');
    // With no digits before the point the integer part is a single "0", which formatNumberSection
    // relies on when it clears it.
    ip = nz == std::string::npos ? "0" : ip.substr(nz);
    if (decimals <= 0) return ip;
    ip.push_back('.');
    for (int k = 0; k < decimals; ++k) ip.push_back(digitAt(point + k));
    return ip;
}

namespace {

// One element of a format section: a placeholder or literal text.
struct Item {
    enum Kind { Lit, Zero, Hash, Point, Comma, Percent, Exp } kind;
    std::string text;  // Lit: the text; Exp: "E+" / "e-"
    int expZeros = 0, expDigits = 0;
};

// Splits a format into its sections at the semicolons outside quotes and escapes.
std::vector<std::string> sections(std::string_view f) {
    // Starts with one section, so callers can read the first even for an empty format.
    std::vector<std::string> out(1);
    for (size_t i = 0; i < f.size(); ++i) {
        char c = f[i];
        if (c == '"') {
            size_t e = f.find('"', i + 1);
            if (e == std::string_view::npos) e = f.size() - 1;
            // Quotes and backslashes are copied along with their text, because the section parsers
            // read them again. 0;"a;b" gives two sections, the second still in its quotes. An
            // unclosed quote takes the rest of the format.
            out.back().append(f.substr(i, e - i + 1));
            i = e;
        } else if (c == '\\' && i + 1 < f.size()) {
            out.back().append(f.substr(i, 2));
            ++i;
        } else if (c == ';') {
            out.emplace_back();
        } else {
            out.back().push_back(c);
        }
    }
    return out;
}

// Reads a section into items; quoted text and escaped characters become literals.
std::vector<Item> parseNumberSection(std::string_view f) {
    std::vector<Item> items;
    // Neighbouring literals are joined into one item.
    auto lit = [&](std::string_view s) {
        if (!items.empty() && items.back().kind == Item::Lit)
            items.back().text.append(s);
        else
            items.push_back({Item::Lit, std::string(s)});
    };
    bool seenPoint = false;
    for (size_t i = 0; i < f.size(); ++i) {
        char c = f[i];
        switch (c) {
            case '"': {
                size_t e = f.find('"', i + 1);
                if (e == std::string_view::npos) e = f.size();
                lit(f.substr(i + 1, e - i - 1));
                // Leaves i on the closing quote, and the loop then steps past it.
                i = e;
                break;
            }
            case '\\':
                if (i + 1 < f.size()) lit(f.substr(++i, 1));
                break;
            case '0':
                items.push_back({Item::Zero, {}});
                break;
            case '#':
                items.push_back({Item::Hash, {}});
                break;
            case '.':
                // The first point splits the digits; later ones are plain text.
                if (seenPoint)
                    lit(".");
                else
                    items.push_back({Item::Point, {}});
                seenPoint = true;
                break;
            case ',':
                items.push_back({Item::Comma, {}});
                break;
            case '%':
                items.push_back({Item::Percent, {}});
                break;
            case 'E':
            case 'e':
                // An E is an exponent if a sign and a digit placeholder follow, as in E+00;
                // otherwise it is a letter to print.
                if (i + 2 < f.size() && (f[i + 1] == '+' || f[i + 1] == '-') &&
                    (f[i + 2] == '0' || f[i + 2] == '#')) {
                    Item x{Item::Exp, std::string(f.substr(i, 2))};
                    i += 2;
                    while (i < f.size() && (f[i] == '0' || f[i] == '#')) {
                        if (f[i] == '0') ++x.expZeros;
                        ++x.expDigits;
                        ++i;
                    }
                    // The inner loop stopped one character after the exponent, and the outer loop
                    // is about to advance too.
                    --i;
                    items.push_back(std::move(x));
                } else {
                    lit(f.substr(i, 1));
                }
                break;
            case '*':  // a fill character: nothing to fill here
            case '_':
                // Also skips the character that belongs to the mark.
                ++i;
                break;
            default:
                lit(f.substr(i, 1));
                break;
        }
    }
    return items;
}

// Formats |x| with a numeric section; the sign is the caller's.
std::string formatNumberSection(double x, const std::vector<Item>& items) {
    // The number of items stands for no point, so each digit place then counts as an integer
    // place.
    size_t pointAt = items.size();
    int intPlaces = 0, fracPlaces = 0, fracZeros = 0, firstZero = -1;
    bool group = false, percent = false, hasExp = false;
    const Item* exp = nullptr;
    int scale = 0;  // thousands commas right of the integer digits
    size_t lastIntDigit = items.size();
    for (size_t k = 0; k < items.size(); ++k) {
        const Item& it = items[k];
        if (it.kind == Item::Point) {
            if (pointAt == items.size()) pointAt = k;
        } else if (it.kind == Item::Zero || it.kind == Item::Hash) {
            if (exp) continue;
            if (k < pointAt) {
                // Position of the first 0 among the integer places. In #,##0 it is 3 of 4 places,
                // which leaves one digit as the minimum; in 000 it is 0, so three.
                if (it.kind == Item::Zero && firstZero < 0) firstZero = intPlaces;
                ++intPlaces;
                lastIntDigit = k;
            } else {
                ++fracPlaces;
                // Decimals up to the last 0 are shown always: 0.0## keeps one, 0.##0 keeps three.
                if (it.kind == Item::Zero) fracZeros = fracPlaces;
            }
        } else if (it.kind == Item::Percent) {
            percent = true;
        } else if (it.kind == Item::Exp && !exp) {
            exp = &it;
            hasExp = true;
        }
    }
    // commas: between integer digits they group; right after the last one they scale by 1000
    for (size_t k = 0; k < items.size() && k < pointAt; ++k) {
        if (items[k].kind != Item::Comma) continue;
        bool digitBefore = false, digitAfter = false;
        for (size_t j = 0; j < k; ++j)
            digitBefore |= items[j].kind == Item::Zero || items[j].kind == Item::Hash;
        for (size_t j = k + 1; j < pointAt && j < items.size(); ++j)
            digitAfter |= items[j].kind == Item::Zero || items[j].kind == Item::Hash;
        if (digitBefore && digitAfter)
            group = true;
        else if (digitBefore && k > lastIntDigit)
            ++scale;
    }
    if (percent) x *= 100;
    for (int s = 0; s < scale; ++s) x /= 1000;
    fracPlaces = std::min(fracPlaces, 15);
    int exponent = 0;
    // Zero has no logarithm, so it keeps exponent 0.
    if (hasExp && x != 0) {
        const int lead = std::max(intPlaces, 1);
        // Leaves as many integer digits as there are places: 12345 gives 1.2345 and exponent 4
        // with one place, or 12.345 and exponent 3 with two.
        exponent = static_cast<int>(std::floor(std::log10(x))) - (lead - 1);
        double m = x / std::pow(10.0, exponent);
        // Rounding can add a digit: 99999 with 0.00E+00 has mantissa 9.9999, which rounds to
        // 10.00. The exponent then goes up to 5 and the result reads 1.00E+05.
        if (std::stod(fixedHalfAway(m, fracPlaces)) >= std::pow(10.0, lead)) {
            ++exponent;
            m = x / std::pow(10.0, exponent);
        }
        x = m;
    }
    // fixedHalfAway reads digits from printed text, and infinity and NaN have none.
    if (!std::isfinite(x) || x >= 1e300) return formatDouble(x, 15);
    std::string digits = fixedHalfAway(x, fracPlaces);
    const size_t dot = digits.find('.');
    std::string ip = digits.substr(0, dot);
    // The loop below drops trailing zeros that fall on # places, so 1.5 with 0.0## shows 1.5, not
    // 1.500.
    std::string fp = dot == std::string::npos ? std::string() : digits.substr(dot + 1);
    while (static_cast<int>(fp.size()) > fracZeros && !fp.empty() && fp.back() == '0') fp.pop_back();
    // A zero integer part is dropped first, and the 0 places then bring back what they ask for:
    // 0.5 shows as .5 with #.## but as 0.5 with 0.##, and 7 fills 000 as 007.
    if (ip == "0") ip.clear();
    // the '0' placeholders set the fewest integer digits
    const int minInt = firstZero < 0 ? 0 : intPlaces - firstZero;
    while (static_cast<int>(ip.size()) < minInt) ip.insert(ip.begin(), '0');
    std::vector<std::string> perPlace(static_cast<size_t>(intPlaces));
    {
        // digits go right to left into the places; the leftmost place takes what is left over
        int k = static_cast<int>(ip.size());
        // k counts the digits not yet placed. 5551234 with 000-0000 puts 1234 behind the dash and
        // 555 before it; with 0-0, 123 becomes 12-3, as the first place takes two digits.
        for (int p = intPlaces - 1; p >= 0; --p) {
            if (p == 0)
                perPlace[0] = ip.substr(0, static_cast<size_t>(std::max(k, 0)));
            else if (k > 0)
                perPlace[static_cast<size_t>(p)] = ip.substr(static_cast<size_t>(--k), 1);
        }
        if (group) {
            // a comma before each digit with a multiple of three digits right of it
            int right = static_cast<int>(ip.size());
            // The count of digits to the right runs on from one place to the next. For 1234567 in
            // #,##0 the places hold 1234, 5, 6 and 7; commas follow the 1 (six left) and the 4
            // (three left), giving 1,234,567.
            for (auto& s : perPlace) {
                std::string g;
                for (char c : s) {
                    g.push_back(c);
                    --right;
                    if (right > 0 && right % 3 == 0) g.push_back(',');
                }
                s = g;
            }
        }
    }
    std::string out;
    int place = 0, fracPlace = 0;
    bool afterExp = false;
    for (size_t k = 0; k < items.size(); ++k) {
        const Item& it = items[k];
        switch (it.kind) {
            case Item::Lit:
                out += it.text;
                break;
            case Item::Percent:
                out += '%';
                break;
            case Item::Comma:
                // Grouping commas are already inside the places, and scaling commas have done
                // their work.
                break;
            case Item::Point:
                // The point is written even when no decimals follow: 2 with 0.## shows as "2.".
                out += '.';
                break;
            case Item::Zero:
            case Item::Hash:
                if (afterExp) break;
                if (k < pointAt) {
                    if (place < intPlaces) out += perPlace[static_cast<size_t>(place)];
                    ++place;
                } else {
                    // A place whose digit was trimmed away writes nothing.
                    if (fracPlace < static_cast<int>(fp.size())) out += fp[static_cast<size_t>(fracPlace)];
                    ++fracPlace;
                }
                break;
            case Item::Exp: {
                // Compares addresses, so a second exponent in the section writes nothing.
                if (&it != exp) break;
                afterExp = true;
                std::string e = std::to_string(std::abs(exponent));
                while (static_cast<int>(e.size()) < it.expZeros) e.insert(e.begin(), '0');
                // The letter keeps its case. A minus is written for a negative exponent in both
                // forms, a plus with E+ alone: 0.00123 with 0.00E+00 is 1.23E-03.
                out += it.text[0];
                if (exponent < 0)
                    out += '-';
                else if (it.text[1] == '+')
                    out += '+';
                out += e;
                break;
            }
        }
    }
    return out;
}

// Visits the characters of a format outside its quoted literals and escaped characters, until
// the visitor answers false.
template <class Visit>
void visitPlaceholders(std::string_view f, Visit visit) {
    for (size_t i = 0; i < f.size(); ++i) {
        if (f[i] == '"') {
            size_t e = f.find('"', i + 1);
            i = e == std::string_view::npos ? f.size() : e;
        } else if (f[i] == '\\') {
            ++i;
        } else if (!visit(f[i])) {
            return;
        }
    }
}

// One 0 or # makes the section numeric, whatever letters stand beside it.
bool isDateSection(std::string_view f) {
    bool digit = false, date = false;
    visitPlaceholders(f, [&](char ch) {
        const char c = lower(ch);
        if (c == '0' || c == '#')
            digit = true;
        else if (std::strchr("dmyhnswqct", c) && c != '\0')
            date = true;
        return true;
    });
    return date && !digit;
}

bool isTextSection(std::string_view f) {
    bool text = false;
    visitPlaceholders(f, [&](char c) {
        text = c == '@' || c == '&' || c == '<' || c == '>' || c == '!';
        // Stops at the first text placeholder; without the stop, the next character would
        // overwrite the answer.
        return !text;
    });
    return text;
}

std::string formatDateSection(double serial, std::string_view f, int firstDay, int firstWeek) {
    DateParts p;
    if (!splitDate(serial, p)) raise(kErrOverflow);
    // a 12-hour clock when the section has an AM/PM
    bool twelve = false;
    // Looked up ahead of the main loop, because the h usually stands before the AM/PM that changes
    // it.
    for (size_t i = 0; i < f.size(); ++i)
        if (startsNoCase(f, i, "am/pm") || startsNoCase(f, i, "a/p") || startsNoCase(f, i, "ampm"))
            twelve = true;
    const int hour12 = p.hour % 12 == 0 ? 12 : p.hour % 12;
    std::string out;
    bool afterHour = false;  // an m right after an h is minutes
    // The loop has no step of its own; each branch moves i past what it has used.
    for (size_t i = 0; i < f.size();) {
        char c = f[i];
        char lc = lower(c);
        size_t run = 1;
        while (i + run < f.size() && lower(f[i + run]) == lc) ++run;
        if (c == '"') {
            size_t e = f.find('"', i + 1);
            if (e == std::string_view::npos) e = f.size();
            out.append(f.substr(i + 1, e - i - 1));
            i = e + 1;
            continue;
        }
        if (c == '\\') {
            if (i + 1 < f.size()) out += f[i + 1];
            i += 2;
            continue;
        }
        // Tested before the switch, where the m would be read as a month or minutes. The case of
        // the first letter decides the case written: "AM/PM" gives PM and "am/pm" gives pm.
        if (startsNoCase(f, i, "am/pm") || startsNoCase(f, i, "a/p")) {
            const bool full = startsNoCase(f, i, "am/pm");
            const bool up = c == 'A';
            std::string w = p.hour < 12 ? (full ? "AM" : "A") : (full ? "PM" : "P");
            if (!up)
                for (char& x : w) x = lower(x);
            out += w;
            i += full ? 5 : 3;
            continue;
        }
        if (startsNoCase(f, i, "ampm")) {
            out += p.hour < 12 ? "AM" : "PM";
            i += 4;
            continue;
        }
        switch (lc) {
            case 'c':
                out += formatDateNamed(serial, 0);
                break;
            case 'd':
                if (run == 1)
                    out += std::to_string(p.day);
                else if (run == 2)
                    out += two(p.day);
                else if (run == 3)
                    out += dayName(p.weekday, true);
                else if (run == 4)
                    out += dayName(p.weekday, false);
                else if (run == 5)
                    out += formatDateNamed(std::trunc(serial), 2);
                else
                    out += formatDateNamed(std::trunc(serial), 1);
                break;
            case 'w':
                if (run == 1)
                    out += std::to_string(weekdayOf(p, firstDay));
                else
                    out += std::to_string(weekOfYear(serial, firstDay, firstWeek));
                break;
            case 'm':
                // "h:mm" gives minutes and "mm/dd" the month. Three letters or more are a month
                // name even after an hour.
                if (afterHour && run <= 2) {
                    out += run == 1 ? std::to_string(p.minute) : two(p.minute);
                } else if (run == 1) {
                    out += std::to_string(p.month);
                } else if (run == 2) {
                    out += two(p.month);
                } else {
                    out += monthName(p.month, run == 3);
                }
                break;
            case 'q':
                // May is (5 - 1) / 3 + 1 = 2.
                out += std::to_string((p.month - 1) / 3 + 1);
                break;
            case 'y':
                if (run == 1)
                    out += std::to_string(p.dayOfYear);
                else if (run <= 3)
                    out += two(p.year % 100);
                else
                    out += std::to_string(p.year);
                break;
            case 'h': {
                const int h = twelve ? hour12 : p.hour;
                out += run == 1 ? std::to_string(h) : two(h);
                break;
            }
            case 'n':
                out += run == 1 ? std::to_string(p.minute) : two(p.minute);
                break;
            case 's':
                out += run == 1 ? std::to_string(p.second) : two(p.second);
                break;
            case 't':
                // Fewer than five are not a placeholder and are written as they stand.
                if (run >= 5)
                    out += formatDateNamed(serial - std::trunc(serial), 3);
                else
                    out.append(f.substr(i, run));
                break;
            default:
                out.append(f.substr(i, run));
                break;
        }
        // separators keep an hour's claim on the m that follows
        if (lc == 'h')
            afterHour = true;
        else if (lc != ' ' && lc != ':')
            afterHour = false;
        i += run;
    }
    return out;
}

std::string formatTextSection(std::string s, std::string_view f) {
    int places = 0;
    bool leftToRight = false;
    // Counts the places and converts the case of the whole text before anything is written, so <
    // and > work wherever they stand in the section.
    visitPlaceholders(f, [&](char c) {
        if (c == '@' || c == '&') {
            ++places;
        } else if (c == '<') {
            s = lowerText(std::move(s));
        } else if (c == '>') {
            s = upperText(std::move(s));
        } else if (c == '!') {
            leftToRight = true;
        }
        return true;
    });
    // characters fill the places right to left (left to right after !); what is left over goes
    // with the first place (the last after !)
    const int len = static_cast<int>(s.size());
    // At most one of extra and missing is above 0. "abcd" with @-@ has two extra, so the first
    // place takes three: abc-d; with ! the last does: a-bcd.
    const int extra = std::max(0, len - places);
    const int missing = std::max(0, places - len);
    std::string out;
    int place = 0, at = 0;
    for (size_t i = 0; i < f.size(); ++i) {
        char c = f[i];
        if (c == '"') {
            size_t e = f.find('"', i + 1);
            if (e == std::string_view::npos) e = f.size();
            out.append(f.substr(i + 1, e - i - 1));
            i = e;
        } else if (c == '\\') {
            if (i + 1 < f.size()) out += f[++i];
        } else if (c == '@' || c == '&') {
            const bool empty = leftToRight ? place >= places - missing : place < missing;
            // "ab" with @@@@ has two places missing: the first two give blanks, or the last two
            // after !. With & an empty place writes nothing.
            if (empty) {
                if (c == '@') out += ' ';
            } else {
                int take = 1;
                if (!leftToRight && place == missing) take += extra;
                if (leftToRight && place == places - missing - 1) take += extra;
                if (static_cast<size_t>(at) < s.size())
                    out.append(s, static_cast<size_t>(at), static_cast<size_t>(take));
                at += take;
            }
            ++place;
        } else if (c != '<' && c != '>' && c != '!') {
            out += c;
        }
    }
    // A section with case marks but no places takes the whole text, so > turns "abc" into ABC.
    if (places == 0) out += s;
    return out;
}

}  // namespace

std::string formatDateNamed(double serial, int kind) {
    DateParts p;
    if (!splitDate(serial, p)) raise(kErrOverflow);
    const std::string date =
        std::to_string(p.month) + "/" + std::to_string(p.day) + "/" + std::to_string(p.year);
    const int hour12 = p.hour % 12 == 0 ? 12 : p.hour % 12;
    const std::string time =
        std::to_string(hour12) + ":" + two(p.minute) + ":" + two(p.second) + (p.hour < 12 ? " AM" : " PM");
    // With the default kind, 2.5 gives "1/1/1900 12:00:00 PM", 2 gives the date alone and 0.5 the
    // time alone.
    const bool hasDate = std::trunc(serial) != 0;
    const bool hasTime = serial != std::trunc(serial);
    switch (kind) {
        case 1:
            return std::string(dayName(p.weekday, false)) + ", " + monthName(p.month, false) + " " +
                   std::to_string(p.day) + ", " + std::to_string(p.year);
        case 2:
            return date;
        case 3:
            return time;
        case 4:
            return two(p.hour) + ":" + two(p.minute);
        default:
            // a serial without a day is a time alone, midnight included
            if (!hasDate) return time;
            return hasTime ? date + " " + time : date;
    }
}

// Settles which formatter gets the value. Plain text and the fixed words return early; named
// formats are swapped for their patterns, and the sections of the pattern then decide between
// text, date and number.
std::string formatValue(const Variant& value, std::string_view fmt, int firstDay, int firstWeek) {
    const Variant& v = value.deref();
    if (v.type() == Type::Array || v.type() == Type::Object) raise(kErrTypeMismatch);
    double x = 0;
    bool numeric = v.type() == Type::String ? parseNumber(v.str(), x) : toDouble(v, x) == 0;
    if (v.type() == Type::String && !numeric) {
        // A text that reads as a date is formatted by its serial: "5 March 2024" with yyyy-mm-dd
        // gives 2024-03-05.
        double d;
        if (parseDate(v.str(), d) && !fmt.empty() && isDateSection(sections(fmt)[0]))
            return formatDateSection(d, fmt, firstDay, firstWeek);
    }
    if (fmt.empty() || v.type() == Type::Empty) return toText(v);
    static const std::pair<const char*, const char*> named[] = {{"fixed", "0.00"},
                                                                {"standard", "#,##0.00"},
                                                                {"percent", "0.00%"},
                                                                {"scientific", "0.00E+00"},
                                                                {"currency", "$#,##0.00;($#,##0.00)"},
                                                                {"long date", "dddddd"},
                                                                {"medium date", "dd-mmm-yy"},
                                                                {"short date", "ddddd"},
                                                                {"long time", "ttttt"},
                                                                {"medium time", "hh:nn AM/PM"},
                                                                {"short time", "hh:nn"}};
    if (numeric) {
        if (equalsNoCase(fmt, "general number")) return formatDouble(x, 15);
        if (equalsNoCase(fmt, "general date")) return formatDateNamed(x, 0);
        // Each literal holds two words with a zero character between them. The first is returned
        // for a value other than 0; for 0 the pointer skips the first word and that zero character
        // to reach the second.
        static const std::pair<const char*, const char*> words[] = {
            {"yes/no", "Yes\0No"}, {"true/false", "True\0False"}, {"on/off", "On\0Off"}};
        for (auto& [n, w] : words)
            if (equalsNoCase(fmt, n)) return x != 0 ? w : w + std::strlen(w) + 1;
    }
    // The view now points at a string literal, which outlives it. The currency pattern brings its
    // own negative section, so -5 gives ($5.00).
    for (auto& [n, f] : named)
        if (equalsNoCase(fmt, n)) fmt = f;
    std::vector<std::string> secs = sections(fmt);
    const bool textFormat = isTextSection(secs[0]) && !isDateSection(secs[0]);
    if (textFormat || !numeric) {
        // Text that is no number passes through a number or date format unchanged: "abc" with 0.00
        // stays abc.
        if (!textFormat) return toText(v);
        std::string s = toText(v);
        // An empty text takes the second section if there is one.
        if (s.empty() && secs.size() > 1) return formatTextSection(s, secs[1]);
        return formatTextSection(std::move(s), secs[0]);
    }
    // the section for the value: positive (and zero and negative when alone), negative, zero
    std::string_view sec = secs[0];
    // The first section puts a minus before a negative value, while a section of its own must show
    // the sign itself: -5 is -5 with 0 but (5) with 0;(0). An empty section, as in 0;;, falls back
    // to the first.
    bool minus = x < 0;
    if (x < 0 && secs.size() > 1 && !secs[1].empty()) {
        sec = secs[1];
        minus = false;
    } else if (x == 0 && secs.size() > 2 && !secs[2].empty()) {
        sec = secs[2];
    }
    // The date formatter gets the value with its sign, as negative serials are days before the
    // epoch; the number formatter below gets the absolute value.
    if (isDateSection(sec)) return formatDateSection(x, sec, firstDay, firstWeek);
    std::vector<Item> items = parseNumberSection(sec);
    std::string out = formatNumberSection(std::fabs(x), items);
    // a negative value that shows as zero shows no minus
    if (minus && out.find_first_of("123456789") == std::string::npos) minus = false;
    return (minus ? "-" : "") + out;
}

}  // namespace vld::script
