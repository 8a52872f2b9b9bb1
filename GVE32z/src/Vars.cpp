// Variables: evaluation of parameters, initialisation, advancing along a sequence, prompts,
// and the schedule, CSV and normalisation files.
#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "Engine.h"
#include "L2drv32c.h"
#include "vld/crt_rand.h"

namespace gve {
namespace {

// DoNewSig names free variables with dots, so a real name must not start with one.
bool unused(const unsigned char* v) { return v[off::vName] == '.'; }

// A stored variable number: 1..10 names a variable; anything else is a literal.
unsigned char* paramVar(GVSIG* s, const unsigned char* param) {
    // Null tells the caller to use the float literal. The stored number comes from the record, so
    // the range test also keeps a bad one from reaching outside the variables.
    const int n = getS(param, 0);
    return n >= 1 && n <= kVars ? var(s, n - 1) : nullptr;
}

// Scales a random draw to the range from low to high. A step other than 0 cuts the value toward
// zero to a multiple of the step, counted from 0 and not from low: 5.3 with step 2 gives 4.
float randomValue(const unsigned char* v) {
    const float low = getF(v, off::vLow), high = getF(v, off::vHigh), step = getF(v, off::vStep);
    const int r = vld::ProcessRand().Next();
    float x = low + static_cast<float>(r) / 32767.0f * (high - low);
    if (step != 0)
        x = std::trunc(x / step) * step;
    return x;
}

// The count is read from the record and may be anything; the clamp keeps reads inside the list.
int listLength(const unsigned char* v) { return std::clamp<int>(getS(v, off::vCount), 0, kMaxList); }

// Index into n entries: wrapped in wrap mode, else held at the last with the end flag set.
int wrapOrHold(unsigned char* v, int h, int n) {
    // Needs n of at least 1 and h not negative. With n = 3 and h = 4, wrap mode gives entry 1;
    // other modes give entry 2 and set the end flag.
    if (v[off::vEndMode] == 2)
        return h % n;
    if (h >= n) {
        v[off::vEnd] = 1;
        return n - 1;
    }
    return h;
}

// NaN becomes 0 and large values are clamped before the cast, since casting a double outside the
// range of int is undefined.
int roundToInt(double x) {
    if (!(x == x))
        return 0;
    return static_cast<int>(std::clamp(std::round(x), static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
}

// The second operand of a variable's arithmetic: a literal, or another variable's result or raw
// value. The other variable is read as it stands and not evaluated, so in PullVars one with a
// higher index still shows the previous step.
float operand(GVSIG* s, const unsigned char* v) {
    const int n = getS(v, off::vOpVar);
    if (n < 1 || n > kVars)
        return getF(v, off::vOpLit);
    const unsigned char* o = var(s, n - 1);
    return getS(v, off::vOpSource) != 0 ? getF(o, off::vResult) : getF(o, off::vCurrent);
}

}  // namespace
}  // namespace gve

using namespace gve;

// Evaluates a parameter: first the variable's own value, then its arithmetic, then rounding to its
// resolution. This is not a plain read: kinds 10, 13 and 14 change the current value on each call.
// Use ReadVarVal to look without advancing.
float GetVal(GVSIG* s, void* parameter, int repeat) {
    if (!s || !parameter)
        return 0;
    auto* p = static_cast<unsigned char*>(parameter);
    unsigned char* v = paramVar(s, p);
    if (!v)
        return getF(p, 2);
    switch (getS(v, off::vKind)) {
    // Alternates between the limits: high first, unless the value is already high, then low, and
    // so on with each call.
    case 10: {
        const float high = getF(v, off::vHigh);
        putF(v, off::vCurrent, getF(v, off::vCurrent) != high ? high : getF(v, off::vLow));
        break;
    }
    case 14: putF(v, off::vCurrent, randomValue(v)); break;
    case 13: {
        // The table is looked up by its handle on each call, and PullVars has chosen the row. The
        // repeat number picks the column.
        const CsvTable* t = csvFind(get<std::uint32_t>(v, off::vCsvTable));
        const int row = getI(v, off::vCsvRow);
        if (t && t->cols >= 1 && row >= 0 && row < t->rows) {
            // The second modulo keeps the column valid for a negative repeat: -1 with 3 columns
            // gives column 2.
            const int col = ((repeat % t->cols) + t->cols) % t->cols;
            putF(v, off::vCurrent, t->cells[static_cast<std::size_t>(row) * t->cols + col]);
        } else {
            putF(v, off::vCurrent, getF(v, off::vStart));
        }
        break;
    }
    default: break;
    }
    const float x = getF(v, off::vCurrent);
    const float o = operand(s, v);
    float r = x;
    // Other codes leave the value unchanged. Both divisions give 0 for a zero divisor, so no
    // infinity gets into the result.
    switch (getS(v, off::vArith)) {
    case 1: r = x + o; break;
    case 2: r = x - o; break;
    case 3: r = o - x; break;
    case 4: r = x * o; break;
    case 5: r = o == 0 ? 0 : x / o; break;
    case 6: r = x == 0 ? 0 : o / x; break;
    default: break;
    }
    // Rounds to the nearest multiple of the resolution: 7.3 with 0.5 gives 14.6, rounded to 15, so
    // 7.5. Zero means no rounding.
    const float res = getF(v, off::vResolution);
    if (res > 0)
        r = static_cast<float>(std::round(static_cast<double>(r) / res) * res);
    // Only the result takes the arithmetic. The current value stays raw, otherwise a repeated call
    // would apply the operation again.
    putF(v, off::vResult, r);
    return r;
}

// Returns the value last computed, without redrawing random kinds or flipping kind 10.
float ReadVarVal(GVSIG* s, void* parameter) {
    if (!s || !parameter)
        return 0;
    auto* p = static_cast<unsigned char*>(parameter);
    const unsigned char* v = paramVar(s, p);
    if (!v)
        return getF(p, 2);
    return getS(v, off::vOpVar) != 0 ? getF(v, off::vResult) : getF(v, off::vCurrent);
}

// Counts the values from low to high with both ends included; 9999 is the ceiling and also the
// answer when no count can be worked out. Kind 2 from 0 to 10 by 2.5 gives 4 + 1 = 5 steps.
int CalcSteps(void* variable) {
    if (!variable)
        return 0;
    const auto* v = static_cast<const unsigned char*>(variable);
    const double step = getF(v, off::vStep), low = getF(v, off::vLow), high = getF(v, off::vHigh);
    // A step this close to zero would not reach the other limit and would divide by almost
    // nothing.
    if (std::fabs(step) < 0.00001)
        return 9999;
    double n;
    switch (getS(v, off::vKind)) {
    case 2: n = std::trunc(std::fabs((high - low) / step)) + 1; break;
    case 3:
    case 4: {
        // The logarithm needs a positive low. A high of 0 passes, but its infinite logarithm ends
        // at the 9999 ceiling below.
        if (low < 1e-12 || high < 0)
            return 9999;
        const double base = getS(v, off::vKind) == 3 ? 2.0 : 10.0;
        // For kind 3 the step is in powers of two: 100 to 800 by 1 is 3 doublings, so 4 values.
        // The 1e-6 keeps a quotient such as 2.9999999 from being cut to 2.
        n = std::trunc(std::fabs(std::log(high / low) / (std::log(base) * step)) + 1e-6) + 1;
        break;
    }
    default: return 0;
    }
    // Infinity and NaN are caught here, before a cast that could not hold them.
    return n > 9999 || !(n == n) ? 9999 : static_cast<int>(n);
}

// Puts the variables back to the start of a sequence and loads the files of kinds 8 and 13.
// InitSig calls it; PullVars then advances the values.
void InitVars(GVSIG* s) {
    if (!s)
        return;
    for (int i = 0; i < kVars; ++i) {
        unsigned char* v = var(s, i);
        // PullVars only sets this flag, so a new run would otherwise begin with variables already
        // ended.
        v[off::vEnd] = 0;
        if (unused(v))
            continue;
        const float start = getF(v, off::vStart);
        switch (getS(v, off::vKind)) {
        case 2:
        case 3:
        case 4:
            putF(v, off::vCurrent, start);
            // PullVars takes the step index modulo this count. 0 outside wrap mode means no
            // modulo, and the value runs on until a limit stops it.
            putS(v, off::vCount, v[off::vEndMode] == 2 ? CalcSteps(v) : 0);
            break;
        case 8:
            LoadSched(v);
            putF(v, off::vCurrent, start);
            break;
        // The list is already in the record, so its count must be kept, unlike in the default
        // case.
        case 11: putF(v, off::vCurrent, start); break;
        // Kind 10 keeps its current value, and its alternation carries on from there.
        case 10: break;
        case 12: varInit(v, i); break;
        case 13:
            LoadCSVFile(v);
            putF(v, off::vCurrent, start);
            break;
        default:
            putF(v, off::vCurrent, start);
            // This also covers kind 9, whose list comes from PromptVars1. Prompt after this call,
            // or the zero count hides the list and PullVars uses the start value.
            putS(v, off::vCount, 0);
            break;
        }
    }
    putS(s->bytes, off::kStep, 0);
}

// The signal is finished when all used variables in end mode 1 have raised their end flag. With no
// such variable it does not finish by itself, which is what any is for.
int CheckBoundry(GVSIG* s) {
    if (!s)
        return 0;
    bool any = false, all = true;
    for (int i = 0; i < kVars; ++i) {
        const unsigned char* v = var(s, i);
        if (unused(v) || v[off::vEndMode] != 1)
            continue;
        any = true;
        all = all && v[off::vEnd] != 0;
    }
    s->bytes[off::kFinished] = any && all ? 1 : 0;
    return s->bytes[off::kFinished];
}

// Moves the variables to the current step. For each one it works out an index, turns that into a
// value by kind, applies the limits, and lets GetVal add arithmetic and rounding. Variables are
// handled in index order, so one that depends on a later variable sees that variable's previous
// value.
void PullVars(GVSIG* s) {
    if (!s)
        return;
    for (int i = 0; i < kVars; ++i) {
        unsigned char* v = var(s, i);
        if (unused(v))
            continue;
        int e;
        const int iv = getS(v, off::vIndexVar);
        // The index variable's value counts from 1: a value of 3 with scale 1 selects index 2, the
        // third entry. Its raw current value is used, not its arithmetic result.
        if (iv >= 1 && iv <= kVars)
            e = roundToInt(static_cast<double>(getF(var(s, iv - 1), off::vCurrent)) * getF(v, off::vIndexScale)) - 1;
        else
            e = getS(s->bytes, off::kStep);
        // Added in 64 bits so that a large index cannot overflow. A negative offset holds the
        // variable at its first value until the step has caught up.
        e = std::max(0, static_cast<int>(std::clamp<long long>(static_cast<long long>(e) + getS(v, off::vOffset),
                                                               0, INT_MAX)));
        const int perValue = std::max<int>(1, getS(v, off::vPerValue));
        // Each value is held for perValue steps and the index then moves by the multiplier: step 7
        // with 3 per value and multiplier 2 gives 7 / 3 = 2, so index 4.
        const long long hh = static_cast<long long>(e / perValue) * getS(v, off::vMult);
        const int h = static_cast<int>(std::clamp<long long>(hh, 0, INT_MAX));
        const int count = getS(v, off::vCount);
        const float start = getF(v, off::vStart), step = getF(v, off::vStep);
        float x = getF(v, off::vCurrent);
        const int kind = getS(v, off::vKind);
        switch (kind) {
        case 0:
        case 1: x = start; break;
        // Computed from the start each time, so rounding errors don't add up. With start 0, step
        // 2.5 and count 5, index 6 wraps to 1 and gives 2.5.
        case 2: x = start + static_cast<float>(count > 0 ? h % count : h) * step; break;
        case 3:
        case 4: {
            const double power = static_cast<double>(count > 0 ? h % count : h) * step;
            // The bounds keep the power itself within a float, about 1.3e30 for either base.
            // Beyond them x keeps the current value.
            if (power <= (kind == 3 ? 100.0 : 30.0))
                x = static_cast<float>(start * std::pow(kind == 3 ? 2.0 : 10.0, power));
            break;
        }
        case 5:
        case 14: x = randomValue(v); break;
        case 6:
        case 7:
        // Values of kinds 6 and 7 come from the prompts and kind 10 changes in GetVal, so they
        // stay as they are here.
        case 10: break;
        case 12:
            if (hasValueSource())
                x = valueSource(v, i);
            break;
        case 13: {
            const CsvTable* t = csvFind(get<std::uint32_t>(v, off::vCsvTable));
            if (t && t->rows > 0 && t->cols > 0) {
                // The row is stored because GetVal later picks the column from it; column 0 serves
                // as the value for this step.
                const int row = wrapOrHold(v, h, t->rows);
                putI(v, off::vCsvRow, row);
                x = t->cells[static_cast<std::size_t>(row) * t->cols];
            } else {
                x = start;
            }
            break;
        }
        case 8:
        case 9:
        case 11: {
            const int n = listLength(v);
            // An empty list must be caught first, since wrapOrHold would divide by zero in wrap
            // mode.
            x = n == 0 ? start : getF(v, off::vList + 4 * wrapOrHold(v, h, n));
            break;
        }
        default: x = -0.9999f; break;
        }
        const float low = getF(v, off::vLow), high = getF(v, off::vHigh);
        // Stepped kinds without wrap end here. With start 0, step 1 and high 4, index 5 gives 5,
        // which is held at 4 with the end flag set. The max keeps clamp defined when high is below
        // low.
        if (x < low || x > high) {
            x = std::clamp(x, low, std::max(low, high));
            v[off::vEnd] = 1;
        }
        putF(v, off::vCurrent, x);
        // Set before GetVal so that kind 10, which skips it, still has a result.
        putF(v, off::vResult, x);
        // A temporary parameter naming this variable lets GetVal compute the result. Kind 10 must
        // be left out, since the extra call would flip it and use up one of its two values.
        if (kind != 10) {
            unsigned char param[kParamSize];
            putS(param, 0, i + 1);
            putF(param, 2, 0);
            GetVal(s, param, 0);
        }
    }
    CheckBoundry(s);
}

namespace {

// Asks for the value of each used variable of one kind, offering the current value as the default.
// A refused prompt falls back to the start value.
void promptValues(GVSIG* s, int kind) {
    for (int i = 0; i < kVars; ++i) {
        unsigned char* v = var(s, i);
        if (unused(v) || getS(v, off::vKind) != kind)
            continue;
        const float low = getF(v, off::vLow), high = getF(v, off::vHigh);
        float x = getF(v, off::vCurrent);
        if (askValue(&x, getText(v, off::vPrompt, off::vPromptSize), getText(v, off::vUnit, off::vUnitSize), x, low,
                      high))
            x = std::clamp(x, low, std::max(low, high));
        else
            x = getF(v, off::vStart);
        putF(v, off::vCurrent, x);
        putF(v, off::vResult, x);
    }
}

}  // namespace

void PromptVars1(GVSIG* s) {
    if (!s)
        return;
    // Single values are asked for before schedule names.
    promptValues(s, 6);
    for (int i = 0; i < kVars; ++i) {
        unsigned char* v = var(s, i);
        if (unused(v) || getS(v, off::vKind) != 9)
            continue;
        char name[100] = {};
        if (askName(name, getText(v, off::vPrompt, off::vPromptSize))) {
            // The name must be in the record before LoadSched, which reads it from there.
            putText(v, off::vFile, off::vFileSize, name);
            LoadSched(v);
        } else {
            putText(v, off::vFile, off::vFileSize, "Unknown");
        }
    }
}

void PromptVars2(GVSIG* s) {
    if (s)
        promptValues(s, 7);
}

namespace {

// A carriage return is dropped only at the end, where files with Windows line ends leave one.
std::string trimmed(const std::string& line) {
    std::size_t b = 0, e = line.size();
    while (b < e && (line[b] == ' ' || line[b] == '\t'))
        ++b;
    while (e > b && (line[e - 1] == ' ' || line[e - 1] == '\t' || line[e - 1] == '\r'))
        --e;
    return line.substr(b, e - b);
}

// Schedule files are read a line at a time, counting lines so a refusal can name one.
struct ScheduleLines {
    // Borrowed: LoadSched opens and closes the file.
    std::FILE* f;
    int number = 0;
    bool longer = false;  // the last line held more than it keeps

    bool next(std::string& line) {
        // The limit of 200 matches the 199 characters the messages name, so change them together.
        if (!readLine(f, line, 200, longer)) return false;
        ++number;
        return true;
    }
    // The next line that is neither empty nor a comment.
    bool nextContent(std::string& line) {
        // Skipped lines are counted too, so number stays the line as an editor shows it.
        while (next(line)) {
            line = trimmed(line);
            if (!line.empty() && line[0] != ';')
                return true;
        }
        return false;
    }
};

// A number that is the whole text (blanks aside) and finite: "1,5", "1.5x" or "nan" would
// load another value than the file holds.
bool wholeNumber(const std::string& text, float& x) {
    // parseFloat moves p past what it read; anything but blanks left after that refuses the text.
    const char* p = text.c_str();
    const char* end = p + text.size();
    if (!parseFloat(p, end, x) || !std::isfinite(x)) return false;
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    return p == end;
}

// A count of 1 to 32767 that is the whole text (blanks aside), in decimal digits.
bool wholeCount(const std::string& text, int& n) {
    std::size_t i = 0;
    if (i < text.size() && text[i] == '+') ++i;
    const std::size_t digits = i;
    long long v = 0;
    // Stopping once v passes 32767 prevents overflow on long digit strings. The unread digits then
    // fail the size test below: "99999999" stops at 99999 and is refused.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && v <= 32767; ++i)
        v = v * 10 + (text[i] - '0');
    if (i == digits || i != text.size() || v < 1 || v > 32767) return false;
    n = static_cast<int>(v);
    return true;
}

// Text from a file as a message shows it: a NUL would end the message there.
std::string shown(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\0') out += "\\0";
        else out += c;
    }
    return out;
}

}  // namespace

// Finds the variable's block in its schedule file: a line starting with "{", the name, the signals
// per value, the values one per line, and "}". The lines {, Level, 2, 10, 20, } give values 10 and
// 20, each played for 2 signals. The list fields change only on success, for which it returns 1.
int LoadSched(void* variable) {
    if (!variable)
        return 0;
    auto* v = static_cast<unsigned char*>(variable);
    const std::string varName = getText(v, off::vName, off::vNameSize);
    const std::string file = getText(v, off::vFile, off::vFileSize);
    if (file.empty()) {
        report("File name not specified.", varName);
        return 0;
    }
    std::FILE* f = openStored(file, "r");
    if (!f) {
        report("Unable to open schedule file: ", file);
        return 0;
    }
    ScheduleLines lines{f};
    std::string line, problem;
    // -1 means still searching, 0 refused and 1 loaded; anything but -1 ends the loop, and the
    // messages after it depend on the difference.
    int result = -1;
    while (result < 0 && lines.next(line)) {
        // These lines are not trimmed, so only a brace in the first column opens a block. The
        // lines of other variables' blocks are passed over here.
        if (line.empty() || line[0] != '{')
            continue;
        if (!lines.nextContent(line)) {
            result = 0;
            break;
        }
        // The comparison is exact, including upper and lower case.
        if (line != trimmed(varName))
            continue;
        if (!lines.nextContent(line)) {
            result = 0;
            break;
        }
        // The count line is held to the values' rule: "2x", "2.7" or a forgotten count (the
        // first value read as one) would play each value another number of times.
        int perValue = 0;
        if (lines.longer)
            problem = "longer than 199 characters";
        else if (!wholeCount(line, perValue))
            problem = "signals per value not a whole number from 1 to 32767: \"" + shown(line) + "\"";
        if (!problem.empty()) {
            result = 0;
            break;
        }
        // A value or a line that cannot be taken whole refuses the list: a cut line, a value
        // read from its first digits or values beyond the list would play another schedule.
        float list[kMaxList] = {};
        int n = 0;
        // Tells a block ended by its brace from one cut off by the end of the file, which is
        // refused.
        bool closed = false;
        while (problem.empty() && lines.nextContent(line)) {
            if (line[0] == '}') {
                closed = true;
                break;
            }
            float x = 0;
            if (lines.longer)
                problem = "longer than 199 characters";
            else if (!wholeNumber(line, x))
                problem = "not a finite number: \"" + shown(line) + "\"";
            else if (n == kMaxList)
                problem = "more than " + std::to_string(kMaxList) + " values";
            else
                list[n++] = x;
        }
        if (!problem.empty() || !closed) {
            result = 0;
            break;
        }
        putS(v, off::vPerValue, perValue);
        putS(v, off::vCount, n);
        // All entries are written, so the unused tail is zeroed and keeps nothing of an earlier,
        // longer list.
        for (int k = 0; k < kMaxList; ++k)
            putF(v, off::vList + 4 * k, list[k]);
        result = 1;
    }
    std::fclose(f);
    // A named problem goes before the general messages, since it also sets result to 0.
    if (!problem.empty())
        report("Error in Schedule file. Line " + std::to_string(lines.number) + ": " + problem + ".\n", file);
    else if (result == 0)
        report("Error in Schedule file. Unexpected EOF.\n", file);
    else if (result < 0)
        report("Error in Schedule file. Variable not found: ", varName);
    return result > 0 ? 1 : 0;
}

// Reads a file of comma-separated numbers into a table and stores its handle in the variable. It
// returns 1 on success. A file without numbers also succeeds, and PullVars then uses the start
// value because the table has no rows.
int LoadCSVFile(void* variable) {
    if (!variable)
        return 0;
    auto* v = static_cast<unsigned char*>(variable);
    // Done before the file is opened, so a failed load does not go on playing the table of an
    // earlier file.
    csvClear(v);
    putI(v, off::vCsvCols, 0);
    const std::string file = getText(v, off::vFile, off::vFileSize);
    std::FILE* f = openStored(file, "r");
    if (!f) {
        report("Unable to open CSV file: ", file);
        return 0;
    }
    // A line, a field or a row the table cannot take whole is refused with the file, the line
    // and the reason: a cut line or a field read from its first digits would load other values.
    constexpr std::size_t kMaxLine = 2000, kMaxFields = 200, kMaxRows = 2000;
    std::vector<std::vector<float>> rows;
    std::string line, problem;
    std::size_t cols = 0;
    int number = 0;
    bool longer = false;
    // The limit is one above the longest line allowed, as in the schedule reader.
    while (problem.empty() && readLine(f, line, kMaxLine + 1, longer)) {
        ++number;
        if (longer) {
            problem = "longer than " + std::to_string(kMaxLine) + " characters";
            break;
        }
        // Blank lines make no row but are counted, so messages name the right line.
        if (trimmed(line).empty())
            continue;
        if (rows.size() == kMaxRows) {
            problem = "more than " + std::to_string(kMaxRows) + " rows";
            break;
        }
        std::vector<float> row;
        const char* p = line.c_str();
        const char* end = p + line.size();
        const auto blanks = [&] {
            while (p < end && (*p == ' ' || *p == '\t')) ++p;
        };
        for (;;) {
            // Kept because parseFloat moves p, and the messages need the field from its start.
            const char* field = p;
            float x = 0;
            const bool read = parseFloat(p, end, x);
            const bool finite = read && std::isfinite(x);
            blanks();
            if (!read || (p < end && *p != ',')) {
                // Empty fields after the last number end the row, as spreadsheets write them.
                const bool restEmpty = !row.empty() && std::all_of(field, end, [](char c) {
                    return c == ',' || c == ' ' || c == '\t';
                });
                if (!restEmpty) {
                    const std::string_view text(field,
                                                static_cast<std::size_t>(std::find(field, end, ',') - field));
                    problem = "field " + std::to_string(row.size() + 1) + " is not a number: \"" +
                              shown(trimmed(std::string(text))) + "\"";
                }
                break;
            }
            // A NaN or an infinity would reach the signal computations.
            if (!finite) {
                problem = "field " + std::to_string(row.size() + 1) + " is not a finite number: \"" +
                          shown(trimmed(std::string(field, p))) + "\"";
                break;
            }
            // Tested after the field was read, so 200 numbers followed by empty fields still pass.
            if (row.size() == kMaxFields) {
                problem = "more than " + std::to_string(kMaxFields) + " numbers";
                break;
            }
            row.push_back(x);
            if (p == end) break;
            ++p;  // the comma
        }
        if (!problem.empty()) break;
        // The longest row sets the width of the table.
        cols = std::max(cols, row.size());
        rows.push_back(std::move(row));
    }
    if (!problem.empty()) {
        std::fclose(f);
        putS(v, off::vCount, 0);
        report("Error in CSV file. Line " + std::to_string(number) + ": " + problem + ".\n", file);
        return 0;
    }
    std::fclose(f);
    CsvTable t;
    t.rows = static_cast<int>(rows.size());
    t.cols = static_cast<int>(cols);
    // Cells are stored row by row at r * cols + c, the layout PullVars and GetVal index. Short
    // rows are filled with zeros: rows of 3 and 1 numbers make a 2 by 3 table whose second row
    // ends in two zeros.
    t.cells.assign(rows.size() * cols, 0.0f);
    for (std::size_t r = 0; r < rows.size(); ++r)
        std::copy(rows[r].begin(), rows[r].end(), t.cells.begin() + static_cast<std::ptrdiff_t>(r * cols));
    putS(v, off::vCount, std::min(t.rows, 32767));
    putI(v, off::vCsvCols, t.cols);
    // The table is moved away here, so its sizes must be copied to the variable before this line.
    put(v, off::vCsvTable, csvStore(std::move(t), v));
    return 1;
}

namespace {

// The bins divide the range from 0 Hz to the Nyquist frequency evenly.
constexpr int kNormBins = 16384;

enum class NormErr { None, Line, Freq, Level };

// A response file line: "frequency,level" or "frequency,level,phase", each a finite number,
// nothing else but blanks around them. A line read from its first digits ("5x") or with
// more after it would shape the signal by values the file does not hold.
bool normLine(const std::string& line, float (&v)[3], int& fields) {
    const char* p = line.c_str();
    const char* end = p + line.size();
    fields = 0;
    for (;;) {
        // The count is tested first so that a fourth field cannot be written past the array. A
        // trailing comma also fails here, as no number follows it.
        if (fields == 3 || !parseFloat(p, end, v[fields]) || !std::isfinite(v[fields]))
            return false;
        ++fields;
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\r')) ++p;
        if (p == end)
            return fields >= 2;
        if (*p++ != ',')
            return false;
    }
}

// The highest frequency a response file may name; its points above the Nyquist frequency
// land on the last bin, but a value like 1e30 is a broken file, not a response.
constexpr double kMaxNormHz = 1e9;

// One pass over the file: column 1 (levels) or 2 (phases) filled into curve.
NormErr normPass(std::FILE* f, float period, int column, std::vector<float>& curve, std::string& bad,
                 int& lineNo) {
    // The period is in microseconds: 20 gives a sampling rate of 50 kHz and a Nyquist frequency of
    // 25000 Hz.
    const double nyquist = 500000.0 / period;
    std::string line;
    double prevF = -1;
    // The curve starts from value 0 at bin 0, so a first point above that bin is reached by a
    // straight line from zero.
    int prevBin = 0;
    float prevV = 0;
    bool first = true;
    bool longer = false;
    lineNo = 0;
    while (readLine(f, line, 201, longer)) {
        ++lineNo;
        // Lines that are empty or start with a space are skipped but still counted.
        if (line.empty() || line[0] == ' ' || line[0] == '\r' || line[0] == '\n')
            continue;
        float v[3] = {};
        int fields = 0;
        if (longer || !normLine(line, v, fields) || (column == 2 && fields < 3)) {
            bad = shown(line) + (longer ? "..." : "");
            return NormErr::Line;
        }
        const float fr = v[0], lv = v[1], ph = v[2];
        // The first frequency may be 0; later ones must rise, since the interpolation below fills
        // bins only upward.
        if (!(first ? fr >= 0 : fr > prevF) || fr > kMaxNormHz) {
            bad = shown(line);
            return NormErr::Freq;
        }
        if (!(std::fabs(lv) <= 100) || (column == 2 && !(std::fabs(ph) <= 1e10))) {
            bad = shown(line);
            return NormErr::Level;
        }
        const float val = column == 1 ? lv : ph;
        // Points above the Nyquist frequency land on the last bin.
        const int bin = static_cast<int>(std::min<double>(std::round(fr / nyquist * kNormBins), kNormBins - 1));
        // Two points in one bin leave no distance to interpolate over, and dividing by it would
        // fail; the later point wins.
        if (bin == prevBin) {
            curve[static_cast<std::size_t>(bin)] = val;
        } else {
            // Draws a straight line from the last point to this one. At a period of 20, 1000 Hz is
            // bin 655; from value 0 at bin 0 to 10 there, bin 131 gets 2.
            for (int k = prevBin; k <= bin; ++k)
                curve[static_cast<std::size_t>(k)] =
                    prevV + (val - prevV) * static_cast<float>(k - prevBin) / static_cast<float>(bin - prevBin);
        }
        // Holds this value up to the last bin; the next point overwrites its own part. After the
        // last point it extends the curve to the Nyquist frequency.
        for (int k = bin + 1; k < kNormBins; ++k)
            curve[static_cast<std::size_t>(k)] = val;
        prevF = fr;
        prevBin = bin;
        prevV = val;
        first = false;
    }
    return NormErr::None;
}

// pushf puts the curve on the stack and qpopf takes it off into the buffer, so a failed push must
// not be followed by the pop.
bool fillBuffer(const std::vector<float>& curve, int buffer) {
    return pushf(curve.data(), static_cast<int>(curve.size())) && qpopf(buffer);
}

}  // namespace

// Loads a response file into a level and a phase buffer; a buffer number of 0 skips that curve.
// Returns 1 only when the file was accepted and the buffers were written.
int ReadResponse(const char* fileName, float period, int levelBuffer, int phaseBuffer) {
    if (!fileName)
        return 0;
    std::FILE* f = openStored(fileName, "r");
    if (!f || !(period > 0)) {
        if (f)
            std::fclose(f);
        report("Unable to open response/normalization file: ", fileName);
        return 0;
    }
    // Both passes are read before either buffer is written: a refused file shapes nothing.
    std::string bad;
    int lineNo = 0;
    std::vector<float> levels(kNormBins, 0.0f), phases(kNormBins, 0.0f);
    NormErr err = normPass(f, period, 1, levels, bad, lineNo);
    // The phase column is required only when a phase buffer is wanted, so files with two columns
    // serve for levels alone.
    if (err == NormErr::None && phaseBuffer > 0) {
        std::rewind(f);
        err = normPass(f, period, 2, phases, bad, lineNo);
    }
    std::fclose(f);
    if (err != NormErr::None) {
        // A refused file still has its buffers written below, but with zeros, so no half-read
        // curve and no earlier file's curve stays in them.
        std::fill(levels.begin(), levels.end(), 0.0f);
        std::fill(phases.begin(), phases.end(), 0.0f);
    }
    const bool deviceFailed = (levelBuffer > 0 && !fillBuffer(levels, levelBuffer)) ||
                              (phaseBuffer > 0 && !fillBuffer(phases, phaseBuffer));
    const std::string where = bad + "\n   (" + fileName + ", line " + std::to_string(lineNo) + ")";
    // A file error is reported before a device error and names the line where the reading pass
    // stopped.
    switch (err) {
    case NormErr::Line: report("Illegal line found in response/normalization file: \n   --> ", where); return 0;
    case NormErr::Freq: report("Illegal frequency encountered in response/normalization file: \n   --> ", where); return 0;
    case NormErr::Level: report("Illegal level encountered in response/normalization file: \n   --> ", where); return 0;
    case NormErr::None: break;
    }
    if (deviceFailed) {
        reportL2("LoadNorm1");
        return 0;
    }
    return 1;
}

// Returns 1 without touching a buffer when normalization is off. Otherwise it makes sure both
// buffers exist and fills them from the normalization file at the signal's period.
int LoadNorm(GVSIG* s) {
    if (!s)
        return 0;
    unsigned char* h = s->bytes;
    if (getS(h, off::kNormOn) == 0)
        return 1;
    int lev = getS(h, off::kNormLevBuf), pha = getS(h, off::kNormPhaBuf);
    // A buffer from an earlier call is used again while the library still knows its address, so
    // repeated calls don't allocate more each time.
    if (lev <= 0 || getaddr(lev) == 0)
        lev = _allotf(kNormBins * 4);
    if (pha <= 0 || getaddr(pha) == 0)
        pha = _allotf(kNormBins * 4);
    // Stored before the check, so if only one allocation worked, the next call finds that buffer
    // and uses it.
    putS(h, off::kNormLevBuf, lev);
    putS(h, off::kNormPhaBuf, pha);
    if (lev == 0 || pha == 0) {
        // The general message is for the case where the library has no error of its own to report.
        if (!reportL2("LoadNorm1"))
            report("LoadNorm1", "Unable to allocate normalization buffers.");
        return 0;
    }
    return ReadResponse(getText(h, off::kNormFile, off::kNormFileSize).c_str(), getF(h, off::kPeriod), lev, pha);
}
