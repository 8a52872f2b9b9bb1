/*
 * Runs the Build pane's real widgets inside its bar, with a fake document supplying the problem
 * records. Text goes in through AppendOutput, and its lines reach the list when the event loop
 * turns or the pane is told to flush; the tests then read the list, the task table and the
 * clipboard. A record is reported before its flagged line is appended, so that the pane can take
 * the row from it. The last test uses a real document to check that the pane lets go of it.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QTest>

#include "vld/circuit/compiler.h"
#include "fake_problem_source.h"
#include "vld/circuit/ktdoc.h"
#include "vld/shell/buildinfodlg.h"

namespace {

using vld::shell::CBuildInfoModel;

using FakeDocument = FakeProblemSource;

class BuildPane : public ::testing::Test {
protected:
    void SetUp() override {
        bar.resize(700, 220);
        // isVisible() is true only of widgets whose window is shown.
        bar.show();
        pane().SetProblemSource(&doc);
    }
    CBuildInfoDlg& pane() { return *bar.Dialog(); }
    CMyBuildInfoBar bar;
    FakeDocument doc;
};

TEST_F(BuildPane, LinesReachTheListOncePerTurn) {
    pane().AppendOutput("Sheet 0 ok\r\nDone\r\n", false);
    pane().AppendOutput("", false);
    // Nothing yet: appended lines wait for the event loop, which processEvents runs next.
    EXPECT_EQ(pane().OutputList()->count(), 0);
    QApplication::processEvents();
    // Two lines from the first text and one empty line from the empty text.
    ASSERT_EQ(pane().OutputList()->count(), 3);
    EXPECT_EQ(pane().OutputList()->item(0)->text(), "Sheet 0 ok");
    EXPECT_EQ(pane().OutputList()->item(1)->text(), "Done");
    EXPECT_EQ(pane().OutputList()->item(2)->text(), "");
    // The pane fills the bar, the tabs along its bottom.
    EXPECT_EQ(pane().geometry(), bar.rect());
    // QRect's bottom is top + height - 1, hence the 1.
    EXPECT_EQ(pane().Tabs()->geometry().bottom(), bar.height() - 1);
    EXPECT_EQ(pane().OutputList()->height(), bar.height() - CBuildInfoDlg::kTabHeight);
}

TEST_F(BuildPane, FlaggedLinesFillTheTaskList) {
    pane().AppendOutput("Compiling Sheet 0", false);
    doc.Report(false, 0, "Sum1", "Unused output");
    pane().AppendOutput("Warning: Sum1 Unused output", true);
    doc.Report(true, 1, "Gain1", "Input not connected");
    pane().AppendOutput("Error: Gain1 Input not connected", true);
    // The test has not turned the event loop since the appends, so the rows must be in the table
    // once this returns.
    pane().ShowPage(CBuildInfoModel::kTaskListPage, true);
    EXPECT_TRUE(pane().TaskTable()->isVisible());
    EXPECT_FALSE(pane().OutputList()->isVisible());
    EXPECT_EQ(pane().Tabs()->currentIndex(), 1);
    QTreeWidget* table = pane().TaskTable();
    ASSERT_EQ(table->topLevelItemCount(), 2);
    EXPECT_EQ(table->topLevelItem(0)->text(0), "Warning");
    EXPECT_EQ(table->topLevelItem(0)->text(1), "Sheet 0");
    EXPECT_EQ(table->topLevelItem(1)->text(0), "Error");
    EXPECT_EQ(table->topLevelItem(1)->text(2), "Gain1");
    EXPECT_EQ(table->topLevelItem(1)->text(3), "Input not connected");
    EXPECT_FALSE(table->topLevelItem(0)->icon(0).isNull());
    EXPECT_EQ(table->columnWidth(0), 80);
    EXPECT_EQ(table->columnWidth(3), 300);
    // Every heading and the sheet the rows name show whole, not cut short with "...".
    for (int c = 0; c < 4; ++c)
        EXPECT_GE(table->columnWidth(c), table->header()->sectionSizeHint(c))
            << table->headerItem()->text(c).toStdString();
    // An item's rectangle spans the columns, so it is cut to column 1 and to the part the viewport
    // shows.
    const QRect sheetCell = table->visualItemRect(table->topLevelItem(0))
                                .intersected(QRect(table->header()->sectionViewportPosition(1), 0,
                                                   table->columnWidth(1), table->viewport()->height()));
    EXPECT_GE(sheetCell.width(), table->fontMetrics().horizontalAdvance(table->topLevelItem(0)->text(1)) + 8);
    pane().CopyResults();
    EXPECT_EQ(QApplication::clipboard()->text(),
              "Warning\tSheet 0\tSum1\tUnused output\nError\tSheet 1\tGain1\tInput not connected\n");
    // Clicking a row and double-clicking its line show the record's place.
    emit table->itemClicked(table->topLevelItem(1), 0);
    pane().OnLineActivated(1);
    pane().OnLineActivated(0);
    EXPECT_EQ(doc.ShownSheets(), (std::vector<int>{1, 0}));
    pane().ShowPage(CBuildInfoModel::kOutputPage, true);
    pane().CopyResults();
    EXPECT_EQ(QApplication::clipboard()->text(),
              "Compiling Sheet 0\nWarning: Sum1 Unused output\nError: Gain1 Input not connected\n");
}

TEST_F(BuildPane, ALateFlaggedLineAddsItsRowButDoesNotNavigate) {
    for (int i = 0; i < CBuildInfoModel::kMappedLines; ++i) pane().AppendOutput("line", false);
    doc.Report(true, 0, "Gain1", "Bad");
    pane().AppendOutput("Error: Gain1 Bad", true);
    QApplication::processEvents();
    EXPECT_EQ(pane().TaskTable()->topLevelItemCount(), 1);
    // The item's index equals kMappedLines, one past the last line that maps to a row, so the
    // signal leads nowhere.
    emit pane().OutputList()->itemDoubleClicked(pane().OutputList()->item(CBuildInfoModel::kMappedLines));
    EXPECT_TRUE(doc.shown.empty());
    // The list has scrolled to the newest line.
    QListWidget* list = pane().OutputList();
    EXPECT_TRUE(list->viewport()->rect().contains(list->visualItemRect(list->item(CBuildInfoModel::kMappedLines))));
    // The row at the viewport's top is no longer the first, so the list did scroll.
    EXPECT_GT(list->indexAt(QPoint(2, 2)).row(), 0);
}

TEST_F(BuildPane, ClearingEmptiesBothPagesAndShowsTheOutput) {
    doc.Report(true, 0, "Gain1", "Bad");
    pane().AppendOutput("Error", true);
    pane().ShowPage(CBuildInfoModel::kTaskListPage, true);
    pane().ClearResults();
    EXPECT_EQ(pane().OutputList()->count(), 0);
    EXPECT_EQ(pane().TaskTable()->topLevelItemCount(), 0);
    EXPECT_EQ(pane().CurrentPage(), CBuildInfoModel::kOutputPage);
    // Puts the tab bar at index 1, so that going to 0 below is a change; Qt signals nothing
    // otherwise.
    pane().ShowPage(CBuildInfoModel::kTaskListPage, true);
    pane().CopyResults();
    EXPECT_EQ(QApplication::clipboard()->text(), "");
    // A tab click switches the page.
    pane().Tabs()->setCurrentIndex(0);
    EXPECT_EQ(pane().CurrentPage(), CBuildInfoModel::kOutputPage);
}

TEST(BuildPaneDocument, AFlaggedLineWithoutRecordsAddsNoRow) {
    CMyBuildInfoBar bar;
    bar.Dialog()->AppendOutput("Failed to load the circuit into device", true);  // no document
    // On the heap, so that it can be destroyed while the pane lives on.
    auto doc = std::make_unique<CKTDoc>();
    bar.Dialog()->SetDocument(doc.get());
    bar.Dialog()->AppendOutput("Failed to start the circuit", true);  // no records
    bar.Dialog()->SetDocument(nullptr);                               // leaves it
    EXPECT_NE(bar.Dialog()->Model().Source(), nullptr);
    // Comes before the document is destroyed, or the pane would be left with a pointer to a dead
    // object.
    bar.Dialog()->ForgetDocument(doc.get());
    doc.reset();
    EXPECT_EQ(bar.Dialog()->Model().Source(), nullptr);
    // The forgotten document's lines went with it.
    EXPECT_EQ(bar.Dialog()->OutputList()->count(), 0);
    bar.Dialog()->AppendOutput("after", true);
    // Moves the waiting line into the list without a turn of the event loop.
    bar.Dialog()->FlushPending();
    EXPECT_EQ(bar.Dialog()->OutputList()->count(), 1);
    EXPECT_EQ(bar.Dialog()->TaskTable()->topLevelItemCount(), 0);
}

}  // namespace
