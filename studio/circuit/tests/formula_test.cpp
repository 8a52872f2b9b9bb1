// The parameter formula evaluator.
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "vld/circuit/formula.h"

namespace {

// Variable names ignore case, so setting X overwrites x and "x-1" gives 14, not 9. Blanks are
// skipped even inside a number, and equal operators group from the left: 8/2/2 is 2.
TEST(FormulaEvaluator, Values) {
    CFormulaEvaluator e;
    e.SetVariable("Gain", 2);
    e.SetVariable("x", 10);
    e.SetVariable("X", 15);   // the same name: replaces it
    struct Case {
        const char* text;
        double value;
    } cases[] = {
        {"1+2*3", 7},
        {"8/2/2", 2},
        {"-(2+3)*2", -10},
        {"GAIN*3", 6},
        {"2*(3+4)", 14},
        {"-2*-3", 6},
        {" 1 . 5 * 2 ", 3},
        {"x-1", 14},
        {"2.5e2", 250},
        {"10-2-3", 5},
        {"--4", 4},
    };
    for (const Case& c : cases) {
        // Both outputs start with leftovers, so the checks prove that a success itself sets the
        // position to -1 and empties the error.
        int pos = 99;
        CString error("stale");
        EXPECT_DOUBLE_EQ(e.Evaluate(c.text, pos, error), c.value) << c.text;
        EXPECT_EQ(pos, -1) << c.text;
        EXPECT_TRUE(error.IsEmpty()) << c.text << ": " << error.GetString();
    }
}

// Failure returns -1, which a valid formula such as 1-2 also yields, so only the error text and
// position tell them apart. Positions count from 0: a division by zero points at the slash, and
// "((1)" reports 4, just past its end.
TEST(FormulaEvaluator, Errors) {
    CFormulaEvaluator e;
    e.SetVariable("a", 1);
    struct Case {
        const char* text;
        const char* error;
        int position;
    } cases[] = {
        {"1/(2-2)", "Division by zero", 1},
        {"4/0", "Division by zero", 1},
        {"2)", "UnExpected token", 1},
        {"2(3)", "UnExpected token", 1},
        {"(", "Unknown or unexpected token", 1},
        {"", "Unknown or unexpected token", 0},
        {"2#3", "Unknown token", 1},
        {"4y", "Unexpected token", 1},
        {"3x", "Unexpected token", 1},
        {"1e", "Unexpected token", 1},
        {"0x10", "Unexpected token", 1},
        {"((1)", "Missing closing parenthesis", 4},
        {"b+1", "Unknown token", 0},
        {".5", "Unknown token", 0},
        {"1+*2", "Unknown or unexpected token", 2},
    };
    for (const Case& c : cases) {
        int pos = 99;
        CString error;
        EXPECT_EQ(e.Evaluate(c.text, pos, error), -1) << c.text;
        EXPECT_STREQ(error.GetString(), c.error) << c.text;
        EXPECT_EQ(pos, c.position) << c.text;
    }
}

TEST(FormulaEvaluator, LongNamesAreNeverCut) {
    CFormulaEvaluator e;
    const std::string name19(19, 'v');
    e.SetVariable(name19.c_str(), 4);
    int pos;
    CString error;
    EXPECT_EQ(e.Evaluate((name19 + "*2").c_str(), pos, error), 8);
    // Twenty letters are not the nineteen-letter name.
    EXPECT_EQ(e.Evaluate((name19 + "v").c_str(), pos, error), -1);
    EXPECT_STREQ(error.GetString(), "Unknown token");
}

TEST(FormulaEvaluator, LongTextsAreRefusedNotCut) {
    CFormulaEvaluator e;
    int pos;
    CString error;
    std::string ones;
    // 499 pairs of "1+" make 998 characters, and the last "1" brings the sum to 500.
    for (int i = 0; i < 499; ++i)
        ones += "1+";
    ones += "1";   // 999 characters
    EXPECT_EQ(e.Evaluate(ones.c_str(), pos, error), 500);
    // The 1000th character turns the last term into 10. Cutting the text would still give 500, and
    // reading it whole 509, so -1 shows a refusal.
    EXPECT_EQ(e.Evaluate((ones + "0").c_str(), pos, error), -1);
    EXPECT_STREQ(error.GetString(), "UnExpected token");
    // Deep nesting within the limit is evaluated.
    std::string deep = std::string(400, '(') + "7" + std::string(400, ')');
    EXPECT_EQ(e.Evaluate(deep.c_str(), pos, error), 7);
}

TEST(FormulaEvaluator, ReadsNumbersInTheCLocale) {
    // Copied into a string because a later setlocale call may overwrite the buffer it returned.
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    // If this locale is missing, the call changes nothing and the check below runs under the
    // current one.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");   // a decimal comma, where installed
    CFormulaEvaluator e;
    int pos;
    CString error;
    EXPECT_DOUBLE_EQ(e.Evaluate("1.25*4", pos, error), 5);
    // The locale is process-wide, so it is put back for later tests; EXPECT, unlike ASSERT, lets a
    // failed check still reach this line.
    std::setlocale(LC_NUMERIC, saved.c_str());
}

}  // namespace
