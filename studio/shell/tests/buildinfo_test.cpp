/*
 * Checks the model behind the Build pane without a window: how appended text becomes lines, and
 * how a flagged line takes a row from the newest record of its problem source. Where a source is
 * needed a fake one serves, save in the last test, which uses a real document. Records are
 * reported before the flagged line that is to pick them up. A map from lines to rows, limited in
 * length, serves navigation.
 */
#include <gtest/gtest.h>

#include <deque>
#include <memory>

#include "vld/circuit/compiler.h"
#include "fake_problem_source.h"
#include "vld/circuit/ktdoc.h"
#include "vld/shell/buildinfo.h"

namespace {

using vld::shell::CBuildInfoModel;

using FakeSource = FakeProblemSource;

TEST(BuildInfoModel, SplitsTextIntoLines) {
    struct Case {
        const char* text;
        std::vector<std::string> lines;
    };
    // A line end closes a line rather than opening another, so "\r\n" gives one empty line and not
    // two. Empty text still gives one.
    const Case cases[] = {
        {"Sheet 0 ok\r\nDone\r\n", {"Sheet 0 ok", "Done"}},
        {"", {""}},
        {"one", {"one"}},
        {"\r\n", {""}},
        {"a\r\n\r\nb", {"a", "", "b"}},
        // A bare line feed or carriage return (device error texts carry them) ends a row too,
        // so that no row draws several lines tall.
        {"a\nb", {"a", "b"}},
        {"jBus Error:\nCall: KTXhaltchain\r\n", {"jBus Error:", "Call: KTXhaltchain"}},
        {"a\rb\n\nc", {"a", "b", "", "c"}},
        {"\n", {""}},
    };
    for (const Case& k : cases) {
        CBuildInfoModel model;
        // The model is new for each case, so the count Append returns must equal all its lines.
        EXPECT_EQ(model.Append(k.text, false), static_cast<int>(k.lines.size())) << k.text;
        EXPECT_EQ(model.Lines(), k.lines) << k.text;
    }
}

TEST(BuildInfoModel, FlaggedLinesAddTheNewestRecordsRow) {
    FakeSource source;
    CBuildInfoModel model;
    model.SetSource(&source);
    model.Append("Compiling", false);
    source.Report(true, 0, "Gain1", "Input not connected");
    model.Append("Gain1: Input not connected", true);
    source.Report(false, 2, "Sum1", "Unused output");
    model.Append("Sum1: Unused output", true);
    ASSERT_EQ(model.Rows().size(), 2u);
    EXPECT_EQ(model.Rows()[0].type, "Error");
    EXPECT_EQ(model.Rows()[0].image, CBuildInfoModel::kErrorImage);
    EXPECT_EQ(model.Rows()[0].sheet, "Sheet 0");
    EXPECT_EQ(model.Rows()[1].type, "Warning");
    EXPECT_EQ(model.Rows()[1].image, CBuildInfoModel::kWarningImage);
    EXPECT_EQ(model.Rows()[1].sheet, "Sheet 2");
    EXPECT_EQ(model.LineMapEntry(0), -1);
    EXPECT_EQ(model.RowOfLine(1), 0);
    EXPECT_EQ(model.RowOfLine(2), 1);
    EXPECT_EQ(model.CopyText(CBuildInfoModel::kOutputPage),
              "Compiling\nGain1: Input not connected\nSum1: Unused output\n");
    EXPECT_EQ(model.CopyText(CBuildInfoModel::kTaskListPage),
              "Error\tSheet 0\tGain1\tInput not connected\nWarning\tSheet 2\tSum1\tUnused output\n");
    // 5 is neither page, so the text is the error message.
    EXPECT_EQ(model.CopyText(5), "OnCopyCompileResults() Error.");
    // Navigation goes to the record's sheet.
    model.ShowRow(1);
    ASSERT_EQ(source.shown.size(), 1u);
    // The first of the pair is the sheet: row 1 holds Sum1, reported on sheet 2.
    EXPECT_EQ(source.shown[0].first, 2);
}

TEST(BuildInfoModel, FlaggedLinesWithoutARecordAddNoRow) {
    CBuildInfoModel model;
    model.Append("Failed to load the circuit into device", true);  // no document
    FakeSource empty;
    model.SetSource(&empty);
    model.Append("Failed to start the circuit", true);  // an empty list
    EXPECT_EQ(model.Lines().size(), 2u);
    EXPECT_TRUE(model.Rows().empty());
    EXPECT_EQ(model.RowOfLine(0), std::nullopt);
    EXPECT_EQ(model.RowOfLine(1), std::nullopt);
    // There is no row 0, so the source must not be asked to show anything.
    model.ShowRow(0);
    EXPECT_TRUE(empty.shown.empty());
    EXPECT_EQ(model.CopyText(CBuildInfoModel::kTaskListPage), "");
    // A null source leaves the one in use.
    model.SetSource(nullptr);
    EXPECT_EQ(model.Source(), &empty);
}

TEST(BuildInfoModel, OnlyTheFirstThousandLinesNavigate) {
    FakeSource source;
    source.Report(true, 0, "Gain1", "Bad");
    CBuildInfoModel model;
    model.SetSource(&source);
    for (int i = 0; i < CBuildInfoModel::kMappedLines; ++i) model.Append("line", false);
    model.Append("late error", true);
    EXPECT_EQ(model.Rows().size(), 1u);
    // Indexes 0 to kMappedLines - 1 have entries; the late line is the first past them, though its
    // row was added.
    EXPECT_EQ(model.RowOfLine(CBuildInfoModel::kMappedLines), std::nullopt);
    EXPECT_EQ(model.RowOfLine(-1), std::nullopt);
    // The only flagged line lies beyond the map, so none is numbered.
    EXPECT_EQ(model.RenumberErrorLines(), 0);
}

TEST(BuildInfoModel, RenumbersFlaggedLinesAndClears) {
    FakeSource source;
    source.Report(true, 0, "A", "x");
    CBuildInfoModel model;
    model.SetSource(&source);
    model.Append("a", true);
    model.Append("b", false);
    model.Append("c", true);
    model.Append("d", true);
    EXPECT_EQ(model.RenumberErrorLines(), 3);
    EXPECT_EQ(model.LineMapEntry(0), 0);
    EXPECT_EQ(model.LineMapEntry(1), -1);
    EXPECT_EQ(model.LineMapEntry(2), 1);
    EXPECT_EQ(model.LineMapEntry(3), 2);
    model.Clear();
    EXPECT_TRUE(model.Lines().empty());
    EXPECT_TRUE(model.Rows().empty());
    EXPECT_EQ(model.LineMapEntry(0), -1);
    EXPECT_EQ(model.CopyText(CBuildInfoModel::kOutputPage), "");
}

TEST(BuildInfoModel, TopLineKeepsTheNewLineThirdVisible) {
    EXPECT_EQ(CBuildInfoModel::TopIndexFor(0), 0);
    EXPECT_EQ(CBuildInfoModel::TopIndexFor(1), 0);
    EXPECT_EQ(CBuildInfoModel::TopIndexFor(2), 0);
    EXPECT_EQ(CBuildInfoModel::TopIndexFor(10), 8);
}

TEST(BuildInfoModel, ADocumentWithoutProblemsAddsNoRow) {
    CKTDoc doc;
    ASSERT_TRUE(doc.GetCompiler().Problems().empty());
    vld::shell::KTDocProblemSource source(doc);
    CBuildInfoModel model;
    model.SetSource(&source);
    model.Append("Failed to load the circuit into device", true);
    EXPECT_EQ(model.Lines().size(), 1u);
    EXPECT_TRUE(model.Rows().empty());
    // Neither -1 nor 99 is a sheet of this document; both give an empty name.
    EXPECT_EQ(source.SheetName(-1), CString());
    EXPECT_EQ(source.SheetName(99), CString());
}

}  // namespace
