/*
 * Checks how variables get their values, step by step and from files, and how the readers of CSV,
 * schedule and response files treat good and bad input. Most tests fill a variable's fields by
 * offset, set the step in the record, call PullVars and read back vCurrent, or evaluate a
 * parameter that refers to the variable with GetVal. InitVars or InitSig comes first where lists,
 * counts or tables have to be prepared. File tests write a small file into the fixture's folder
 * and compare the result, the loaded values and the exact error title and detail. Response curves
 * are read back by pushing their buffers onto the stack and popping them.
 */
#include <algorithm>
#include <cmath>
#include <memory>

#include "Rig.h"
#include "vld/crt_rand.h"

namespace gvetest {
namespace {

// The text of a schedule line as the reader takes it, blanks around it aside.
std::string SchedTrim(std::string t) {
    // For a text of blanks alone find_first_not_of returns npos, so the whole text is erased. In
    // the next line npos + 1 wraps to 0, which is valid on the empty text.
    t.erase(0, t.find_first_not_of(" \t"));
    t.erase(t.find_last_not_of(" \t") + 1);
    return t;
}

class VarsTest : public Rig {
protected:
    unsigned char param[kParamSize] = {};
    // Points the shared parameter at a variable, counted from 1, so ref(1) means the one made with
    // makeVar(0). Each call overwrites the same bytes, so two references cannot be held at once.
    unsigned char* ref(int variable) {
        putS(param, 0, variable);
        putF(param, 2, 0);
        return param;
    }
    // Writes the values one after another and then their count. Nothing checks the length, and the
    // list holds 80 floats at most.
    void setList(unsigned char* r, std::initializer_list<float> values) {
        int k = 0;
        for (float x : values)
            putF(r, off::vList + 4 * k++, x);
        putS(r, off::vCount, k);
    }
    vld::testing::TempDir dir{"gve-vars"};
};

TEST_F(VarsTest, StepCounts) {
    struct Row {
        int kind;
        float low, high, step;
        int steps;
    };
    // Kind 2 counts linear steps: from -5 to 5 by 2.5 is 10 / 2.5 + 1 = 5. Kind 4 goes by tens (1,
    // 10, 100, 1000) and kind 3 by doublings (1, 2, 4, 8), so each gives 4. A step of 0, a tiny
    // step or a doubling that starts at 0 ends at the cap of 9999, and a kind that does not step
    // gives 0.
    const Row rows[] = {
        {2, -5, 5, 2.5f, 5}, {4, 1, 1000, 1, 4}, {2, -5, 5, 1e-6f, 9999}, {2, 0, 1, 0, 9999},
        {3, 1, 8, 1, 4},     {3, 0, 8, 1, 9999}, {1, 0, 10, 1, 0},
    };
    for (const Row& r : rows) {
        unsigned char* x = makeVar(0, "X", r.kind);
        putF(x, off::vLow, r.low);
        putF(x, off::vHigh, r.high);
        putF(x, off::vStep, r.step);
        EXPECT_EQ(CalcSteps(x), r.steps) << r.kind << " " << r.low << ".." << r.high << " step " << r.step;
    }
}

TEST_F(VarsTest, LiteralsAndOutOfRangeVariableNumbersAreLiterals) {
    // Variables are numbered 1 to 10, so 0, a negative number and anything from 11 up make the
    // parameter its own literal.
    for (int number : {0, -1, 11, 300}) {
        putS(param, 0, number);
        putF(param, 2, 4.5f);
        EXPECT_EQ(GetVal(&sig, param, 0), 4.5f);
        EXPECT_EQ(ReadVarVal(&sig, param), 4.5f);
    }
}

TEST_F(VarsTest, ArithmeticAndResolution) {
    unsigned char* a = makeVar(0, "A", 1);
    unsigned char* b = makeVar(1, "B", 1);
    // B has different current and result values so that the rows can tell which one is used as
    // operand: source 0 takes 4 and gives 3 x 4 = 12, source 1 takes 8 and gives 24.
    putF(b, off::vCurrent, 4);
    putF(b, off::vResult, 8);
    struct Row {
        int arith, opVar, source;
        float lit, current, resolution, expect;
    };
    // Codes 2 and 3 subtract in opposite directions: 3 - 2 = 1 and 2 - 3 = -1. Codes 5 and 6 with
    // a zero give 0 instead of an infinity. A resolution of 1 rounds halves away from zero, 2.5 to
    // 3 and -2.5 to -3. Operand variable 12 does not exist, so the literal serves: 3 + 1 = 4.
    const Row rows[] = {
        {0, 0, 0, 0, 3, 0, 3},   {1, 0, 0, 2, 3, 0, 5},      {2, 0, 0, 2, 3, 0, 1},   {3, 0, 0, 2, 3, 0, -1},
        {4, 2, 0, 0, 3, 0, 12},  {4, 2, 1, 0, 3, 0, 24},     {5, 0, 0, 0, 3, 0, 0},   {6, 0, 0, 2, 0, 0, 0},
        {6, 2, 0, 0, 2, 0, 2},   {0, 0, 0, 0, 2.5f, 1, 3},   {0, 0, 0, 0, -2.5f, 1, -3}, {1, 12, 0, 1, 3, 0, 4},
    };
    for (const Row& r : rows) {
        putS(a, off::vArith, r.arith);
        putS(a, off::vOpVar, r.opVar);
        putS(a, off::vOpSource, r.source);
        putF(a, off::vOpLit, r.lit);
        putF(a, off::vCurrent, r.current);
        putF(a, off::vResolution, r.resolution);
        EXPECT_EQ(GetVal(&sig, ref(1), 0), r.expect) << "arith " << r.arith;
        // GetVal also stores what it returned, and that stored result is what a source 1 operand
        // picks up.
        EXPECT_EQ(getF(a, off::vResult), r.expect);
    }
}

TEST_F(VarsTest, AlternatingAndRandomizedChangePerEvaluation) {
    unsigned char* a = makeVar(0, "Alt", 10);
    putF(a, off::vLow, -1);
    putF(a, off::vHigh, 1);
    EXPECT_EQ(GetVal(&sig, ref(1), 0), 1);
    EXPECT_EQ(GetVal(&sig, ref(1), 0), -1);
    // ReadVarVal gives the last value without moving on; a third GetVal would have switched back
    // to 1.
    EXPECT_EQ(ReadVarVal(&sig, ref(1)), -1);

    unsigned char* r = makeVar(1, "Rnd", 14);
    putF(r, off::vLow, 0);
    putF(r, off::vHigh, 100);
    putF(r, off::vStep, 10);
    // Both generators start from the same seed, so the local one predicts each draw. This holds
    // only as long as nothing else draws from the process generator inside the loop.
    vld::ProcessRand().Seed(7);
    vld::CrtRand expect(7);
    for (int i = 0; i < 5; ++i) {
        // A draw from 0 to 32767 is scaled to 0..100 and cut down to a multiple of the step: 16384
        // gives 50.0015 and then 50.
        const float want = std::trunc((100.0f * static_cast<float>(expect.Next()) / 32767.0f) / 10) * 10;
        EXPECT_EQ(GetVal(&sig, ref(2), 0), want);
    }
}

TEST_F(VarsTest, ValueListsWrapOrHold) {
    struct Row {
        int endMode, perValue;
        std::vector<float> expect;
        std::vector<int> ended;
    };
    // End mode 2 starts the list over, mode 0 stays on the last value and sets the end flag. The
    // flag rises on the first step beyond the list, step 3, and not on the last value itself. With
    // two signals per value, step 4 reads index 4 / 2 = 2, the value 3.
    const Row rows[] = {
        {2, 1, {1, 2, 3, 1, 2}, {0, 0, 0, 0, 0}},
        {0, 1, {1, 2, 3, 3, 3}, {0, 0, 0, 1, 1}},
        {0, 2, {1, 1, 2, 2, 3}, {0, 0, 0, 0, 0}},
        {2, 0, {1, 2, 3, 1, 2}, {0, 0, 0, 0, 0}},  // 0 signals per value counts as 1
    };
    for (const Row& row : rows) {
        unsigned char* x = makeVar(0, "L", 11);
        setList(x, {1, 2, 3});
        x[off::vEndMode] = static_cast<unsigned char>(row.endMode);
        putS(x, off::vPerValue, row.perValue);
        InitVars(&sig);
        for (int step = 0; step < 5; ++step) {
            putS(h(), off::kStep, step);
            PullVars(&sig);
            EXPECT_EQ(getF(x, off::vCurrent), row.expect[static_cast<std::size_t>(step)]) << row.endMode << " " << step;
            EXPECT_EQ(x[off::vEnd], row.ended[static_cast<std::size_t>(step)]);
        }
    }
    // A stored list length above 80 is read as 80.
    unsigned char* x = makeVar(0, "L", 11);
    // Step 200 lies past the end in either case. With the length held to 80, hold mode stays on
    // index 79, where the 42 was put.
    putS(x, off::vCount, 5000);
    putF(x, off::vList + 4 * 79, 42);
    x[off::vEndMode] = 0;
    putS(h(), off::kStep, 200);
    PullVars(&sig);
    EXPECT_EQ(getF(x, off::vCurrent), 42);
}

TEST_F(VarsTest, CsvRowsWrapOrHoldAndColumnsFollowTheRepeat) {
    // The empty line is no row, so three rows remain, and the column count is 3 although the
    // second row has two numbers.
    vld::testing::writeFile(dir / "T.csv", "1,10,100\n\n2,20\n3,30,300\n");
    for (int mode : {2, 0}) {
        unsigned char* x = makeVar(0, "C", 13);
        // The file is T.csv, but the record names it with a backslash and in other case, which the
        // lookup has to accept.
        putText(x, off::vFile, 100, (dir.path().string() + "\\t.CSV"));
        x[off::vEndMode] = static_cast<unsigned char>(mode);
        InitSig(&sig);
        ASSERT_TRUE(errors().empty()) << errors()[0].first;
        EXPECT_EQ(getS(x, off::vCount), 3);
        EXPECT_EQ(getI(x, off::vCsvCols), 3);
        const float wantWrap[] = {1, 2, 3, 1}, wantHold[] = {1, 2, 3, 3};
        for (int step = 0; step < 4; ++step) {
            putS(h(), off::kStep, step);
            PullVars(&sig);
            EXPECT_EQ(getF(x, off::vCurrent), mode == 2 ? wantWrap[step] : wantHold[step]);
        }
        EXPECT_EQ(x[off::vEnd], mode == 2 ? 0 : 1);
        // After the last step, wrapping is back on the row 1,10,100 and holding stays on 3,30,300.
        // The repeat picks the column modulo 3: repeat 5 takes column 2 and repeat 3 column 0.
        EXPECT_EQ(GetVal(&sig, ref(1), 1), mode == 2 ? 10 : 30);
        EXPECT_EQ(GetVal(&sig, ref(1), 5), mode == 2 ? 100 : 300);
        EXPECT_EQ(GetVal(&sig, ref(1), 3), mode == 2 ? 1 : 3);
    }
    // A forged table handle finds nothing: the start value serves.
    unsigned char* x = v(0);
    putF(x, off::vStart, -7);
    put<std::uint32_t>(x, off::vCsvTable, 0xDEAD0001u);
    EXPECT_EQ(GetVal(&sig, ref(1), 0), -7);
}

// CSV, schedule and response files saved by editors and spreadsheets that start them with a
// UTF-8 byte order mark and end their lines with CR LF load as the same files without.
TEST_F(VarsTest, TextFilesStartingWithAByteOrderMarkLoadAsWithout) {
    const std::string bom = "\xEF\xBB\xBF";
    vld::testing::writeFile(dir / "b.csv", bom + "1,10\r\n2,20\r\n");
    unsigned char* x = makeVar(0, "C", 13);
    putText(x, off::vFile, 100, (dir / "b.csv").string());
    InitSig(&sig);
    ASSERT_TRUE(errors().empty()) << errors()[0].first << errors()[0].second;
    EXPECT_EQ(getS(x, off::vCount), 2);
    EXPECT_EQ(getI(x, off::vCsvCols), 2);
    PullVars(&sig);
    EXPECT_EQ(getF(x, off::vCurrent), 1);
    EXPECT_EQ(GetVal(&sig, ref(1), 1), 10);

    // The mark stands directly before the first brace, so a reader that kept it would not
    // recognise the block. The carriage returns likewise must not become part of the name Freq or
    // of the numbers.
    vld::testing::writeFile(dir / "b.sch", bom + "{\r\nFreq\r\n2\r\n100\r\n200\r\n}\r\n");
    unsigned char* y = makeVar(1, "Freq", 8);
    putText(y, off::vFile, 100, (dir / "b.sch").string());
    ASSERT_EQ(LoadSched(y), 1) << errors()[0].first << errors()[0].second;
    EXPECT_EQ(getS(y, off::vCount), 2);
    EXPECT_EQ(getS(y, off::vPerValue), 2);
    EXPECT_EQ(getF(y, off::vList + 4), 200);

    vld::testing::writeFile(dir / "b.nrm", bom + "0,3\r\n1000,3\r\n");
    // The size is in bytes: 16384 bins of four bytes each.
    const int lev = _allotf(16384 * 4);
    ASSERT_EQ(ReadResponse((dir / "b.nrm").c_str(), 20, lev, 0), 1) << errors()[0].first << errors()[0].second;
    qpushf(lev);
    const std::vector<float> l = popAll();
    ASSERT_EQ(l.size(), 16384u);
    // The points end at 1000 Hz, and the last level is carried on to the top bin.
    EXPECT_FLOAT_EQ(l[0], 3);
    EXPECT_FLOAT_EQ(l[16383], 3);
    EXPECT_TRUE(errors().empty());
}

// A CSV line, field or row the table cannot take whole is refused with the file, the line and
// the reason, and no table is loaded; never cut, never read from a field's first digits.
TEST_F(VarsTest, CsvFilesThatCannotBeReadWholeAreRefused) {
    // Joins n copies of the item with commas. 180 copies of 11 characters and 179 commas give the
    // 2159 checked below.
    const auto repeat = [](const std::string& item, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += (i ? "," : "") + item;
        return out;
    };
    const std::string wide = repeat("0.123456789", 180);  // 2,159 characters
    ASSERT_EQ(wide.size(), 2159u);
    std::string full = repeat("1.2345678", 200);  // 1,999 characters
    // The extra digit lengthens the last number without adding a field, so the line sits on both
    // limits at once, 2000 characters and 200 numbers. The CR LF added in its row does not count
    // towards the length.
    full += "9";
    ASSERT_EQ(full.size(), 2000u);
    std::string tall;
    // The numbers 0 to 2000 make 2001 rows, one more than the table takes.
    for (int i = 0; i < 2001; ++i) tall += std::to_string(i) + "\n";
    struct Row {
        const char* what;
        std::string text;
        std::string problem;  // empty: loads
        int rows, cols;
    } rows[] = {
        {"a 2,159-character line", "1,2\n" + wide + "\n", "Line 2: longer than 2000 characters", 0, 0},
        {"a field that is not a number", "1,2,abc,4\n", "Line 1: field 3 is not a number: \"abc\"", 0, 0},
        {"semicolons", "\n1;2;3\n", "Line 2: field 1 is not a number: \"1;2;3\"", 0, 0},
        {"a number run into text", "4,5\n6,7x\n", "Line 2: field 2 is not a number: \"7x\"", 0, 0},
        {"an empty field between numbers", "1,,3\n", "Line 1: field 2 is not a number: \"\"", 0, 0},
        {"201 numbers", repeat("1", 201) + "\n", "Line 1: more than 200 numbers", 0, 0},
        {"2,001 rows", tall, "Line 2001: more than 2000 rows", 0, 0},
        {"not a number", "1,nan\n", "Line 1: field 2 is not a finite number: \"nan\"", 0, 0},
        {"an infinity", "1,2\n -inf ,3\n", "Line 2: field 1 is not a finite number: \"-inf\"", 0, 0},
        {"a NUL inside a field", std::string("1,2\0x,3\n", 8), "Line 1: field 2 is not a number: \"2\\0x\"", 0, 0},
        {"a 2,000-character line", full + "\r\n", "", 1, 200},
        {"200 numbers", repeat("2", 200) + "\n", "", 1, 200},
        {"empty fields after the last number", "1,2,,\n3, 4 ,\n", "", 2, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        vld::testing::writeFile(dir / "v.csv", row.text);
        unsigned char* x = makeVar(0, "C", 13);
        putText(x, off::vFile, 100, (dir / "v.csv").string());
        errors().clear();
        EXPECT_EQ(LoadCSVFile(x), row.problem.empty() ? 1 : 0);
        if (row.problem.empty()) {
            EXPECT_TRUE(errors().empty()) << errors()[0].first;
        } else {
            ASSERT_EQ(errors().size(), 1u);
            EXPECT_EQ(errors()[0].first, "Error in CSV file. " + row.problem + ".\n");
            EXPECT_EQ(errors()[0].second, (dir / "v.csv").string());
        }
        // Both counts are 0 after a refusal, so rows read before the bad line are not kept either.
        EXPECT_EQ(getS(x, off::vCount), row.rows);
        EXPECT_EQ(getI(x, off::vCsvCols), row.cols);
    }
}

// The table handle travels with the record's bytes: initialising or killing a copy, or a record
// loaded from a file, leaves the table of the record that loaded it alone.
TEST_F(VarsTest, OnlyTheRecordThatLoadedACsvTableFreesIt) {
    vld::testing::writeFile(dir / "t.csv", "4\n5\n6\n");
    unsigned char* x = makeVar(0, "C", 13);
    putText(x, off::vFile, 100, (dir / "t.csv").string());
    putF(x, off::vStart, -7);
    InitSig(&sig);
    ASSERT_TRUE(errors().empty()) << errors()[0].first;
    // Sets the step, lets the variables move on and returns the first one. The record is a
    // parameter so that the original and a copy can be asked in the same way.
    auto valueAt = [&](GVSIG& s, int step) {
        putS(s.bytes, off::kStep, step);
        PullVars(&s);
        return getF(var(&s, 0), off::vCurrent);
    };
    // Step 1 is the second row, 5. The start value of -7 occurs nowhere in the file, so it later
    // reveals a table that is gone.
    ASSERT_EQ(valueAt(sig, 1), 5);

    const std::string file = (dir / "c.sig").string();
    ASSERT_EQ(SaveSig(&sig, file.c_str()), 1);
    // end is the call that finishes the second record; null stands for initialising it first, so
    // that it loads a table itself, and killing it afterwards.
    struct Case {
        const char* what;
        bool fromFile;
        int (*end)(GVSIG*);
    };
    const Case cases[] = {
        {"a copy initialised", false, nullptr},
        {"a copy killed", false, &KillSig},
        {"a loaded file initialised", true, nullptr},
        {"a loaded file killed", true, &KillSig},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto other = std::make_unique<GVSIG>();
        if (c.fromFile)
            ASSERT_EQ(LoadSig(other.get(), file.c_str()), 1);
        else
            *other = sig;
        if (c.end) {
            c.end(other.get());
        } else {
            InitSig(other.get());
            EXPECT_EQ(valueAt(*other, 2), 6) << "the copy loads a table of its own";
            KillSig(other.get());
        }
        // The handle is cleared in the record that was killed, even where it was just a copied
        // number that record did not own.
        EXPECT_EQ(get<std::uint32_t>(var(other.get(), 0), off::vCsvTable), 0u);
        // Asked after every case, since a table freed through the copy would give -7 here instead
        // of 6.
        EXPECT_EQ(valueAt(sig, 2), 6) << "the original's table is alive";
    }
    // The record that loaded the table does free it, and the variable falls back to its start
    // value.
    KillSig(&sig);
    EXPECT_EQ(valueAt(sig, 2), -7) << "freed by its own record";
}

TEST_F(VarsTest, InitVarsClearsAPromptedScheduleList) {
    unsigned char* x = makeVar(0, "S", 9);
    setList(x, {1, 2, 3});
    putF(x, off::vStart, 4);
    putF(x, off::vCurrent, 2);
    // For kind 9 the start value replaces the current one and the three stored values are dropped.
    InitVars(&sig);
    EXPECT_EQ(getF(x, off::vCurrent), 4);
    EXPECT_EQ(getS(x, off::vCount), 0);
}

TEST_F(VarsTest, StopModeFinishesTheSequence) {
    unsigned char* a = makeVar(0, "A", 2);
    putF(a, off::vStart, 0);
    putF(a, off::vStep, 1);
    putF(a, off::vHigh, 2);
    // End mode 1 stops the signal once the variable has passed its high limit. A runs 0, 1, 2 and
    // is finished on the fourth step, while B holds at 1 from the second step on.
    a[off::vEndMode] = 1;
    unsigned char* b = makeVar(1, "B", 2);
    putF(b, off::vStep, 1);
    putF(b, off::vHigh, 1);
    b[off::vEndMode] = 0;
    InitVars(&sig);
    EXPECT_EQ(CheckBoundry(&sig), 0);
    const int expect[] = {1, 1, 1, 2};
    for (int step = 0; step < 4; ++step) {
        putS(h(), off::kStep, step);
        // CalcSig returns 1 for a computed signal and 2 when the sequence is over. The computed
        // ones are dropped so that the stack does not grow from step to step; the last call has
        // none to drop.
        EXPECT_EQ(CalcSig(&sig), expect[step]) << step;
        if (expect[step] == 1)
            drop();
    }
    EXPECT_EQ(h()[off::kFinished], 1);
    EXPECT_EQ(b[off::vEnd], 1);  // clamped too, but in hold mode it does not finish anything
}

TEST_F(VarsTest, LogStepsAndIndexVariables) {
    unsigned char* a = makeVar(0, "A", 3);
    putF(a, off::vStart, 1);
    putF(a, off::vStep, 1);
    a[off::vEndMode] = 2;
    putF(a, off::vLow, 1);
    putF(a, off::vHigh, 8);
    InitVars(&sig);
    // Doubling from 1 to 8 gives the four values 1, 2, 4 and 8, and InitVars stores that count.
    // Step 4 is one past them and wraps to 1.
    EXPECT_EQ(getS(a, off::vCount), 4);
    const float want[] = {1, 2, 4, 8, 1};
    for (int step = 0; step < 5; ++step) {
        putS(h(), off::kStep, step);
        PullVars(&sig);
        EXPECT_EQ(getF(a, off::vCurrent), want[step]);
    }
    unsigned char* idx = makeVar(1, "I", 1);
    putF(idx, off::vStart, 3);
    unsigned char* l = makeVar(2, "L", 11);
    setList(l, {5, 6, 7, 8});
    // The index variable is counted from 1, so 2 means the variable made in slot 1. It takes the
    // place of the step: step 0 alone would have read 5.
    putS(l, off::vIndexVar, 2);
    putF(l, off::vIndexScale, 1);
    putS(h(), off::kStep, 0);
    PullVars(&sig);
    EXPECT_EQ(getF(l, off::vCurrent), 7);  // round(3 x 1) - 1 = 2
}

// The callback is a plain function pointer that cannot carry state, so the tests hand it the
// answer through this variable.
float g_entered = 0;
int enterValue(float* result, const char*, const char*, float, float, float) {
    *result = g_entered;
    // 1 tells the caller that a value was entered.
    return 1;
}

TEST_F(VarsTest, PromptsClampOrFallBackToTheStart) {
    unsigned char* a = makeVar(0, "A", 6);
    putF(a, off::vStart, 5);
    putF(a, off::vLow, 0);
    putF(a, off::vHigh, 10);
    // No entry callback is registered in this test yet, so the prompt counts as declined and the
    // start value is taken.
    PromptVars1(&sig);
    EXPECT_EQ(getF(a, off::vCurrent), 5);  // declined
    SetCallbackAddr(1, reinterpret_cast<void*>(&enterValue));
    g_entered = 50;
    PromptVars1(&sig);
    // The entered 50 lies above the high limit and is brought down to 10.
    EXPECT_EQ(getF(a, off::vCurrent), 10);
    unsigned char* s9 = makeVar(1, "S", 9);
    PromptVars1(&sig);
    EXPECT_EQ(getText(s9, off::vFile, 100), "Unknown");
}

TEST_F(VarsTest, ScheduleFiles) {
    // A block holds the variable's name, the signals per value and then the values. The reader has
    // to skip the block of another variable, the comment and the blank line among the values. The
    // last block has no closing brace, which the error rows below make use of.
    vld::testing::writeFile(dir / "s.sch",
                            "{\nOther\n1\n9\n}\n{\n; comment\nFreq\n2\n100\n\n200\n300\n}\n{\nTrunc\n1\n5\n");
    unsigned char* x = makeVar(0, "Freq", 8);
    const std::string file = (dir / "s.sch").string();
    putText(x, off::vFile, 100, file);
    ASSERT_EQ(LoadSched(x), 1);
    EXPECT_EQ(getS(x, off::vCount), 3);
    EXPECT_EQ(getS(x, off::vPerValue), 2);
    // The third value sits 8 bytes into the list, two floats on.
    EXPECT_EQ(getF(x, off::vList + 8), 300);

    struct Row {
        const char* name;
        const char* fileName;
        const char* title;
        std::string detail;
    };
    // An empty file name is reported with the variable's name as detail, since there is no file to
    // show. Trunc is found but its block runs into the end of the file, while Nothing is missing
    // from the whole file.
    const Row rows[] = {
        {"Freq", "", "File name not specified.", "Freq"},
        {"Freq", "none.sch", "Unable to open schedule file: ", "none.sch"},
        {"Trunc", file.c_str(), "Error in Schedule file. Unexpected EOF.\n", file},
        {"Nothing", file.c_str(), "Error in Schedule file. Variable not found: ", "Nothing"},
    };
    for (const Row& r : rows) {
        errors().clear();
        putText(x, off::vName, 15, r.name);
        putText(x, off::vFile, 100, r.fileName);
        EXPECT_EQ(LoadSched(x), 0);
        ASSERT_EQ(errors().size(), 1u);
        EXPECT_EQ(errors()[0].first, r.title);
        EXPECT_EQ(errors()[0].second, r.detail);
    }
}

// A schedule value or line the list cannot take whole is refused with the file, the line and the
// reason, and the list stays as it was; the next good file loads.
TEST_F(VarsTest, ScheduleValuesThatCannotBeReadWholeAreRefused) {
    const auto values = [](int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += std::to_string(i) + ".5\n";
        return out;
    };
    // In the NUL row the literal is split after \0, because \02 in one piece would be read as a
    // single octal escape. The message shows the zero byte as \0.
    struct Row {
        const char* what;
        std::string values;
        std::string problem;  // empty: loads
        int count;
    } rows[] = {
        {"81 values", values(81), "Line 84: more than 80 values", 0},
        {"a decimal comma", "1,5\n", "Line 4: not a finite number: \"1,5\"", 0},
        {"a number run into text", "2\n1.5x\n", "Line 5: not a finite number: \"1.5x\"", 0},
        {"a word", "1\nabc\n2\n", "Line 5: not a finite number: \"abc\"", 0},
        {"a 250-digit line", std::string(250, '1') + "\n", "Line 4: longer than 199 characters", 0},
        {"not a number", "nan\n", "Line 4: not a finite number: \"nan\"", 0},
        {"an infinity", "3\n-infinity\n", "Line 5: not a finite number: \"-infinity\"", 0},
        {"a NUL inside a value", std::string("1\0" "2\n", 4), "Line 4: not a finite number: \"1\\02\"", 0},
        {"80 values", values(80), "", 80},
        {"blanks around a value", " 7.25 \t\n", "", 1},
    };
    unsigned char* x = makeVar(0, "V", 8);
    const std::string file = (dir / "v.sch").string();
    putText(x, off::vFile, 100, file);
    // Kept outside the loop so that a refused file is held to the count before it and not to a
    // fixed number.
    int count = 0;  // the list loaded last
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        vld::testing::writeFile(dir / "v.sch", "{\nV\n1\n" + row.values + "}\n");
        errors().clear();
        EXPECT_EQ(LoadSched(x), row.problem.empty() ? 1 : 0);
        if (row.problem.empty()) {
            EXPECT_TRUE(errors().empty()) << errors()[0].first;
            count = row.count;
        } else {
            ASSERT_EQ(errors().size(), 1u);
            EXPECT_EQ(errors()[0].first, "Error in Schedule file. " + row.problem + ".\n");
            EXPECT_EQ(errors()[0].second, file);
        }
        EXPECT_EQ(getS(x, off::vCount), count);
    }
    // The last file loaded was the one with blanks around its value, and they were removed before
    // the number was read.
    EXPECT_EQ(getF(x, off::vList), 7.25f);
}

// The normalisation curves of a 20 us period: 16384 bins from 0 to 25000 Hz.
TEST_F(VarsTest, NormalisationCurves) {
    // The empty line and the one that begins with a space are passed over without an error. The
    // other lines give frequency, level and phase.
    vld::testing::writeFile(dir / "n.nrm", "0,0,0\n\n skipped\n1000,10,90\n2000,-10,180\n");
    const int lev = _allotf(16384 * 4), pha = _allotf(16384 * 4);
    ASSERT_EQ(ReadResponse((dir / "n.nrm").c_str(), 20, lev, pha), 1);
    ASSERT_TRUE(errors().empty());
    qpushf(pha);
    const std::vector<float> p = popAll();
    qpushf(lev);
    const std::vector<float> l = popAll();
    ASSERT_EQ(l.size(), 16384u);
    const double perHz = 16384.0 / 25000.0;
    // One bin is about 1.526 Hz, so 1000 Hz falls on bin 655 (655.36 rounded) and 2000 Hz on bin
    // 1311 (1310.72 rounded).
    const int b1 = static_cast<int>(std::round(1000 * perHz)), b2 = static_cast<int>(std::round(2000 * perHz));
    EXPECT_FLOAT_EQ(l[static_cast<std::size_t>(b1)], 10);
    EXPECT_FLOAT_EQ(l[static_cast<std::size_t>(b1 / 2)], 10.0f * static_cast<float>(b1 / 2) / static_cast<float>(b1));
    // Between two points the level runs in a straight line over the bins: halfway, at bin 983, it
    // is 10 - 20 x 328 / 656 = 0.
    EXPECT_FLOAT_EQ(l[static_cast<std::size_t>((b1 + b2) / 2)], 10 - 20.0f * static_cast<float>((b1 + b2) / 2 - b1) / static_cast<float>(b2 - b1));
    // Past the last point, level and phase stay at that point's values up to the top bin.
    EXPECT_FLOAT_EQ(l[16383], -10);
    EXPECT_FLOAT_EQ(p[static_cast<std::size_t>(b1)], 90);
    EXPECT_FLOAT_EQ(p[16383], 180);

    // A point above the Nyquist frequency lands on the last bin.
    vld::testing::writeFile(dir / "hi.nrm", "0,0\n40000,6\n");
    // With 0 in place of the phase buffer the file has two columns, frequency and level.
    ASSERT_EQ(ReadResponse((dir / "hi.nrm").c_str(), 20, lev, 0), 1);
    qpushf(lev);
    const std::vector<float> hi = popAll();
    EXPECT_FLOAT_EQ(hi[16383], 6);
    // The line now runs from bin 0 to bin 16383, so the middle bin is just above 3.
    EXPECT_FLOAT_EQ(hi[8192], 6.0f * 8192 / 16383);

    struct Row {
        const char* text;
        const char* title;
    };
    // A line that is no number, a frequency lower than the one before and a level of 101 each have
    // a title of their own.
    const Row rows[] = {
        {"0,0\nabc\n", "Illegal line found in response/normalization file: \n   --> "},
        {"100,0\n50,1\n", "Illegal frequency encountered in response/normalization file: \n   --> "},
        {"100,101\n", "Illegal level encountered in response/normalization file: \n   --> "},
    };
    for (const Row& r : rows) {
        errors().clear();
        vld::testing::writeFile(dir / "bad.nrm", r.text);
        EXPECT_EQ(ReadResponse((dir / "bad.nrm").c_str(), 20, lev, pha), 0);
        ASSERT_EQ(errors().size(), 1u);
        EXPECT_EQ(errors()[0].first, r.title);
    }
    // errors() was cleared at the start of each round, so it still holds the last row's entry,
    // whose detail gives the line, the file and the line number.
    EXPECT_EQ(errors()[0].second, "100,101\n   (" + (dir / "bad.nrm").string() + ", line 1)");
    errors().clear();
    EXPECT_EQ(ReadResponse((dir / "none.nrm").c_str(), 20, lev, pha), 0);
    EXPECT_EQ(errors()[0].first, "Unable to open response/normalization file: ");
}

// A response line the curves cannot take whole is refused naming the file, the line and the
// reason, and a refused file shapes nothing: both curves are flat at 0 (no level and no phase
// the file holds reaches a signal); the next good file loads.
TEST_F(VarsTest, ResponseLinesThatCannotBeReadWholeAreRefused) {
    // The buffers serve all rows. With both of them given, a line needs three columns, so two or
    // four are refused.
    const int lev = _allotf(16384 * 4), pha = _allotf(16384 * 4);
    const std::string file = (dir / "r.nrm").string();
    const char* line = "Illegal line found in response/normalization file: \n   --> ";
    const char* freq = "Illegal frequency encountered in response/normalization file: \n   --> ";
    struct Row {
        const char* what;
        const char* text;
        const char* title;  // null: loads
        std::string detail;
    } rows[] = {
        {"junk after the phase", "0,0,0\n1000,5,0junk\n", line, "1000,5,0junk\n   (" + file + ", line 2)"},
        {"a level run into text", "0,0,0\n1000,5x,0\n", line, "1000,5x,0\n   (" + file + ", line 2)"},
        {"two columns", "0,0\n1000,5\n", line, "0,0\n   (" + file + ", line 1)"},
        {"a fourth column", "0,0,0,0\n", line, "0,0,0,0\n   (" + file + ", line 1)"},
        {"an infinite frequency", "0,0,0\ninf,5,0\n", line, "inf,5,0\n   (" + file + ", line 2)"},
        {"a frequency of 1e30", "0,0,0\n1e30,5,0\n", freq, "1e30,5,0\n   (" + file + ", line 2)"},
        {"not a number", "0,0,0\n\n1000,nan,0\n", line, "1000,nan,0\n   (" + file + ", line 3)"},
        {"blanks and a CR", "0,0,0\r\n1000 , 5 ,0 \r\n", nullptr, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        vld::testing::writeFile(dir / "r.nrm", row.text);
        errors().clear();
        // The lines before the bad one are valid in several rows, so a refusal has to undo or hold
        // back what was already read.
        EXPECT_EQ(ReadResponse(file.c_str(), 20, lev, pha), row.title ? 0 : 1);
        if (row.title) {
            ASSERT_EQ(errors().size(), 1u);
            EXPECT_EQ(errors()[0].first, row.title);
            EXPECT_EQ(errors()[0].second, row.detail);
        } else {
            EXPECT_TRUE(errors().empty());
        }
        // The curves are read after refusals too, since a refused file must leave both flat at 0.
        qpushf(pha);
        const std::vector<float> p = popAll();
        qpushf(lev);
        const std::vector<float> l = popAll();
        ASSERT_EQ(l.size(), 16384u);
        // In the file that loads, the level climbs from 0 to 5 at 1000 Hz and stays there, so the
        // top bin and the maximum are both 5.
        EXPECT_EQ(l[16383], row.title ? 0.0f : 5.0f);
        EXPECT_EQ(*std::max_element(l.begin(), l.end()), row.title ? 0.0f : 5.0f);
        EXPECT_EQ(*std::min_element(p.begin(), p.end()), 0.0f);
        EXPECT_EQ(*std::max_element(p.begin(), p.end()), 0.0f);
    }
}

// The signals-per-value line is held to the values' rule: a count it cannot take whole, or a
// forgotten count line (the first value in its place), is refused naming the file and the line.
TEST_F(VarsTest, ScheduleCountLinesThatCannotBeReadWholeAreRefused) {
    // The refused counts come first, then 3, the upper limit 32767 with blanks around it, and the
    // lower limit 1.
    struct Row {
        const char* count;
        int perValue;  // 0: refused
    } rows[] = {
        {"2x", 0},  {"abc", 0},   {"x", 0},  {"0", 0},   {"-3", 0},   {"99999", 0}, {"1e3", 0},
        {"2.7", 0}, {"70000", 0}, {"32768", 0}, {"1.5", 0}, {"3", 3}, {" 32767 ", 32767}, {"1", 1},
    };
    unsigned char* x = makeVar(0, "V", 8);
    const std::string file = (dir / "c.sch").string();
    putText(x, off::vFile, 100, file);
    // A refused file must leave the count as it was, so this changes on a successful load alone: 1
    // through the refusals, then 3, 32767 and 1.
    int perValue = 1;  // the record's own until a file loads
    for (const Row& row : rows) {
        SCOPED_TRACE(row.count);
        vld::testing::writeFile(dir / "c.sch", std::string("{\nV\n") + row.count + "\n2.5\n3.5\n}\n");
        errors().clear();
        EXPECT_EQ(LoadSched(x), row.perValue ? 1 : 0);
        if (row.perValue) {
            EXPECT_TRUE(errors().empty());
            perValue = row.perValue;
            EXPECT_EQ(getS(x, off::vCount), 2);
        } else {
            ASSERT_EQ(errors().size(), 1u);
            EXPECT_EQ(errors()[0].first, std::string("Error in Schedule file. Line 3: signals per value not a whole "
                                                     "number from 1 to 32767: \"") +
                                             SchedTrim(row.count) + "\".\n");
            EXPECT_EQ(errors()[0].second, file);
        }
        EXPECT_EQ(getS(x, off::vPerValue), perValue);
    }
}

}  // namespace
}  // namespace gvetest
