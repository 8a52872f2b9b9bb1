// The diagram's components painted through the QPainter context, and the in-place text editor
// made of Qt widgets.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTextEdit>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QTest>
#include <utility>
#include <vector>

#include "canvas.h"
#include "vld/diagram/propsets.h"
#include "vld/diagram/symbol.h"
#include "vld/diagram/text.h"
#include "vld/diagram/model.h"
#include "vld/diagram/wndcomp.h"
#include "vld/qt_control_host.h"
#include "vld/paste_check.h"
#include "vld/qt_text_editor.h"

namespace {

using vld::qt::EditControlWidget;
using vld::qt::QtControlHost;
using vld::qt::QtTextEditHost;

// ---- components on pixels -------------------------------------------------------------------

TEST(ComponentsOnQt, ACirclePortIsACrossInACircleAboutItsLocation) {
    Canvas c;
    SmartPtr<CODCirclePort> port(new CODCirclePort);
    ASSERT_TRUE(port->Create(100, 50, 3));
    port->Draw(&c.dc());
    // Lines and ellipses leave out their last pixel, as on the original device.
    for (int d = -3; d <= 2; ++d) {
        // The first at() ends the painting: image() drops the drawing context and the painter
        // before it reads pixels. Everything to be seen therefore has to be drawn before this
        // loop.
        EXPECT_EQ(c.at(100 + d, 50), kBlack) << "x " << 100 + d;
        EXPECT_EQ(c.at(100, 50 + d), kBlack) << "y " << 50 + d;
    }
    // QRect built from two points includes both corners, so the box is 6 x 6 pixels: from 100 - 3
    // = 97 to 100 + 3 - 1 = 102 across, and from 47 to 52 down. An extra pixel on any side would
    // widen dark() and fail here.
    EXPECT_EQ(c.dark(), QRect(QPoint(97, 47), QPoint(102, 52)));
}

TEST(ComponentsOnQt, AFilledRectangleIsFillInsideAndPenOnItsEdge) {
    Canvas c;
    SmartPtr<CODRectComponent> r(new CODRectComponent);
    ASSERT_TRUE(r->Create(20, 20, 80, 60));
    CODFillProperties fill;
    // Each property set is read from the component, changed and set again, so the fields not
    // touched here keep the values the component reported.
    r->GetProperty(OD_PROP_FILL, fill);
    fill.SetTransparent(FALSE);
    fill.SetBrushStyle(0);
    // A COLORREF holds red in its lowest byte, so this is the same value as kRed, and kBlue is
    // 0xFF0000.
    fill.SetColor(0x000000FF);
    r->SetProperty(fill);
    CODLineProperties line;
    r->GetProperty(OD_PROP_LINE, line);
    line.SetTransparent(FALSE);
    line.SetColor(kBlue);
    r->SetProperty(line);
    // The box is drawn as its outline polygon: the pen covers all four edges.
    r->Draw(&c.dc());
    // The samples straddle the edges at x 20 and 80 and y 20 and 60. Blue exactly on an edge, red
    // one pixel inside at (21, 21) and (79, 59), and white one pixel outside together pin the pen
    // to a width of one pixel. Unlike the port's circle, the right and bottom edges are painted
    // too.
    const struct {
        int x, y;
        COLORREF want;
    } cases[] = {{50, 40, kRed}, {21, 21, kRed}, {79, 59, kRed}, {20, 40, kBlue}, {50, 20, kBlue},
                 {80, 40, kBlue}, {50, 60, kBlue}, {19, 40, kWhite}, {81, 40, kWhite}, {50, 61, kWhite}};
    for (const auto& k : cases) EXPECT_EQ(c.at(k.x, k.y), k.want) << k.x << "," << k.y;
}

TEST(ComponentsOnQt, TextInARotatedBoxStaysInsideTheBox) {
    // Larger than the default canvas so that nothing is clipped: the 160 x 40 box has a diagonal
    // of about 165, which fits into 240 x 200 around (120, 100) at whatever angle it is turned.
    Canvas c(240, 200);
    SmartPtr<CODTextComponent> t(new CODTextComponent);
    CQtMeasureDC measure;
    ASSERT_TRUE(t->CreateInRect(RECT{40, 80, 200, 120}, &measure));
    t->SetText("Rotated text box");
    CODLineProperties line;
    t->GetProperty(OD_PROP_LINE, line);
    // The outline is switched off because its dark pixels would be counted as text, both in the
    // total and in the check against the box.
    line.SetTransparent(TRUE);
    t->SetProperty(line);
    // The pivot is the centre of the box, (40 + 200) / 2 = 120 and (80 + 120) / 2 = 100, so the
    // box turns in place.
    ASSERT_TRUE(t->Rotate(300, 120.0f, 100.0f, 1, 1));
    std::vector<POINT> corners;
    t->GetTransformedVertices(corners);
    ASSERT_EQ(corners.size(), 4u);
    QPolygon box;
    // The polygon comes from the component's own transformed corners, in order. containsPoint()
    // closes it implicitly, so the first corner need not be repeated.
    for (const POINT& p : corners) box << QPoint(p.x, p.y);
    t->Draw(&c.dc());
    const QImage& image = c.image();
    int dark = 0, outside = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128) {
                ++dark;
                if (!box.containsPoint(QPoint(x, y), Qt::OddEvenFill)) ++outside;
            }
    // Without a minimum of ink, a component that drew nothing would pass the outside check below.
    EXPECT_GT(dark, 50);
    EXPECT_EQ(outside, 0);
    // Turned: the text's ink rises to the right, its rows span more than the unturned box.
    EXPECT_GT(c.dark().height(), 40);
}

// ---- window components ----------------------------------------------------------------------

TEST(ControlHost, EachKindIsItsWidgetMadeHiddenAndDisabled) {
    // Declared before the host, so it is destroyed after it: the host's widgets are children of
    // this view.
    QWidget view;
    QtControlHost host(&view);
    const struct {
        ODControlKind kind;
        const char* className;
    } cases[] = {{ODControlKind::Edit, "QLineEdit"},
                 {ODControlKind::Button, "QPushButton"},
                 {ODControlKind::RichEdit, "QTextEdit"},
                 {ODControlKind::ListBox, "QListWidget"}};
    for (const auto& c : cases) {
        // The caption is one Windows-1252 byte per character. The right and bottom of the RECT are
        // exclusive, so {1, 2, 41, 22} becomes a 40 x 20 widget at (1, 2). WS_VISIBLE is not given
        // and WS_DISABLED is, which the checks below look for.
        const ODWindowHandle h = host.CreateControl(c.kind, "caf\xE9", RECT{1, 2, 41, 22}, 7, WS_CHILD | WS_DISABLED);
        ASSERT_NE(h, 0u);
        QWidget* w = host.Widget(h);
        ASSERT_NE(w, nullptr);
        // className() names the most derived class with its own meta-object, so a subclass
        // declared with Q_OBJECT would not match.
        EXPECT_STREQ(w->metaObject()->className(), c.className);
        EXPECT_EQ(w->parentWidget(), &view);
        EXPECT_FALSE(w->isEnabled());
        EXPECT_TRUE(w->isHidden());
        EXPECT_EQ(w->geometry(), QRect(1, 2, 40, 20));
        EXPECT_TRUE(host.IsChild(0, h) == FALSE);
    }
    EXPECT_TRUE(host.IsRichEditAvailable());
    // From here on the test relies on handles counting up from 1 in order of creation: 1 is the
    // line edit, 2 the button, 3 the rich edit and 4 the list box.
    EXPECT_EQ(qobject_cast<QLineEdit*>(host.Widget(1))->text(), QString::fromUtf8("café"));
    // A widget gone from outside is no window, and destroying it again says so.
    delete host.Widget(2);
    EXPECT_FALSE(host.IsWindow(2));
    EXPECT_FALSE(host.DestroyControl(2));
    EXPECT_TRUE(host.DestroyControl(3));
    EXPECT_FALSE(host.IsWindow(3));
}

TEST(ControlHost, AButtonComponentsWidgetFollowsTheComponent) {
    QWidget view;
    view.resize(400, 300);
    QtControlHost host(&view);
    SmartPtr<CODModel> model(new CODModel);
    SmartPtr<CODButtonComponent> button(new CODButtonComponent(5));
    ASSERT_TRUE(button->Create(CRect(10, 20, 110, 40)));
    ASSERT_TRUE(model->AppendChild(button.get()));
    ASSERT_TRUE(button->CreateWindowFor(&host));
    // A QPointer turns null when its widget is deleted, which lets the last check see the deletion
    // without touching the raw pointer, by then dangling.
    QPointer<QWidget> widget = host.Widget(button->GetSafeHwnd());
    auto* push = qobject_cast<QPushButton*>(widget.data());
    ASSERT_NE(push, nullptr);
    EXPECT_EQ(push->text(), "Button");
    EXPECT_FALSE(push->isEnabled());
    EXPECT_TRUE(push->isHidden());

    // Drawn at 200 % from (5, 7): shown at the converted rectangle.
    Canvas c(400, 300);
    // The mapping mode comes first, since a Windows device context ignores extents set in a
    // fixed-scale mode. With these settings x becomes 5 + 2x and y becomes 7 + 2y, so (10,
    // 20)-(110, 40) lands on (25, 47)-(225, 87), a 200 x 40 widget.
    c.dc().SetMapMode(MM_ANISOTROPIC);
    c.dc().SetWindowExt(1, 1);
    c.dc().SetViewportExt(2, 2);
    c.dc().SetViewportOrg(5, 7);
    button->Draw(&c.dc());
    EXPECT_FALSE(push->isHidden());
    EXPECT_EQ(push->geometry(), QRect(25, 47, 200, 40));

    // The model passes the switch on to the widget at once; no further Draw is needed for it to
    // take effect.
    model->SetControlsDisabled(FALSE);
    EXPECT_TRUE(push->isEnabled());
    model->SetControlsDisabled(TRUE);
    EXPECT_FALSE(push->isEnabled());

    // Hidden: moved, not shown.
    button->SetHidden(TRUE);
    // Hiding the widget by hand makes the check below meaningful: it would fail if the next Draw
    // showed the widget again.
    push->hide();
    // The shift is in logical units, so 10 moves the widget by 20 pixels: 5 + 2 * 20 = 45.
    button->Translate(10, 0);
    button->Draw(&c.dc());
    EXPECT_TRUE(push->isHidden());
    EXPECT_EQ(push->geometry(), QRect(45, 47, 200, 40));

    // Destroying the component removes its widget.
    model->RemoveChild(button.get());
    // The component dies once the model and this pointer have both let go of it, so the test's
    // reference must be released before looking at the widget.
    button = nullptr;
    EXPECT_TRUE(widget.isNull());
}

// ---- the in-place editor --------------------------------------------------------------------

struct EditorFixture {
    // Members are destroyed in reverse order: the text with its editor first, then the notices,
    // the host and finally the view. The text's editor thus goes while its host is alive, and the
    // host while its parent widget is.
    QWidget view;
    QtTextEditHost host{&view};
    std::vector<std::pair<UINT, UINT>> notices;
    SmartPtr<CODTextComponent> text{new CODTextComponent};

    explicit EditorFixture(bool multiline, bool wordbreak = false, int zoom = 100) {
        view.resize(300, 200);
        host.SetZoomPercentY(zoom);
        // This callback and the key filter capture the fixture's address, so a fixture must stay
        // where it was constructed.
        host.SetNotifier([this](UINT id, UINT code) { notices.emplace_back(id, code); });
        // The view offers the editor's keys to the text's editor first, as its key handling does.
        host.SetKeyFilter([this](UINT key) {
            // There is no editor until open() has succeeded; until then the filter claims no key.
            CODTextCompEdit* editor = text->GetEditor();
            return editor && editor->PreTranslateKeyDown(key);
        });
        CMeasuringDC dc;
        text->CreateInRect(RECT{10, 10, 210, 90}, &dc);
        text->SetText("abc");
        text->SetProperty(CODBoolProperty(OD_PROP_MULTILINE, multiline));
        text->SetProperty(CODBoolProperty(OD_PROP_WORDBREAK, wordbreak));
    }
    // Starts editing and answers the editor's widget, or null when no editor could be made. The
    // control is made hidden, so it is placed and shown here, after the view, and then given the
    // focus that the key events need.
    QWidget* open() {
        if (!text->CreateEditor(&host)) return nullptr;
        QWidget* w = EditControlWidget(text->GetEditor()->Control());
        view.show();
        w->setGeometry(10, 10, 200, 80);
        w->show();
        w->setFocus();
        return w;
    }
    // Moving the caret also drops the selection. Editing starts with the whole text selected, so
    // without this call the first typed key would replace "abc" instead of adding to it.
    void end(QWidget* w, bool atEnd = true) {
        if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) plain->moveCursor(atEnd ? QTextCursor::End : QTextCursor::Start);
    }
};

TEST(InPlaceEditor, ReturnEndsASingleLineEditAndIsANewLineInAMultiLineOne) {
    {
        EditorFixture f(false);
        QWidget* w = f.open();
        ASSERT_NE(w, nullptr);
        f.end(w);
        QTest::keyClick(w, Qt::Key_Return);
        ASSERT_EQ(f.notices.size(), 1u);
        // The pair is the control's id and the notice code, as the fixture's notifier stored them.
        EXPECT_EQ(f.notices[0], std::make_pair(UINT(1125), UINT(100)));
        EXPECT_EQ(f.text->GetEditorText(), "abc");
    }
    {
        EditorFixture f(true);
        QWidget* w = f.open();
        ASSERT_NE(w, nullptr);
        f.end(w);
        QTest::keyClick(w, Qt::Key_Return);
        QTest::keyClicks(w, "d");
        EXPECT_TRUE(f.notices.empty());
        // The widget holds the line end as one character; reading the text through the control
        // gives CR LF.
        EXPECT_EQ(f.text->GetEditorText(), "abc\r\nd");
        f.text->CommitEditorText();
        EXPECT_EQ(f.text->GetText(), "abc\r\nd");
    }
}

TEST(InPlaceEditor, ArrowKeysReachTheEditorPastTheViewsShortcuts) {
    EditorFixture f(false);
    int left = 0, f5 = 0;
    QShortcut leftShortcut(QKeySequence(Qt::Key_Left), &f.view);
    QObject::connect(&leftShortcut, &QShortcut::activated, [&] { ++left; });
    QShortcut f5Shortcut(QKeySequence(Qt::Key_F5), &f.view);
    QObject::connect(&f5Shortcut, &QShortcut::activated, [&] { ++f5; });
    QWidget* w = f.open();
    ASSERT_NE(w, nullptr);
    // A shortcut of a window fires only while that window is active. Without the wait, the Left
    // count could stay 0 for the wrong reason and the F5 count would miss its key.
    f.view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f.view));
    f.end(w);
    // From the end of "abc" one step left puts the caret between b and c, hence "abXc" after
    // typing X. A key swallowed by the shortcut would leave "abcX".
    QTest::keyClick(w, Qt::Key_Left);
    QTest::keyClicks(w, "X");
    EXPECT_EQ(f.text->GetEditorText(), "abXc");
    EXPECT_EQ(left, 0);
    QTest::keyClick(w, Qt::Key_F5);
    EXPECT_EQ(f5, 1) << "other keys still reach the view's shortcuts";
}

TEST(InPlaceEditor, TextsCrossAsWindows1252WithCrLf) {
    QWidget view;
    QtTextEditHost host(&view);
    const struct {
        DWORD style;
        const char* text;
        QString shown;
    } cases[] = {
        {ES_MULTILINE | ES_AUTOHSCROLL, "caf\xE9", QString::fromUtf8("café")},
        {ES_MULTILINE, "one\r\ntwo \x80", QString::fromUtf8("one\ntwo €")},
        {ES_LEFT, "caf\xE9 \xB5", QString::fromUtf8("café µ")},
    };
    for (const auto& c : cases) {
        auto control = host.CreateEditControl(c.style, 1125);
        ASSERT_TRUE(control);
        control->SetText(c.text);
        // The bytes must survive the round trip unchanged, while the widget shows Unicode: 0x80 is
        // the euro sign in Windows-1252, and CR LF becomes a single newline.
        EXPECT_EQ(control->GetText(), c.text);
        QWidget* w = EditControlWidget(*control);
        if (auto* line = qobject_cast<QLineEdit*>(w)) EXPECT_EQ(line->text(), c.shown);
        else if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) EXPECT_EQ(plain->toPlainText(), c.shown);
        else ADD_FAILURE() << "no widget";
        EXPECT_FALSE(w->isVisible()) << "made hidden";
    }
    // Selections count a line end as two characters; the widget goes with its control.
    auto control = host.CreateEditControl(ES_MULTILINE, 1125);
    control->SetText("ab\r\ncd");
    // The text has six characters with CR and LF counted separately, so offset 4 is just before c,
    // which is position 3 in the widget. The end 0xFFFF lies past the text and is cut back to 6.
    control->SetSel(4, 0xFFFF);
    int start = -1, end = -1;
    control->GetSel(start, end);
    EXPECT_EQ(start, 4);
    EXPECT_EQ(end, 6);
    QPointer<QWidget> w = EditControlWidget(*control);
    // The widget has to be gone as soon as the control is; a deletion put off to the event loop
    // would leave the pointer set here.
    control.reset();
    EXPECT_TRUE(w.isNull());
}

TEST(InPlaceEditor, WidgetKindWrappingAndZoomedFontFollowTheText) {
    struct Case {
        bool multiline, wordbreak;
        QPlainTextEdit::LineWrapMode wrap;
    } cases[] = {
        {false, false, QPlainTextEdit::NoWrap},
        {true, false, QPlainTextEdit::NoWrap},
        {true, true, QPlainTextEdit::WidgetWidth},
    };
    for (const Case& c : cases) {
        EditorFixture f(c.multiline, c.wordbreak);
        // The single-line text is edited in a QPlainTextEdit as well, so the cast holds for all
        // three cases.
        auto* plain = qobject_cast<QPlainTextEdit*>(f.open());
        ASSERT_NE(plain, nullptr);
        EXPECT_EQ(plain->lineWrapMode(), c.wrap) << c.multiline << c.wordbreak;
        // The whole text is selected when editing starts.
        EXPECT_EQ(plain->textCursor().selectedText(), "abc");
    }
    EditorFixture normal(false, false, 100), zoomed(false, false, 200);
    QWidget* a = normal.open();
    QWidget* b = zoomed.open();
    ASSERT_TRUE(a && b);
    // pixelSize() is -1 for a font set in points, so this makes sure that real pixel heights are
    // compared.
    ASSERT_GT(a->font().pixelSize(), 0);
    EXPECT_EQ(b->font().pixelSize(), 2 * a->font().pixelSize());
}

}  // namespace

TEST(InPlaceEditor, EditCommandsUseTheWidgetsHistoryAndTheClipboard) {
    QWidget view;
    QtTextEditHost host(&view);
    // The same sequence runs for both styles, so the commands have to behave alike whichever
    // widget the style yields.
    for (DWORD style : {DWORD(ES_LEFT), DWORD(ES_MULTILINE)}) {
        SCOPED_TRACE(style);
        auto control = host.CreateEditControl(style, 1125);
        ASSERT_TRUE(control);
        control->SetText("abcdef");
        EXPECT_FALSE(control->CanUndo()) << "a new text has no history";
        // The end of a selection is exclusive: 1 to 3 in "abcdef" is "bc".
        control->SetSel(1, 3);
        control->Copy();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QString("bc"));
        control->SetSel(0, 1);
        control->Cut();
        EXPECT_EQ(control->GetText(), "bcdef");
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QString("a"));
        ASSERT_TRUE(control->CanUndo());
        control->Undo();
        EXPECT_EQ(control->GetText(), "abcdef");
        // Clear removes the f without putting it on the clipboard. The "a" from the cut is still
        // there, even after the undo, and is what Paste appends at the end.
        control->SetSel(5, 6);
        control->Clear();
        EXPECT_EQ(control->GetText(), "abcde");
        control->SetSel(2, 2);
        control->Clear();
        EXPECT_EQ(control->GetText(), "abcde") << "without a selection nothing goes";
        control->SetSel(5, 5);
        control->Paste();
        EXPECT_EQ(control->GetText(), "abcdea");
    }
}

// The multi-line text boxes of a diagram view, the in-place editor and the rich-edit window
// component, refuse a paste without text and take the next one with text, by the keys and by
// the editor's own command.
TEST(TextBoxes, APasteWithoutTextIsRefusedAndTheNextOneTaken) {
    EditorFixture f(true);
    auto* inPlace = qobject_cast<QPlainTextEdit*>(f.open());
    ASSERT_NE(inPlace, nullptr);
    EXPECT_EQ(vld::testing::pasteFaults(inPlace), "");
    CODTextCompEdit* editor = f.text->GetEditor();
    ASSERT_NE(editor, nullptr);
    // A QMimeData without any format stands for a clipboard with nothing to paste as text; the
    // clipboard takes ownership of it.
    QGuiApplication::clipboard()->setMimeData(new QMimeData);
    const CString before = f.text->GetEditorText();
    editor->Control().Paste();
    EXPECT_EQ(f.text->GetEditorText(), before);
    QGuiApplication::clipboard()->setText(QStringLiteral("z"));
    editor->Control().Paste();
    // The check asks only whether the z has arrived, since its position depends on where the
    // earlier pastes left the caret.
    EXPECT_NE(f.text->GetEditorText().Find('z'), -1);
    // The clipboard is shared by the whole application, so the z is removed before the second text
    // box is tried.
    QGuiApplication::clipboard()->clear();

    // A second host on the fixture's view. Declared after the fixture, it is destroyed first,
    // while the view still exists.
    QtControlHost host(&f.view);
    const ODWindowHandle h =
        host.CreateControl(ODControlKind::RichEdit, "rich", RECT{1, 2, 141, 62}, 7, WS_CHILD | WS_VISIBLE);
    auto* rich = qobject_cast<QTextEdit*>(host.Widget(h));
    ASSERT_NE(rich, nullptr);
    EXPECT_EQ(vld::testing::pasteFaults(rich), "");
}

