/*
 * Checks components that stand for a native control in a drawing: creating the window through a
 * host, moving and showing it when painted, enabling it from the model, finding it by handle and
 * storing it. A fake host logs each call as a line of text, and the tests compare that log. A
 * component first gets its rectangle from Create and its window later from CreateWindowFor.
 * Releasing the component destroys the window through the host, so the host has to live longer.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "archive_support.h"
#include "fake_control_host.h"
#include "vld/diagram/model.h"
#include "vld/diagram/wndcomp.h"
#include "vld/recording_dc.h"

namespace {

// Makes a component of the given kind and places it. Create can fail for a rich edit box, which
// needs a control host set beforehand.
template <class T>
SmartPtr<T> made(const RECT& r, int id = 1) {
    SmartPtr<T> c(new T(id));
    EXPECT_TRUE(c->Create(r));
    return c;
}
// Hands the same object on as its base type. The temporary pointer lives until the new one has
// taken its reference, so the count never falls to zero in between.
template <class T>
SmartPtr<CODControlComponent> control(const RECT& r, int id) {
    return SmartPtr<CODControlComponent>(made<T>(r, id).get());
}

TEST(WindowComponents, DefaultsTextsAndClassesOfEachKind) {
    struct Case {
        SmartPtr<CODControlComponent> control;
        const char* text;
        const char* cls;
    };
    FakeControlHost host;
    // Set before the cases are built, because creating the rich edit box asks this host for the
    // control library. It is cleared again after the loop, as the pointer is global and the host
    // is local to the test.
    ODSetControlHost(&host);
    const CRect box(10, 20, 110, 40);
    Case cases[] = {
        {control<CODEditComponent>(box, 3), "", "EDIT"},
        {control<CODButtonComponent>(box, 4), "Button", "BUTTON"},
        {control<CODRichEditComponent>(box, 5), "", "RichEdit20A"},
        {control<CODListBoxComponent>(box, 6), "", "LISTBOX"},
    };
    for (Case& c : cases) {
        CODControlComponent& w = *c.control;
        SCOPED_TRACE(c.cls);
        CString text;
        ASSERT_TRUE(w.GetValue(OD_PROP_WINDOW_TEXT, text));
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(w.GetType(), "Window");
        int v = 0;
        EXPECT_TRUE(w.GetValue(OD_PROP_TABSTOP, v) && v == 1);
        EXPECT_TRUE(w.GetValue(OD_PROP_TABINDEX, v) && v == -1);
        EXPECT_FALSE(w.IsHidden());
        EXPECT_TRUE(w.FindPropertyById(OD_PROP_LINE));
        void* sink = nullptr;
        EXPECT_TRUE(w.QueryGuid(IID_IPropertyNotifySink, &sink));
        // The notify sink is handed out through QueryGuid only; asking the sink itself through
        // QueryInterface is refused, even for its own interface.
        EXPECT_EQ(static_cast<CODPropertyNotifySink&>(w).QueryInterface(IID_IPropertyNotifySink, &sink), E_NOINTERFACE);

        // One window, made hidden and disabled at the bounds; a second call makes none.
        host.Clear();
        ASSERT_TRUE(w.CreateWindowFor(&host));
        // The second call returns false and must leave no trace in the log, which is why the whole
        // text is compared with a single Create line.
        EXPECT_FALSE(w.CreateWindowFor(&host));
        EXPECT_EQ(host.Text(), "Create " + std::to_string(w.GetSafeHwnd()) + " " + c.cls + " \"" + c.text +
                                   "\" 10,20,110,40 id=" + std::to_string(w.GetControlId()) +
                                   " style=0x48000000\n");
        const auto* made = host.Find(w.GetSafeHwnd());
        ASSERT_TRUE(made);
        EXPECT_FALSE(made->visible);
        EXPECT_FALSE(made->enabled);
    }
    ODSetControlHost(nullptr);

    // The plain window component makes no window; a refusing host leaves none.
    SmartPtr<CODWndComponent> plain(new CODWndComponent);
    plain->Create(box);
    EXPECT_FALSE(plain->CreateWindowFor(&host));
    // When the host refuses, the handle stays 0, the value that stands for no window everywhere in
    // these tests.
    host.m_refuse = true;
    auto edit = made<CODEditComponent>(box);
    EXPECT_FALSE(edit->CreateWindowFor(&host));
    EXPECT_EQ(edit->GetSafeHwnd(), 0u);
}

TEST(WindowComponents, RichEditNeedsTheControlLibrary) {
    FakeControlHost host;
    host.m_richEdit = false;
    // One object goes through all three states: no host, a host without the library, and a host
    // with it. A failed Create leaves the rectangle and the type empty, so that a later try on the
    // same object can succeed.
    SmartPtr<CODRichEditComponent> rich(new CODRichEditComponent(2));
    EXPECT_FALSE(rich->Create(CRect(0, 0, 5, 5)));  // no host at all
    ODSetControlHost(&host);
    EXPECT_FALSE(rich->Create(CRect(0, 0, 5, 5)));
    EXPECT_EQ(rich->GetWindowRect(), CRect());
    EXPECT_EQ(rich->GetType(), "");
    host.m_richEdit = true;
    EXPECT_TRUE(rich->Create(CRect(0, 0, 5, 5)));
    EXPECT_EQ(rich->GetWindowRect(), CRect(0, 0, 5, 5));
    ODSetControlHost(nullptr);
}

TEST(WindowComponents, PaintingMovesAndShowsTheWindow) {
    FakeControlHost host;
    auto w = made<CODButtonComponent>(CRect(10, 20, 110, 40));
    CRecordingDC dc;
    // The window is placed in device units, so the viewport origin is added: 10 + 5 = 15 and 20 +
    // 7 = 27. The recorded rectangle keeps its logical 10,20.
    dc.SetViewportOrg(5, 7);
    // Before a window exists the rectangle stands for it.
    w->Draw(&dc);
    EXPECT_NE(dc.Text().find("Rectangle 10,20,110,40"), std::string::npos) << dc.Text();
    ASSERT_TRUE(w->CreateWindowFor(&host));
    const std::string h = std::to_string(w->GetSafeHwnd());
    host.Clear();
    dc.Clear();
    w->Draw(&dc);
    EXPECT_EQ(dc.Text().find("Rectangle"), std::string::npos) << dc.Text();
    // The first paint hides the window, moves it without repainting and only then shows it, so it
    // never appears at its old place.
    EXPECT_EQ(host.Text(), "Show " + h + " 0\nMove " + h + " 15,27 100x20 repaint=0\nShow " + h + " 1\n");

    // Tracking: the rectangle, the window stays where it is.
    w->SetTrackingMode(TRUE);
    host.Clear();
    dc.Clear();
    w->Draw(&dc);
    EXPECT_NE(dc.Text().find("Rectangle 10,20,110,40"), std::string::npos);
    EXPECT_EQ(host.Text(), "");
    w->SetTrackingMode(FALSE);

    // Hidden: moved on every paint, never shown, and a shown window is not hidden.
    w->SetHidden(TRUE);
    // The shift by 10 shows that a hidden component still follows its bounds: 20 + 5 = 25. The
    // second paint logs the same move again, although nothing has changed since the first.
    w->Translate(10, 0);
    host.Clear();
    w->Draw(&dc);
    w->Draw(&dc);
    EXPECT_EQ(host.Text(), "Move " + h + " 25,27 100x20 repaint=0\nMove " + h + " 25,27 100x20 repaint=0\n");
    EXPECT_TRUE(host.Find(w->GetSafeHwnd())->visible);

    host.Clear();
    EXPECT_TRUE(w->TakeFocus());
    EXPECT_EQ(host.Text(), "Focus " + h + "\n");
    // Destroying the component destroys its window.
    const ODWindowHandle handle = w->GetSafeHwnd();
    w = nullptr;
    EXPECT_FALSE(host.IsWindow(handle));
}

TEST(WindowComponents, TheModelsSettingEnablesAndDisablesEveryWindow) {
    // Declared first and so destroyed last, after the model and the components that still hold
    // windows of this host.
    FakeControlHost host;
    SmartPtr<CODModel> model(new CODModel);
    auto a = made<CODEditComponent>(CRect(0, 0, 10, 10));
    auto b = made<CODListBoxComponent>(CRect(20, 0, 30, 10));
    auto inGroup = made<CODButtonComponent>(CRect(40, 0, 50, 10));
    ASSERT_TRUE(model->AppendChild(a.get()));
    ASSERT_TRUE(model->AppendChild(b.get()));
    // The button sits one level deeper than the other two, so it has to look up through its group
    // to find the model's setting.
    SmartPtr<CODComponent> group(new CODComponent);
    group->AppendChild(inGroup.get());
    ASSERT_TRUE(model->AppendChild(group.get()));
    for (CODWndComponent* w : {static_cast<CODWndComponent*>(a.get()), static_cast<CODWndComponent*>(b.get()),
                               static_cast<CODWndComponent*>(inGroup.get())})
        ASSERT_TRUE(w->CreateWindowFor(&host));

    // Both directions are covered, and disabling a second time after enabling shows that the state
    // is taken afresh from the model on each change.
    for (BOOL disabled : {TRUE, FALSE, TRUE}) {
        SCOPED_TRACE(disabled);
        model->SetControlsDisabled(disabled);
        // A window inside a group hears of it as the model's sinks do, and follows the model.
        inGroup->OnChanged(OD_PROP_CONTROLS_DISABLED);
        for (const CODWndComponent* w : {static_cast<CODWndComponent*>(a.get()), static_cast<CODWndComponent*>(b.get())})
            EXPECT_EQ(host.Find(w->GetSafeHwnd())->enabled, !disabled);
        EXPECT_EQ(host.Find(inGroup->GetSafeHwnd())->enabled, !disabled);
    }
    // Other ids, and a window without ancestors holding the setting, change nothing.
    host.Clear();
    a->OnChanged(OD_PROP_CANVAS_COLOR);
    // This parent is a plain component without the setting, so the window's search upwards ends
    // with no answer.
    SmartPtr<CODComponent> loose(new CODComponent);
    auto alone = made<CODEditComponent>(CRect(0, 0, 1, 1));
    loose->AppendChild(alone.get());
    alone->CreateWindowFor(&host);
    // Creating the window wrote to the log; it is cleared so that only the reaction to the change
    // is compared.
    host.Clear();
    alone->OnChanged(OD_PROP_CONTROLS_DISABLED);
    EXPECT_EQ(host.Text(), "");
    EXPECT_EQ(a->OnRequestEdit(1), S_OK);
}

TEST(WindowComponents, TheModelFindsTheComponentOfAWindow) {
    FakeControlHost host;
    SmartPtr<CODModel> model(new CODModel);
    auto a = made<CODEditComponent>(CRect(0, 0, 10, 10));
    auto b = made<CODListBoxComponent>(CRect(20, 0, 30, 10));
    SmartPtr<CODComponent> plain(new CODComponent);
    model->AppendChild(plain.get());
    model->AppendChild(a.get());
    model->AppendChild(b.get());
    // Components without a window have handle 0 themselves, so a lookup of 0 must not match the
    // first of them.
    EXPECT_EQ(model->FindWindowComponent(0), nullptr);  // no windows yet
    a->CreateWindowFor(&host);
    b->CreateWindowFor(&host);
    // The inner window has a handle that no component holds, and the lookup has to lead to the
    // list box around it. A handle unknown to the host finds nothing.
    const ODWindowHandle scroll = host.AddInnerWindow(b->GetSafeHwnd());
    EXPECT_EQ(model->FindWindowComponent(a->GetSafeHwnd()), a.get());
    EXPECT_EQ(model->FindWindowComponent(b->GetSafeHwnd()), b.get());
    EXPECT_EQ(model->FindWindowComponent(scroll), b.get());
    EXPECT_EQ(model->FindWindowComponent(999), nullptr);
}

TEST(WindowComponents, RecordsAndRegions) {
    auto control = std::make_unique<CODControlComponent>(7);
    // The smart pointer counts references in the object and deletes it at the last one, so the
    // unique pointer has to give up its ownership first.
    SmartPtr<CODControlComponent> c(control.release());
    c->Create(CRect(1, 2, 3, 4));
    auto e = made<CODEditComponent>(CRect(1, 2, 3, 4), 9);
    const std::vector<BYTE> cb = store(c.get());
    const std::vector<BYTE> eb = store(e.get());
    // Schema 1, the box; the control adds schema 1 and its id, the edit box only its schema.
    const std::vector<BYTE> tail = {1, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0};
    // The tail is 20 bytes, a schema of 4 and a box of 16. The control adds 8, so its tail starts
    // 28 from the end; the edit box adds 4, so its tail starts 24 from the end.
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), cb.end() - 28));
    EXPECT_EQ(std::vector<BYTE>(cb.end() - 8, cb.end()), (std::vector<BYTE>{1, 0, 0, 0, 7, 0, 0, 0}));
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), eb.end() - 24));
    EXPECT_EQ(std::vector<BYTE>(eb.end() - 4, eb.end()), (std::vector<BYTE>{1, 0, 0, 0}));

    const auto cBack = load(cb);
    const auto eBack = load(eb);
    ASSERT_TRUE(cBack && eBack);
    EXPECT_EQ(static_cast<CODControlComponent*>(cBack.get())->GetControlId(), 7);
    // The edit box was made with id 9, but its record does not contain the id, so it comes back as
    // 1. Storing it again still gives the same bytes for that reason.
    EXPECT_EQ(static_cast<CODControlComponent*>(eBack.get())->GetControlId(), 1);
    EXPECT_EQ(static_cast<CODWndComponent*>(eBack.get())->GetWindowRect(), CRect(1, 2, 3, 4));
    EXPECT_EQ(static_cast<CODWndComponent*>(eBack.get())->GetSafeHwnd(), 0u);
    CString text;
    EXPECT_TRUE(eBack->GetValue(OD_PROP_WINDOW_TEXT, text));
    EXPECT_EQ(store(eBack.get()), eb);
    // A copy has control id 1 and no window.
    SmartPtr<CODComponent> copy(c->Clone());
    EXPECT_EQ(static_cast<CODControlComponent*>(copy.get())->GetControlId(), 1);
    EXPECT_EQ(static_cast<CODWndComponent*>(copy.get())->GetWindowRect(), CRect(1, 2, 3, 4));

    // A record ending inside the box raises.
    std::vector<BYTE> cut(eb.begin(), eb.end() - 10);
    EXPECT_THROW(load(cut), CArchiveException);

    // Turned a quarter about its centre, the box stays axis-aligned between its mapped corners.
    auto w = made<CODEditComponent>(CRect(0, 0, 40, 20));
    // About (20,10) the corner (0,0) goes to (30,-10) and (40,20) goes to (10,30). The rectangle
    // between them has to be put back in order, left before right, which gives 10,-10,30,30: the
    // 40 by 20 box is now 20 by 40.
    w->Rotate(900, 20.0f, 10.0f, 1, 1);
    EXPECT_EQ(w->GetBounds(), CRect(10, -10, 30, 30));
}

}  // namespace
