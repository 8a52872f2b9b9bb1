// "Select component to place" on the staged components.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include "vld/circuit/testing/doc_builder.h"
#include "vld/macros/bigsymbol.h"
#include "vld/macros/qt/adjportdlg.h"
#include "vld/macros/qt/mypicwind.h"
#include "vld/qt_window_host.h"
#include "vld/shell/ctavix.h"
#include "vld/shell/selcmpdlg.h"
#include "vld/shell/shellwnds.h"

namespace {

using vld::circuit::testing::ProcessBuilder;
using vld::circuit::testing::StagedComponentFolder;

// Stands in for the studio around the dialog: the sort preference lives in a flag, and requested
// help topics are collected in a list. The services capture the fixture, so a dialog must not
// outlive it.
class SelCmpTest : public ::testing::Test {
public:
    SelCmp::Services services() {
        SelCmp::Services s;
        const CCmpSpecTable& table = ProcessBuilder(0).Table();
        // Has is asked first, so a code without a record gives null.
        s.spec = [&table](int code) { return table.Has(code) ? table.GetCmpSpec(code) : nullptr; };
        s.componentFolder = StagedComponentFolder();
        // The flag is read at each call, so a test can set it before building a dialog and see the
        // other order.
        s.sorted = [this] { return sorted; };
        s.setSorted = [this](bool on) { sorted = on; };
        s.showHelp = [this](const CString& topic) { help.push_back(topic.GetString()); };
        return s;
    }
    static QStringList lines(const QListWidget* list) {
        QStringList out;
        for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
        return out;
    }
    bool sorted = false;
    std::vector<std::string> help;
};

TEST_F(SelCmpTest, OpensOnTheStartCategoryWithAPreviewBuiltOncePerChoice) {
    vld::shell::SelCmpRequest request{"Basic_Math", true, 0xA0001};
    SelCmp dialog(request, services());
    dialog.show();
    EXPECT_EQ(dialog.Categories()->currentText(), "Basic_Math");
    EXPECT_EQ(dialog.Categories()->itemText(0), "All");
    EXPECT_EQ(lines(dialog.Components()), (QStringList{"Gain", "Sum", "MixN"}));
    EXPECT_EQ(dialog.m_nChosen, 0x11);
    EXPECT_EQ(dialog.Description()->text().toStdString(), "Multiplies its input by a gain");
    ASSERT_NE(dialog.Preview()->GetComponent(), nullptr);
    // The count is taken after opening, so the checks below measure only what later actions add.
    const int builds = dialog.PreviewBuilds();
    // repaint paints at once instead of queueing an update, so the paints are over before the
    // count is compared.
    for (int i = 0; i < 3; ++i) dialog.Preview()->repaint();
    EXPECT_EQ(dialog.PreviewBuilds(), builds) << "repaints only draw the picture";
    // Row 1 is Sum, code 0x12: a new choice costs exactly one more build.
    dialog.Components()->setCurrentRow(1);
    EXPECT_EQ(dialog.m_nChosen, 0x12);
    EXPECT_EQ(dialog.PreviewBuilds(), builds + 1);
    // Buttons are found by object name, here the number of the help button; one click must record
    // one topic.
    QTest::mouseClick(dialog.findChild<QPushButton*>("1103"), Qt::LeftButton);
    ASSERT_EQ(help.size(), 1u);
}

// The dialog opens with the keyboard on the component list: Down picks the next component.
TEST_F(SelCmpTest, OpensWithTheFocusOnTheComponents) {
    SelCmp dialog(vld::shell::SelCmpRequest{"Basic_Math", true, 0xA0001}, services());
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    // Without an active window there is no focus widget, so the test waits before asking for it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    EXPECT_EQ(QApplication::focusWidget(), dialog.Components());
    // The key goes to whatever holds the focus, not to the list directly. Were the focus on the
    // category box, Down would change the category and the next check would fail.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_EQ(dialog.Categories()->currentText(), "Basic_Math");
    EXPECT_EQ(dialog.m_nChosen, 0x12);
}

TEST_F(SelCmpTest, TheSeparatorIsNoChoiceAndSortingIsThePreference) {
    vld::shell::SelCmpRequest request{"Multi_Processor", true, 0xF0001};
    SelCmp dialog(request, services());
    const QStringList listed = lines(dialog.Components());
    const int separator = static_cast<int>(listed.indexOf("----------------"));
    // indexOf gives -1 when the separator is missing, and 0 would mean that nothing is listed
    // before it; both stop the test.
    ASSERT_GT(separator, 0);
    // The row can still be made current from code, so the dialog has to answer with no code and an
    // empty preview.
    dialog.Components()->setCurrentRow(separator);
    EXPECT_EQ(dialog.m_nChosen, -1);
    EXPECT_EQ(dialog.Preview()->GetComponent(), nullptr);
    // A start category that is no group opens on All.
    SelCmp all(vld::shell::SelCmpRequest{"Nothing", true, 0xA0001}, services());
    EXPECT_EQ(all.Categories()->currentIndex(), 0);
    // Set before the next dialog is built, because the order is checked as it opens: Gain, MixN,
    // Sum instead of the code order Gain, Sum, MixN.
    sorted = true;
    SelCmp inOrder(vld::shell::SelCmpRequest{"Basic_Math", true, 0xA0001}, services());
    EXPECT_EQ(lines(inOrder.Components()), (QStringList{"Gain", "MixN", "Sum"}));
}

}  // namespace

namespace {

// The tag name editor opens beside the tag it names: just below and right of the pointer that
// double-clicked the tag, and on the screen when the pointer is near its edge.
TEST(ControllerDialogs, TheTagNameEditorOpensBesideThePointer) {
    vld::shell::QtControllerDialogs dialogs({}, {});
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case {
        QPoint pointer;
        bool nearEdge;
    };
    // The first pointer leaves room below and to the right; the second is 5 pixels from the bottom
    // right corner, where the usual place would run off the screen.
    for (const Case& c : {Case{screen.topLeft() + QPoint(200, 150), false}, Case{screen.bottomRight() - QPoint(5, 5), true}}) {
        QCursor::setPos(c.pointer);
        // A platform may refuse to move the pointer, and then the positions below would mean
        // nothing.
        ASSERT_EQ(QCursor::pos(), c.pointer);
        QRect shown;
        // Queued before the call because EditTagName blocks in the modal dialog's own event loop.
        // The timer fires inside that loop, notes the frame and closes the dialog, which lets the
        // call return.
        QTimer::singleShot(0, [&] {
            QWidget* d = QApplication::activeModalWidget();
            ASSERT_NE(d, nullptr);
            shown = d->frameGeometry();
            d->close();
        });
        CString text("Gain");
        // Closing the dialog is not OK, so the answer is false.
        EXPECT_FALSE(dialogs.EditTagName(text));
        if (!c.nearEdge) {
            EXPECT_EQ(shown.topLeft(), c.pointer + QPoint(12, 12));
        } else {
            EXPECT_TRUE(screen.contains(shown)) << shown.x() << "," << shown.y();
            // Near the edge the whole frame lies above the pointer instead of covering it.
            EXPECT_LT(shown.bottom(), c.pointer.y());
        }
    }
}

TEST(CircuitCursors, TheHotSpotAndPortCursorsHaveTheirOwnPictures) {
    // The registration has to come before the lookups, which go by id.
    vld::shell::RegisterCircuitCursors();
    using namespace vld::shell;
    for (UINT id : {UINT(IDC_KT_INC), UINT(IDC_KT_DEC), UINT(IDC_KT_PORT)}) {
        const QCursor c = vld::qt::QtWindowHost::CursorFor(id);
        // Only a cursor made from a picture has a pixmap; a stock shape gives a null one, so this
        // tells a drawn cursor from a fallback.
        EXPECT_FALSE(c.pixmap().isNull()) << id;
    }
    EXPECT_EQ(vld::qt::QtWindowHost::CursorFor(IDC_KT_HIT).shape(), Qt::PointingHandCursor);
    EXPECT_EQ(vld::qt::QtWindowHost::CursorFor(165).shape(), Qt::ArrowCursor) << "ids nobody drew";
}

// "Adjust Port Layout" in the studio: "Macro Port Layout" runs on the controller's working copy
// and answers whether the user pressed OK.
TEST(QtControllerDialogsTest, AdjustPortLayoutRunsThePortLayoutDialogOnTheCopy) {
    vld::shell::QtControllerDialogs dialogs(SelCmp::Services{}, {});
    // One copy serves both rounds below. Its group owns the ports, and the canvas is later asked
    // for the piece of each by the port's address.
    CBigSymbol copy;
    for (const char* name : {"In1", "In2"}) {
        auto port = std::make_unique<CDiagramPortStruct>();
        port->m_name = name;
        port->m_type = 'J';
        copy.Group(2).push_back(std::move(port));
    }
    for (const char* button : {"1", "2"}) {
        SCOPED_TRACE(button);
        bool shown = false;
        // As the call below is modal, the checks run from a timer inside its event loop, and the
        // click at the end is what lets it return.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<CAdjPortDlg*>(QApplication::activeModalWidget());
            if (!dialog) {
                // Any other modal window is closed before failing, or its event loop would keep
                // the test from ever ending.
                if (QWidget* other = QApplication::activeModalWidget()) other->close();
                FAIL() << "no port layout dialog";
            }
            shown = true;
            // The dialog must work on the very object passed in, not on a duplicate.
            EXPECT_EQ(dialog->body, &copy);
            ASSERT_NE(dialog->Canvas(), nullptr);
            for (const auto& port : copy.Group(2)) EXPECT_NE(dialog->Canvas()->PieceOf(port.get()), nullptr);
            QTest::mouseClick(dialog->findChild<QPushButton*>(button), Qt::LeftButton);
        });
        // "1" is the button that counts as OK, so only that round answers true.
        EXPECT_EQ(dialogs.AdjustPortLayout(copy), button == std::string("1"));
        // Guards against a pass in which the timer's checks never reached the dialog.
        EXPECT_TRUE(shown);
        EXPECT_EQ(std::string(copy.Group(2)[0]->m_name.GetString()), "In1");
    }
}

}  // namespace
