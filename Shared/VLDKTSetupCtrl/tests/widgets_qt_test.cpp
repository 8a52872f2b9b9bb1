// The controls as widgets, offscreen: design mode, the user's actions, layout on resize, the
// about box and the property frame.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "VLDKTSetupCtrl/ControlRegistry.h"
#include "VLDKTSetupCtrl/DeviceSelect.h"
#include "VLDKTSetupCtrl/SampleSelect.h"
#include "VLDKTSetupCtrl/Widgets.h"
#include "qt_helpers.h"
#include "recorded_boxes.h"
#include "vld/msgbox.h"

namespace vld::setup {
namespace {

using testing::Child;
using testing::OnModal;
using testing::RecordedBoxes;

// Shows real setup controls, drives them with synthetic keys and clicks, and checks the visible
// widgets against the control's getters and signals. Children are looked up by object name
// (idc_201 and the like), so those names are part of what the tests rely on. Signal spies are
// attached after show(), so they count just what the user's actions cause. Windows that would wait
// for an answer are met by OnModal, which is given a check and an action, or by RecordedBoxes,
// whose texts are compared afterwards. WidgetsSite answers false for user mode and serves the
// design mode test; the other tests set no site and get the running dialog.
class WidgetsSite : public ControlSite {
public:
    bool AmbientUserMode() const override { return false; }
};

TEST(Controls, DesignModeMakesNoDialogAndKeepsProperties) {
    WidgetsSite site;
    for (const ControlClassInfo* info : {&kDeviceSelectInfo, &kSampleSelectInfo, &kRegControlInfo}) {
        std::unique_ptr<SetupControl> c(ControlRegistry::Instance().CreateControl(info->progId));
        // The site has to be in place before show(): without one, the same show() makes the inner
        // dialog, as the next test checks. The site is declared outside the loop, so it outlives
        // each control it is handed to.
        c->SetControlSite(&site);
        c->show();
        EXPECT_TRUE(c->HasControlWindow());
        EXPECT_EQ(c->InnerDialog(), nullptr) << info->typeName;
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_I4;
        v.lVal = 18;
        // With no dialog there is no list to hold the type, so the put must store it in the
        // control itself; the get below reads the same 18 back.
        ASSERT_EQ(c->Invoke(dispid::DevType, DISPATCH_PROPERTYPUT, {&v, 1}, nullptr), S_OK);
        VARIANT out;
        VariantInit(&out);
        ASSERT_EQ(c->Invoke(dispid::DevType, DISPATCH_PROPERTYGET, {}, &out), S_OK);
        EXPECT_EQ(out.lVal, 18);
    }
}

TEST(DeviceSelectWidget, ShowTakesTheStoredTypeOver) {
    CDeviceSelectCtrl c;
    EXPECT_EQ(c.GetDevName(), "?");
    // Set while no dialog exists yet. show() must then carry the stored 18 into the new list,
    // where it selects row 1, "KW5  Bioamp Processor", and must not let the list's first row
    // overwrite it.
    c.SetDevType(18);
    c.show();
    ASSERT_NE(c.InnerDialog(), nullptr);
    auto* list = Child<QComboBox>(&c, "idc_201");
    EXPECT_EQ(list->count(), 16);
    // Row order matters as well as the wording. The short name is padded to five columns, so "KQ5"
    // is followed by two spaces and "KE16" by one.
    const char* const texts[] = {"KQ5  Quintopa",        "KW5  Bioamp Processor", "KW2  Bioamp Processor",
                                 "KQ6  Multi-Function",  "KQ8  Multi-Chan I/O",   "KW6  Multi-Function",
                                 "KT2  Processor",       "KQ7  Elec-Stimulator",  "KW7  Elec-Stimulator",
                                 "KY2  Barbfin",         "KE16 Gorgalla",         "KD8  Pikefin",
                                 "KJ1  Smallfin",        "KJ2  Roamfin",          "KW3  TBD",
                                 "KW4  TBD"};
    // The count check above does not stop the test when it fails, so the second bound keeps i
    // inside texts if the list has grown.
    for (int i = 0; i < list->count() && i < 16; ++i) {
        EXPECT_EQ(list->itemText(i).toStdString(), texts[i]) << i;
    }
    EXPECT_EQ(list->currentText(), "KW5  Bioamp Processor");
    EXPECT_EQ(c.GetDevType(), 18);
    EXPECT_EQ(Child<QLineEdit>(&c, "idc_205")->text(), "1");
}

TEST(DeviceSelectWidget, ListPickRaisesTypeChangeAndNotifiesShortName) {
    CDeviceSelectCtrl c;
    c.show();
    QSignalSpy typeChange(&c, &CDeviceSelectCtrl::DevTypeChange);
    QSignalSpy indexChange(&c, &CDeviceSelectCtrl::DevIndexChange);
    QSignalSpy changed(&c, &SetupControl::PropertyChanged);
    QSignalSpy raised(&c, &SetupControl::EventRaised);
    auto* list = Child<QComboBox>(&c, "idc_201");
    list->setFocus();
    // One key press moves from row 0 to row 1, which is type 18, the value the signal must carry.
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->currentIndex(), 1);
    ASSERT_EQ(typeChange.count(), 1);
    EXPECT_EQ(typeChange[0][0].toInt(), 18);
    EXPECT_EQ(indexChange.count(), 0);
    // The same event arrives twice: as the typed signal DevTypeChange and as the general
    // EventRaised, whose first argument is the event's id.
    ASSERT_EQ(raised.count(), 1);
    EXPECT_EQ(raised[0][0].value<DISPID>(), dispid::DevTypeChange);
    // An ASSERT, because changed[1] below would not exist with fewer entries. The second
    // notification is the one for the short name.
    ASSERT_EQ(changed.count(), 2);
    EXPECT_EQ(changed[1][0].value<DISPID>(), dispid::ExDevName);
    EXPECT_EQ(c.GetExDevName(), "KW5");
    EXPECT_TRUE(c.IsModified());
}

TEST(DeviceSelectWidget, TypingAndArrowsChangeTheIndexSilently) {
    CDeviceSelectCtrl c;
    c.show();
    QSignalSpy changed(&c, &SetupControl::PropertyChanged);
    QSignalSpy raised(&c, &SetupControl::EventRaised);
    auto* edit = Child<QLineEdit>(&c, "idc_205");
    edit->selectAll();
    // The selection makes the keys replace the old text. Each key takes effect at once, with no
    // Enter or loss of focus needed before GetDevIndex answers 37.
    QTest::keyClicks(edit, "37");
    EXPECT_EQ(c.GetDevIndex(), 37);
    QTest::keyClicks(edit, "99");  // 3799: refused by the edit
    // The first 9 fits and makes 379; the second would make a fourth digit and is dropped, so text
    // and stored index stay equal.
    EXPECT_EQ(edit->text(), "379");
    EXPECT_EQ(c.GetDevIndex(), 379);
    auto* upDown = Child<UpDown>(&c, "idc_204");
    QTest::mouseClick(upDown->UpButton(), Qt::LeftButton);
    EXPECT_EQ(c.GetDevIndex(), 380);
    EXPECT_EQ(edit->text(), "380");
    edit->selectAll();
    QTest::keyClicks(edit, "1");
    // Down at 1 leaves 1, the lowest index; the arrows do not go below it or wrap round to the
    // top.
    QTest::mouseClick(upDown->DownButton(), Qt::LeftButton);
    EXPECT_EQ(c.GetDevIndex(), 1);
    // Unlike a pick in the list, a new index sends no notification, raises no event and leaves the
    // control unmodified.
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(raised.count(), 0);
    EXPECT_FALSE(c.IsModified());
}

TEST(DeviceSelectWidget, ResizeWidensListsAndEditsNotLabels) {
    CDeviceSelectCtrl c;
    c.resize(260, 90);
    c.show();
    QApplication::processEvents();
    auto* list = Child<QComboBox>(&c, "idc_201");
    auto* edit = Child<QLineEdit>(&c, "idc_205");
    auto* label = Child<QLabel>(&c, "idc_207");
    // The starting widths are read after events have been processed, so they come from the
    // finished layout at 260 wide.
    const int listW = list->width(), editW = edit->width(), labelW = label->width();
    c.resize(460, 140);
    QApplication::processEvents();
    // The control grows from 260 to 460, and the list and the edit each take the whole 200.
    EXPECT_EQ(list->width(), listW + 200);
    EXPECT_EQ(edit->width(), editW + 200);
    EXPECT_EQ(label->width(), labelW);
    EXPECT_EQ(c.InnerDialog()->size(), c.size());
}

TEST(DeviceSelectWidget, VerbsAboutBoxAndPropertyFrame) {
    CDeviceSelectCtrl c;
    c.show();
    EXPECT_TRUE(OnModal(
        [](QWidget* modal) {
            EXPECT_EQ(modal->windowTitle(), "About VLD.DeviceSelect");
            EXPECT_EQ(Child<QLabel>(modal, "text")->text(), "VLD.DeviceSelect, Version 1.0");
            EXPECT_FALSE(Child<QLabel>(modal, "icon")->pixmap().isNull());
            EXPECT_EQ(Child<QPushButton>(modal, "ok")->text(), "OK");
        },
        [&] { EXPECT_EQ(c.Invoke(DISPID_ABOUTBOX, DISPATCH_METHOD, {}, nullptr), S_OK); }));
    EXPECT_TRUE(OnModal(
        [](QWidget* modal) {
            auto* tabs = Child<QTabWidget>(modal, "pages");
            // An ASSERT inside the lambda leaves just the lambda; the test itself goes on with the
            // verbs below.
            ASSERT_EQ(tabs->count(), 1);
            EXPECT_EQ(tabs->tabText(0), "General");
            auto* page = qobject_cast<SetupPropertyPage*>(tabs->widget(0));
            ASSERT_NE(page, nullptr);
            // Addresses are compared, so the page must refer to this very info object and not to
            // an equal copy.
            EXPECT_EQ(&page->Info(), &kDeviceSelectPageInfo);
            // The page carries no widgets of its own, so the two push buttons counted next belong
            // to the frame around it.
            EXPECT_TRUE(page->findChildren<QWidget*>().isEmpty());
            EXPECT_EQ(modal->findChildren<QPushButton*>().size(), 2);
        },
        [&] { EXPECT_TRUE(c.DoVerb("properties")); }));
    EXPECT_TRUE(c.DoVerb("edit"));
    EXPECT_FALSE(c.DoVerb("nonsense"));
}

// The rate box shows "SR = " whenever the focus has passed through it by the keyboard, coming
// in and going out again, however narrow the box.
TEST(SampleSelectWidget, TheRateBoxKeepsShowingItsStartAsTheFocusPasses) {
    SampleSelectActiveXCtrl c;
    c.SetDevType(13);
    c.resize(260, 150);
    c.show();
    // hasFocus() is true just in an active window, so without activation the focus checks in the
    // loop would fail whatever the box does.
    QApplication::setActiveWindow(&c);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&c));
    auto* rate = Child<QLineEdit>(&c, "idc_219");
    auto* list = Child<QComboBox>(&c, "idc_208");
    // Precondition of the test: if the text fitted, its start would be visible wherever the cursor
    // stood.
    ASSERT_GT(rate->fontMetrics().horizontalAdvance(rate->text()), rate->width())
        << "the text overflows the box";
    for (const Qt::FocusReason reason : {Qt::TabFocusReason, Qt::BacktabFocusReason, Qt::MouseFocusReason}) {
        SCOPED_TRACE(reason);
        rate->setFocus(reason);
        ASSERT_TRUE(rate->hasFocus());
        EXPECT_EQ(rate->cursorPosition(), 0);
        // Moves the cursor to the end without selecting, so the 0 expected after leaving proves a
        // reset and is not left over from entering.
        rate->end(false);
        list->setFocus(Qt::TabFocusReason);
        ASSERT_FALSE(rate->hasFocus());
        EXPECT_EQ(rate->cursorPosition(), 0);
    }
}

TEST(SampleSelectWidget, UserActions) {
    SampleSelectActiveXCtrl c;
    c.SetDevType(13);
    c.resize(420, 150);
    c.show();
    QApplication::processEvents();
    auto* arb = Child<QLineEdit>(&c, "idc_209");
    auto* list = Child<QComboBox>(&c, "idc_208");
    EXPECT_TRUE(arb->isVisible());
    EXPECT_EQ(list->count(), 5);
    EXPECT_EQ(Child<QLineEdit>(&c, "idc_219")->text(), "SR = 24414.062500");
    QSignalSpy changed(&c, &SetupControl::PropertyChanged);
    // setText alone does not check the rate; the click does. 100000.7 becomes 100000, and the box,
    // the property and the rate line must all show that realised value.
    arb->setText("100000.7");
    QTest::mouseClick(Child<QPushButton>(&c, "idc_210"), Qt::LeftButton);
    EXPECT_EQ(arb->text(), "100000.000000");
    EXPECT_EQ(c.GetArbSampleRate(), 100000.0);
    // An arbitrary rate in force switches the list of standard rates off; the rate going back to 0
    // switches it on again.
    EXPECT_FALSE(list->isEnabled());
    // The rate box shows the realised rate, from the start of its text.
    auto* rate = Child<QLineEdit>(&c, "idc_219");
    EXPECT_EQ(rate->text(), "SR = 100000.000000");
    EXPECT_EQ(rate->cursorPosition(), 0);
    EXPECT_EQ(changed.count(), 0);

    // Type 5 offers no arbitrary rate: the box is hidden and the stored rate cleared, or the list
    // would stay disabled with nothing visible to free it.
    c.SetDevType(5);
    EXPECT_FALSE(arb->isVisible());
    EXPECT_EQ(c.GetArbSampleRate(), 0.0);
    EXPECT_TRUE(list->isEnabled());
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Up);
    EXPECT_EQ(c.GetStdSampleRate(), 1);
    EXPECT_EQ(Child<QLineEdit>(&c, "idc_219")->text(), "SR = 12207.031250");

    auto* ts = Child<QLineEdit>(&c, "idc_212");
    QTest::keyClicks(ts, "1");
    EXPECT_EQ(c.GetNumTimeSlices(), "1");
    // Down at 1 keeps 1, the lowest number of time slices; the Up click after it gives 2.
    QTest::mouseClick(Child<UpDown>(&c, "idc_211")->DownButton(), Qt::LeftButton);
    EXPECT_EQ(ts->text(), "1");
    QTest::mouseClick(Child<UpDown>(&c, "idc_211")->UpButton(), Qt::LeftButton);
    EXPECT_EQ(c.GetNumTimeSlices(), "2");

    // The label goes with the box, so no caption is left standing beside an empty place.
    c.SetShowTimeSlices(VARIANT_FALSE);
    EXPECT_FALSE(ts->isVisible());
    EXPECT_FALSE(Child<QLabel>(&c, "idc_222")->isVisible());
}

TEST(SampleSelectWidget, ResizeWidensListsAndEditsNotLabels) {
    SampleSelectActiveXCtrl c;
    c.SetDevType(3);
    c.resize(420, 150);
    c.show();
    QApplication::processEvents();
    auto* list = Child<QComboBox>(&c, "idc_208");
    auto* arb = Child<QLineEdit>(&c, "idc_209");
    auto* label = Child<QLabel>(&c, "idc_221");
    auto* button = Child<QPushButton>(&c, "idc_210");
    const int listW = list->width(), arbW = arb->width(), labelW = label->width(), buttonW = button->width();
    c.resize(620, 150);
    QApplication::processEvents();
    // Of the 200 added, the list takes half and the arbitrary rate box all; label and button keep
    // their widths.
    EXPECT_EQ(list->width(), listW + 100);
    EXPECT_EQ(arb->width(), arbW + 200);
    EXPECT_EQ(label->width(), labelW);
    EXPECT_EQ(button->width(), buttonW);
}

TEST(SampleSelectWidget, AboutBox) {
    SampleSelectActiveXCtrl c;
    EXPECT_TRUE(OnModal([](QWidget* modal) { EXPECT_EQ(modal->windowTitle(), "About VLD.SampleSelect"); },
                        [&] { c.AboutBox(); }));
}

// Typed entries the device cannot take are refused with the reason, and the boxes show again
// what is stored: an arbitrary rate that is not a plain number, 0 time slices, index 0.
TEST(SampleSelectWidget, EntriesThatCannotBeUsedAreRefused) {
    SampleSelectActiveXCtrl c;
    c.SetDevType(3);
    c.resize(420, 150);
    c.show();
    QApplication::processEvents();
    auto* arb = Child<QLineEdit>(&c, "idc_209");
    auto* list = Child<QComboBox>(&c, "idc_208");
    auto* check = Child<QPushButton>(&c, "idc_210");
    auto* rate = Child<QLineEdit>(&c, "idc_219");
    for (const char* typed : {"1,000", "1e6"}) {
        // Made anew on each pass, so the count of one below belongs to this entry alone.
        RecordedBoxes boxes;
        arb->selectAll();
        QTest::keyClicks(arb, typed);
        QTest::mouseClick(check, Qt::LeftButton);
        EXPECT_EQ(boxes.texts.size(), 1u) << typed;
        EXPECT_EQ(arb->text(), "0.000000") << typed;
        // The refused text leaves the stored rate at 0, so the list stays enabled.
        EXPECT_EQ(c.GetArbSampleRate(), 0.0) << typed;
        EXPECT_TRUE(list->isEnabled()) << typed;
    }
    // 1 Hz is kept as 1 Hz and shown so: the list is off and the rate line says it.
    arb->selectAll();
    QTest::keyClicks(arb, "1");
    QTest::mouseClick(check, Qt::LeftButton);
    EXPECT_EQ(c.GetArbSampleRate(), 1.0);
    EXPECT_EQ(arb->text(), "1.000000");
    EXPECT_FALSE(list->isEnabled());
    EXPECT_EQ(rate->text(), "SR = 1.000000");

    // Typed and left without Check Realizable, the rate is checked all the same.
    for (const char* typed : {"2,000", "2000"}) {
        RecordedBoxes boxes;
        arb->setFocus();
        arb->selectAll();
        QTest::keyClicks(arb, typed);
        // Tab takes the focus out of the box, and that alone must trigger the check.
        QTest::keyClick(arb, Qt::Key_Tab);
        EXPECT_EQ(boxes.texts.size(), typed[1] == ',' ? 1u : 0u) << typed;
        EXPECT_EQ(c.GetArbSampleRate(), typed[1] == ',' ? 1.0 : 50e6 / 25000) << typed;
        EXPECT_EQ(arb->text(), QString::fromStdString(FormatFixed6(c.GetArbSampleRate()))) << typed;
    }

    auto* ts = Child<QLineEdit>(&c, "idc_212");
    ts->selectAll();
    QTest::keyClicks(ts, "7");
    // Recording starts after the valid 7, so the single expected text can come just from the 0.
    RecordedBoxes boxes;
    ts->selectAll();
    QTest::keyClicks(ts, "0");
    EXPECT_EQ(boxes.texts, std::vector<std::string>{"The number of time slices must be 1 or more."});
    EXPECT_EQ(ts->text(), "7");
    EXPECT_EQ(c.GetNumTimeSlices(), "7");
}

TEST(DeviceSelectWidget, IndexZeroIsRefused) {
    CDeviceSelectCtrl c;
    c.show();
    auto* edit = Child<QLineEdit>(&c, "idc_205");
    edit->selectAll();
    QTest::keyClicks(edit, "5");
    RecordedBoxes boxes;
    edit->selectAll();
    QTest::keyClicks(edit, "0");
    EXPECT_EQ(boxes.texts, std::vector<std::string>{"The device index must be from 1 to 999."});
    EXPECT_EQ(edit->text(), "5");
    EXPECT_EQ(c.GetDevIndex(), 5);
    // Emptied to type another, nothing is said.
    edit->selectAll();
    // The same recorder is still running, so a count that stays at 1 shows that neither the empty
    // box nor the new digits brought up a message.
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, "12");
    EXPECT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(c.GetDevIndex(), 12);
}

}  // namespace
}  // namespace vld::setup
