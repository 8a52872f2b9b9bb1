// RegControl offscreen: "Modify" with its editor, "Clear", the row they take, Enabled.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include "VLDKTSetupCtrl/RegControl.h"
#include "qt_helpers.h"
#include "recorded_boxes.h"
#include "vld/msgbox.h"

namespace vld::setup {
namespace {

using testing::Child;
using testing::OnModal;
using testing::RecordedBoxes;

// Starts each test with a shown control of device type 3 and pointers to its list and buttons.
class RegControlWidget : public ::testing::Test {
protected:
    void SetUp() override {
        c.resize(400, 130);
        // The control has to be shown before the lookups below, because its inner widgets are
        // built on showing.
        c.show();
        QApplication::processEvents();
        c.SetDevType(3);
        list = Child<QTableWidget>(&c, "idc_214");
        modify = Child<QPushButton>(&c, "idc_216");
        clear = Child<QPushButton>(&c, "idc_215");
    }
    CRegControlActiveXCtrl c;
    QTableWidget* list = nullptr;
    QPushButton* modify = nullptr;
    QPushButton* clear = nullptr;
};

TEST_F(RegControlWidget, ModifyOpensTheEditorOnTheSelectedRow) {
    ASSERT_EQ(list->rowCount(), 5);
    EXPECT_EQ(list->horizontalHeaderItem(2)->text(), "Value");
    // Registers count from 1 and rows from 0, so register 2 is row 1. 4660 is 0x1234, with bits
    // 12, 9, 5, 4 and 2 set.
    c.SetRegValue(2, 4660);
    list->selectRow(1);
    // OK writes the editor's text.
    EXPECT_TRUE(OnModal(
        [](QWidget* modal) {
            EXPECT_EQ(modal->windowTitle(), "Edit I/O Setup Control");
            auto* edit = Child<QLineEdit>(modal, "idc_209");
            EXPECT_EQ(edit->text(), "4660");
            EXPECT_TRUE(Child<QCheckBox>(modal, "idc_226")->isChecked());  // bit 12
            EXPECT_FALSE(Child<QCheckBox>(modal, "idc_223")->isChecked());  // bit 15
            // Ticking bit 15 adds 32768 to 4660, which gives 37428, or 0x9234.
            QTest::mouseClick(Child<QCheckBox>(modal, "idc_223"), Qt::LeftButton);
            EXPECT_EQ(edit->text(), "37428");
        },
        [&] { modify->click(); }, true));
    EXPECT_EQ(list->item(1, 2)->text(), "37428");
    // Bit 31 marks the register as defined and the low 16 bits hold its value. The cast lets the
    // whole pattern be compared as unsigned.
    EXPECT_EQ(static_cast<ULONG>(c.GetRegValue(2)), 0x80009234u);
    // Cancel leaves the row.
    EXPECT_TRUE(OnModal(
        [](QWidget* modal) {
            auto* edit = Child<QLineEdit>(modal, "idc_209");
            edit->selectAll();
            QTest::keyClicks(edit, "7");
        },
        [&] { modify->click(); }, false));
    EXPECT_EQ(list->item(1, 2)->text(), "37428");
}

TEST_F(RegControlWidget, ClearDefinesTheRowAsZero) {
    list->selectRow(3);
    clear->click();
    EXPECT_EQ(list->item(3, 2)->text(), "0");
    // A cleared register is a defined 0: bit 31 is set, unlike in a register without a value,
    // which reads as plain 0.
    EXPECT_EQ(static_cast<ULONG>(c.GetRegValue(4)), 0x80000000u);
}

TEST_F(RegControlWidget, WithoutSelectionTheLastVisibleRowIsTaken) {
    list->clearSelection();
    // rowAt gives -1 when the viewport's bottom pixel lies below the last row; the last row then
    // counts as the last visible one.
    const int lastVisible = list->rowAt(list->viewport()->height() - 1) >= 0
                                ? list->rowAt(list->viewport()->height() - 1)
                                : list->rowCount() - 1;
    clear->click();
    EXPECT_EQ(list->item(lastVisible, 2)->text(), "0");
    // The button also selects the row it took.
    EXPECT_EQ(list->selectionModel()->selectedRows().front().row(), lastVisible);
}

TEST_F(RegControlWidget, EmptyListOpensNothing) {
    // Type 7 has no registers, so neither button has a row to fall back on.
    c.SetDevType(7);
    EXPECT_EQ(list->rowCount(), 0);
    EXPECT_FALSE(OnModal([](QWidget*) {}, [&] { modify->click(); }));
    clear->click();
    EXPECT_EQ(list->rowCount(), 0);
}

TEST_F(RegControlWidget, EnabledFalseDisablesAndKeepsRows) {
    c.SetRegValue(1, 12);
    c.SetEnabled(VARIANT_FALSE);
    EXPECT_FALSE(list->isEnabled());
    EXPECT_FALSE(modify->isEnabled());
    EXPECT_FALSE(clear->isEnabled());
    // Disabling must not empty the list: the value set before it is still shown.
    EXPECT_EQ(list->item(0, 2)->text(), "12");
    c.SetEnabled(VARIANT_TRUE);
    EXPECT_TRUE(modify->isEnabled());
}

// The editor refuses a value out of range with the range, keeping the value it held before the
// typing (never the digits typed before the last one), and says why it drops a keystroke that
// is no digit; emptied, it leaves the register without a value ("Und"), never a defined 0.
TEST_F(RegControlWidget, TheEditorRefusesOutOfRangeAndAnEmptiedRowIsUndefined) {
    c.SetRegValue(2, 4660);
    list->selectRow(1);
    const std::string range = "a register holds 0 to 65535.";
    struct Row {
        const char* typed;
        const char* shown;  // the field afterwards, and the list's text
        std::vector<std::string> boxes;
        ULONG stored;
    } rows[] = {
        {"70000", "4660", {"70000 is out of range: " + range}, 0x80001234u},
        {"65536", "4660", {"65536 is out of range: " + range}, 0x80001234u},
        {"-5", "5", {"\"-\" is not a digit: the value is typed in decimal, and " + range}, 0x80000005u},
        {"0x1F", "01", {"\"x\" is not a digit: the value is typed in decimal, and " + range,
                        "\"F\" is not a digit: the value is typed in decimal, and " + range}, 0x80000001u},
        {"65535", "65535", {}, 0x8000FFFFu},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.typed);
        // Made anew for each row, so the texts start empty. It answers OK without opening a
        // window, so the typing goes on after a refusal.
        RecordedBoxes boxes;
        EXPECT_TRUE(OnModal(
            [&](QWidget* modal) {
                auto* edit = Child<QLineEdit>(modal, "idc_209");
                edit->selectAll();
                QTest::keyClicks(edit, row.typed);
                EXPECT_EQ(edit->text().toStdString(), row.shown);
            },
            [&] { modify->click(); }, true));
        EXPECT_EQ(boxes.texts, row.boxes);
        EXPECT_EQ(list->item(1, 2)->text().toStdString(), row.shown);
        EXPECT_EQ(static_cast<ULONG>(c.GetRegValue(2)), row.stored);
        // Puts back the starting value, which the next row expects to see after a refusal.
        c.SetRegValue(2, 4660);
    }

    EXPECT_TRUE(OnModal(
        [](QWidget* modal) {
            auto* edit = Child<QLineEdit>(modal, "idc_209");
            edit->selectAll();
            QTest::keyClick(edit, Qt::Key_Backspace);
            EXPECT_EQ(edit->text(), "");
        },
        [&] { modify->click(); }, true));
    EXPECT_EQ(list->item(1, 2)->text(), "Und");
    // No bit 31 here: an emptied field removes the definition instead of storing a defined 0,
    // which would read as 0x80000000.
    EXPECT_EQ(c.GetRegValue(2), 0);
}

}  // namespace
}  // namespace vld::setup
