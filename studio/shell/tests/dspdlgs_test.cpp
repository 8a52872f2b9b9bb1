/*
 * Drives the Assign DSP and Duplication Information dialogs as real widgets and checks what they
 * show, and for the first also the word left in m_word by accept(). That word holds the primary
 * processor, counted from 1, above bit 16 and one bit per assigned processor below it, bit 0 for
 * the first. A dialog is shown before its widgets are asked for visibility, since Qt reports the
 * children of an unshown window as not visible.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>

#include "vld/circuit/ktsymbol.h"
#include "vld/shell/dspdlgs.h"

namespace {

TEST(AssignDsp, EightNamesOpenReplicated) {
    // Primary 3 with mask 0x15, which is bits 0, 2 and 4. The primary's own box, index 2, is
    // ticked and locked.
    CApplyDspDlg dialog(0x00030015, true);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "Assign DSP");
    EXPECT_TRUE(dialog.ReplicateBox()->isChecked());
    EXPECT_TRUE(dialog.Group()->isVisible());
    EXPECT_EQ(dialog.PrimaryList()->count(), 8);
    EXPECT_EQ(dialog.PrimaryList()->currentText(), "DSP-3");
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(dialog.Box(i)->text(), QString("DSP-%1").arg(i + 1));
        EXPECT_EQ(dialog.Box(i)->isChecked(), i == 0 || i == 2 || i == 4) << i;
        EXPECT_EQ(dialog.Box(i)->isEnabled(), i != 2) << i;
    }
    dialog.accept();
    EXPECT_EQ(dialog.m_word, 0x00030015u);
}

TEST(AssignDsp, ChangingThePrimaryMovesItsBox) {
    CApplyDspDlg dialog(0x00010003, false);
    dialog.PrimaryList()->setCurrentIndex(1);
    EXPECT_FALSE(dialog.Box(0)->isChecked());
    EXPECT_TRUE(dialog.Box(1)->isChecked());
    EXPECT_FALSE(dialog.Box(1)->isEnabled());
    dialog.accept();
    // Mask 3 loses bit 0, the old primary's, and keeps bit 1 for the new one: primary 2, mask 2.
    EXPECT_EQ(dialog.m_word, 0x00020002u);
}

TEST(AssignDsp, FiveNamesAndTheHiddenGroup) {
    CApplyDspDlg replicated(0x00010003, false);
    replicated.show();
    QApplication::processEvents();
    for (int i = 0; i < 8; ++i) EXPECT_EQ(replicated.Box(i)->isVisible(), i < 5) << i;
    EXPECT_EQ(replicated.Box(0)->text(), "Main");
    EXPECT_EQ(replicated.Box(4)->text(), "Aux-4");
    CApplyDspDlg single(0x00010001, false);
    single.show();
    QApplication::processEvents();
    EXPECT_FALSE(single.Group()->isVisible());
    const int shortHeight = single.height();
    EXPECT_LT(shortHeight, replicated.height());
    // Ticking "Replicate Circuit" brings the group back and lengthens the dialog.
    single.ReplicateBox()->click();
    QApplication::processEvents();
    EXPECT_TRUE(single.Group()->isVisible());
    EXPECT_GT(single.height(), shortHeight);
    single.Box(3)->click();
    single.accept();
    // Bit 0 of the primary and bit 3 of the box clicked: 1 + 8 = 9.
    EXPECT_EQ(single.m_word, 0x00010009u);
}

TEST(DuplicationInfo, TabsListAndColumns) {
    KTSymbol symbol;
    symbol.SetCode(400);
    symbol.m_nProcMask = 0xFF;
    // Each label list starts with a bar, so "|A2|B" is two rows, not three.
    for (int p = 0; p < 8; ++p) symbol.m_procLabels[static_cast<std::size_t>(p)] = CString("|A") + CString(std::to_string(p)) + "|B";
    CIteratorInfoDlg dialog(symbol, nullptr, true, 3);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "Duplication Information");
    ASSERT_EQ(dialog.Tabs()->count(), 8);
    EXPECT_EQ(dialog.Tabs()->currentIndex(), 2);
    EXPECT_EQ(dialog.ShownProcessor(), 2);
    EXPECT_LE(dialog.TabWidth(), 47);
    for (int t = 0; t < 8; ++t) EXPECT_LE(dialog.Tabs()->tabRect(t).width(), 47);
    EXPECT_EQ(dialog.List()->columnCount(), 2);
    EXPECT_EQ(dialog.List()->headerItem()->text(0), "ItNo.");
    ASSERT_EQ(dialog.List()->topLevelItemCount(), 2);
    EXPECT_EQ(dialog.List()->topLevelItem(0)->text(1), "A2");
    dialog.Tabs()->setCurrentIndex(5);
    EXPECT_EQ(dialog.List()->topLevelItem(0)->text(1), "A5");
    // One processor: no tabs.
    CIteratorInfoDlg single(symbol, nullptr, false, 1);
    EXPECT_EQ(single.Tabs()->count(), 0);
    EXPECT_EQ(single.List()->topLevelItem(0)->text(1), "A0");
}

}  // namespace
