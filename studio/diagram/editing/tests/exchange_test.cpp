// How components, text and pictures leave and enter the editor: the edit commands while a text
// is edited in place, the clipboard's pictures, picture files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "editing_host.h"
#include "gesture_driver.h"
#include "vld/diagram/metafile.h"
#include "vld/diagram/text.h"
#include "vld/diagram/controller/dragdrop.h"
#include "vld/dib.h"
#include "vld/fake_dragdrop.h"
#include "vld/recording_dc.h"

namespace {

// A controller with a text open in place, as the text tool leaves it.
class EditingController : public CODController {
public:
    using CODController::CODController;
    void EditInPlace(CODTextComponent* text) {
        text->AddRef();
        m_pEditedText = text;
    }
};

class EditingView : public CODViewport {
public:
    BOOL CreateController() override {
        SetController(new EditingController(this), TRUE);
        return 1;
    }
};

// A window that draws into pictures: each surface records what is drawn and answers a white
// picture of its size.
class RasterHost : public vld::testing::FakeWindowHost, public IODRasterFactory {
public:
    using FakeWindowHost::FakeWindowHost;
    class Surface : public IODRasterSurface {
    public:
        Surface(RasterHost* host, int w, int h) : m_host(host), m_w(w), m_h(h) {}
        CDC* GetDC() override { return &m_host->drawn; }
        CPicture GetPicture() override {
            return CPicture{m_w, m_h, std::vector<COLORREF>(std::size_t(m_w) * std::size_t(m_h), 0xFFFFFF)};
        }

    private:
        RasterHost* m_host;
        int m_w, m_h;
    };
    std::unique_ptr<IODRasterSurface> CreateRaster(int width, int height) override {
        sizes.emplace_back(width, height);
        return std::make_unique<Surface>(this, width, height);
    }
    CRecordingDC drawn;
    std::vector<CSize> sizes;
};

// A viewport of 400 x 300 on a model of 1000 x 800 in a window of the given host.
template <class Host, class View = CODViewport>
struct HostedView {
    HostedView() {
        model->SetCanvasSize(SIZE{1000, 800});
        view.SetModel(model.get());
        window.view = &view;
        host.SetWindow(&window);
        EXPECT_TRUE(view.AttachWindow(&window, nullptr));
        view.OnInitialUpdate();
        view.SetSize(400, 300);
        view.m_bSnapToGrid = 0;
    }
    ~HostedView() {
        view.GetODController()->ClearSelection();
        model->GetTransactionModel()->Reset();
    }
    CODController* ctl() { return view.GetODController(); }
    CTestBox* add(LONG l, LONG t, LONG r, LONG b) {
        CTestBox* c = MakeBox(l, t, r, b);
        model->AppendChild(c);
        return c;
    }
    LRESULT send(UINT message, WPARAM wp, int x, int y) {
        LRESULT r = 0;
        view.OnWndMsg(message, wp, MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)), &r);
        return r;
    }
    void press(int x, int y, UINT flags = 0) { send(WM_LBUTTONDOWN, flags | MK_LBUTTON, x, y); }
    void release(int x, int y, UINT flags = 0) { send(WM_LBUTTONUP, flags, x, y); }
    int undoCount() const { return model->GetTransactionModel()->GetUndoCount(); }

    vld::testing::ScopedFakeClipboard clip;
    Host host{CRect(0, 0, 400, 300)};
    GestureWindow window{&host};
    SmartPtr<CODModel> model{new CODModel};
    View view;
};

std::string tempPath(const char* name) { return ::testing::TempDir() + name; }

std::vector<BYTE> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(InPlaceEditing, EditCommandsGoToTheEditWindowAndLeaveTheModelAlone) {
    struct Case {
        UINT command;
        bool canUndo;
        std::vector<std::string> edits;
    };
    const Case cases[] = {
        {ID_EDIT_UNDO, true, {"undo"}},
        {ID_EDIT_UNDO, false, {}},
        {ID_EDIT_CUT, false, {"cut"}},
        {ID_EDIT_COPY, false, {"copy"}},
        {ID_EDIT_CLEAR, false, {"clear"}},
    };
    for (const Case& k : cases) {
        vld::testing::ScopedFakeClipboard clip;
        EditingHost host{CRect(0, 0, 400, 300)};
        GestureWindow window{&host};
        SmartPtr<CODModel> model{new CODModel};
        model->SetCanvasSize(SIZE{1000, 800});
        EditingView view;
        view.SetModel(model.get());
        window.view = &view;
        host.SetWindow(&window);
        ASSERT_TRUE(view.AttachWindow(&window, nullptr));
        view.OnInitialUpdate();
        view.SetSize(400, 300);
        auto* ctl = dynamic_cast<EditingController*>(view.GetODController());
        ASSERT_NE(ctl, nullptr);

        // A box on the model, undoable, and selected: what Cut or Delete would otherwise take.
        CTestBox* box = MakeBox(10, 10, 50, 50);
        box->AddRef();
        ASSERT_NE(ctl->CreateInsertCommand(box, TRUE), nullptr);
        box->Release();
        ctl->Select(box);
        auto* text = new CODTextComponent;
        text->SetText("Text");
        model->AppendChild(text);
        ASSERT_TRUE(text->CreateEditor(&view));
        ctl->EditInPlace(text);
        host.state.canUndo = k.canUndo;

        ctl->OnCmdMsg(k.command, CN_COMMAND, nullptr, nullptr);
        EXPECT_EQ(host.state.edits, k.edits) << k.command;
        EXPECT_EQ(model->GetTransactionModel()->GetUndoCount(), 1) << k.command;
        EXPECT_EQ(model->GetTransactionModel()->GetRedoCount(), 0) << k.command;
        EXPECT_EQ(model->GetChildCount(), 2) << k.command;
        EXPECT_TRUE(ctl->IsSelected(box)) << k.command;
        EXPECT_TRUE(clip.clipboard.Log().empty()) << k.command;
        text->DestroyEditor();
        ctl->ClearSelection();
        model->GetTransactionModel()->Reset();
    }
}

TEST(Pictures, CopyPutsAPictureOfTheComponentsThatPastesAsAMetafileComponent) {
    HostedView<vld::testing::FakeWindowHost> v;
    CTestBox* a = v.add(10, 10, 50, 50);
    CTestBox* b = v.add(100, 20, 196, 68);
    v.ctl()->Select(a);
    v.ctl()->Select(b);
    v.ctl()->OnCmdMsg(ID_EDIT_COPY, CN_COMMAND, nullptr, nullptr);
    const UINT format = v.ctl()->GetClipboardFormat();
    EXPECT_EQ(v.clip.clipboard.Formats(), (std::vector<UINT>{CF_ENHMETAFILE, format}));
    std::vector<BYTE> bytes;
    ASSERT_TRUE(v.clip.clipboard.GetData(CF_ENHMETAFILE, bytes));
    const auto emf = CEnhMetafile::FromBytes(bytes);
    ASSERT_TRUE(emf);
    // The picture spans what was drawn, in window pixels: both boxes.
    EXPECT_EQ(CRect(emf->GetBounds()), CRect(10, 10, 196, 68));
    // The window zoomed in or out: the picture is the same, the boxes at their own size.
    for (int percent : {200, 50}) {
        v.view.SetMagnification(percent, percent);
        v.ctl()->OnCmdMsg(ID_EDIT_COPY, CN_COMMAND, nullptr, nullptr);
        std::vector<BYTE> zoomed;
        ASSERT_TRUE(v.clip.clipboard.GetData(CF_ENHMETAFILE, zoomed));
        const auto picture = CEnhMetafile::FromBytes(zoomed);
        ASSERT_TRUE(picture);
        EXPECT_EQ(CRect(picture->GetBounds()), CRect(10, 10, 196, 68)) << percent;
        EXPECT_EQ(CRect(picture->GetFrame()), CRect(emf->GetFrame())) << percent;
    }
    v.view.SetMagnification(100, 100);
    CRecordingDC played;
    emf->Play(played, CRect(0, 0, 187, 59));
    EXPECT_GE(std::count_if(played.Lines().begin(), played.Lines().end(),
                            [](const std::string& l) { return l.rfind("Polygon", 0) == 0; }),
              2);

    // A picture alone, as another program puts it, pastes as a metafile component of its size.
    struct Case {
        const char* what;
        std::vector<BYTE> data;
        BOOL exchange;
        bool pasted;
    };
    std::vector<BYTE> damaged = bytes;
    damaged[40] ^= 0xFF;  // the signature
    const Case cases[] = {
        {"picture", bytes, TRUE, true},
        {"pictures not exchanged", bytes, FALSE, false},
        {"no metafile", damaged, TRUE, false},
    };
    for (const Case& k : cases) {
        vld::testing::ScopedFakeClipboard other;
        other.clipboard.Put(CF_ENHMETAFILE, k.data);
        v.ctl()->m_bExchangePictures = k.exchange;
        CODComponentSet got;
        v.ctl()->ReadClipboardComponents(&got);
        ASSERT_EQ(got.GetSize(), k.pasted ? 1 : 0) << k.what;
        if (!k.pasted) continue;
        auto* pic = dynamic_cast<CODMetafileComponent*>(got[0]);
        ASSERT_NE(pic, nullptr) << k.what;
        ASSERT_NE(pic->GetMetafile(), nullptr);
        EXPECT_EQ(pic->GetMetafile()->Bytes(), bytes);
        const CRect r = pic->GetBounds();
        EXPECT_NEAR(r.Width(), 187, 2) << k.what;
        EXPECT_NEAR(r.Height(), 59, 2) << k.what;
        EXPECT_EQ(pic->GetRefCount(), 1);
        pic->Release();
    }
    v.ctl()->m_bExchangePictures = TRUE;
}

TEST(Pictures, TheModelExportsAsAMetafileAndAsABitmapOfItsSize) {
    HostedView<RasterHost> v;
    v.add(10, 10, 50, 50);
    v.view.SetLogicalOrigin(200, 100);  // scrolled: the pictures still show the whole model
    const std::string emfPath = tempPath("model.emf"), bmpPath = tempPath("model.bmp");
    ASSERT_TRUE(v.ctl()->ExportPicture(emfPath.c_str()));
    const std::vector<BYTE> emfBytes = fileBytes(emfPath);
    const auto emf = CEnhMetafile::FromBytes(emfBytes);
    ASSERT_TRUE(emf);
    EXPECT_EQ(emf->Bytes().size(), emfBytes.size()) << "the records add up to the header's total";
    // 1000 x 800 pixels at 96 per inch, in hundredths of a millimetre.
    EXPECT_EQ(CRect(emf->GetFrame()), CRect(0, 0, 26458, 21166));
    EXPECT_EQ(v.view.GetLogicalOrigin(), CPoint(200, 100));

    ASSERT_TRUE(v.ctl()->ExportBitmap(bmpPath.c_str()));
    const std::vector<BYTE> bmp = fileBytes(bmpPath);
    ASSERT_GE(bmp.size(), 2u);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    CDib dib;
    ASSERT_TRUE(dib.LoadBytes(bmp));
    EXPECT_EQ(dib.GetWidth(), 1000);
    EXPECT_EQ(dib.GetHeight(), 800);
    EXPECT_EQ(dib.GetBitCount(), 24);
    // The model's corner is the bitmap's corner.
    bool boxAtItsPlace = false;
    for (const std::string& l : v.host.drawn.Lines()) boxAtItsPlace |= l == "Polygon (10,10) (50,10) (50,50) (10,50)";
    EXPECT_TRUE(boxAtItsPlace) << v.host.drawn.Text();
    EXPECT_EQ(v.view.GetLogicalOrigin(), CPoint(200, 100));
    std::remove(emfPath.c_str());
    std::remove(bmpPath.c_str());

    // Without a raster surface there is no bitmap, and without a path no file.
    HostedView<vld::testing::FakeWindowHost> plain;
    EXPECT_FALSE(plain.ctl()->ExportBitmap(bmpPath.c_str()));
    EXPECT_FALSE(v.ctl()->ExportPicture(""));
}

// ---- drag and drop ----

namespace {

using FakeScript = vld::testing::FakeDragDrop::Script;

// Two models in two windows, drag and drop on: A at (10, 10)-(50, 50) and B at (100, 10)-(140, 50)
// in the first, nothing in the second.
class DragDrop : public ::testing::Test {
public:
    void SetUp() override {
        a = here.add(10, 10, 50, 50);
        b = here.add(100, 10, 140, 50);
        ASSERT_NE(here.ctl()->GetDropTarget(), nullptr);
        ASSERT_NE(dd.dragDrop.TargetOf(&here.window), nullptr);
        ASSERT_NE(dd.dragDrop.TargetOf(&there.window), nullptr);
    }
    // Selects A and B, then presses on A: the drag runs the script.
    void pressOnA(FakeScript script) {
        here.ctl()->Select(b);
        here.ctl()->Select(a);
        dd.dragDrop.script = std::move(script);
        here.press(30, 30);
        here.release(30, 30);
    }
    // The user's part: from A's press point to the end point over a window, then drop.
    FakeScript dragTo(CWnd* window, CPoint end, DWORD keys) {
        return [this, window, end, keys](const COleDataSource& data, COleDropSource* source) {
            COleDataObject copy = data;
            return dd.dragDrop.Drag(window, copy, {CPoint(30, 30), end}, keys, true, source);
        };
    }

    vld::testing::ScopedFakeDragDrop dd;
    HostedView<vld::testing::FakeWindowHost> here;
    HostedView<vld::testing::FakeWindowHost> there;
    CTestBox* a = nullptr;
    CTestBox* b = nullptr;
};

}  // namespace

TEST_F(DragDrop, APressWithoutADragEndsAsAClick) {
    pressOnA([](const COleDataSource&, COleDropSource*) { return DROPEFFECT_NONE; });
    EXPECT_EQ(dd.dragDrop.drags, 1);
    EXPECT_EQ(dd.dragDrop.lastAllowed, DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_SCROLL);
    // The data: the press point, the stream and the picture.
    std::vector<BYTE> bytes;
    ASSERT_TRUE(dd.dragDrop.lastData.GetData(here.ctl()->GetClipboardFormat(), bytes));
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_EQ(bytes[0], 30);
    EXPECT_EQ(bytes[4], 30);
    EXPECT_TRUE(dd.dragDrop.lastData.IsDataAvailable(CF_ENHMETAFILE));
    ASSERT_EQ(here.ctl()->GetSelection().GetSize(), 1);
    EXPECT_EQ(here.ctl()->GetSelection()[0], a);
    EXPECT_EQ(here.undoCount(), 0);
    EXPECT_FALSE(here.model->m_bDragSourceActive);
}

TEST_F(DragDrop, MovesAndCopiesWithinTheWindowAndMovesToAnotherModel) {
    // A move within the window is one move command of the model's own components.
    pressOnA(dragTo(&here.window, CPoint(70, 30), 0));
    EXPECT_EQ(here.model->GetChildCount(), 2);
    EXPECT_EQ(here.undoCount(), 1);
    EXPECT_EQ(a->GetBounds(), CRect(50, 10, 90, 50));
    EXPECT_EQ(b->GetBounds(), CRect(140, 10, 180, 50));
    EXPECT_EQ(dd.dragDrop.feedback, std::vector<SCODE>{0});
    EXPECT_EQ(here.ctl()->GetCursorId(), UINT(IDC_OD_MOVING));
    here.model->Undo();
    EXPECT_EQ(a->GetBounds(), CRect(10, 10, 50, 50));
    EXPECT_FALSE(here.model->m_bDroppedHere);

    // With Ctrl, copies land 40 to the right and the components stay.
    pressOnA(dragTo(&here.window, CPoint(70, 30), MK_CONTROL));
    EXPECT_EQ(here.ctl()->GetCursorId(), UINT(IDC_OD_COPYING));
    ASSERT_EQ(here.model->GetChildCount(), 4);
    EXPECT_EQ(a->GetBounds(), CRect(10, 10, 50, 50));
    EXPECT_EQ(here.model->GetChild(2)->GetBounds(), CRect(140, 10, 180, 50));
    EXPECT_EQ(here.model->GetChild(3)->GetBounds(), CRect(50, 10, 90, 50));
    here.model->Undo();
    EXPECT_EQ(here.model->GetChildCount(), 2);

    // To another model: copies are inserted there and the components deleted here, each
    // undoable in its own model.
    const int undoHere = here.undoCount();
    pressOnA(dragTo(&there.window, CPoint(130, 70), 0));
    ASSERT_EQ(there.model->GetChildCount(), 2);
    EXPECT_EQ(there.model->GetChild(1)->GetBounds(), CRect(110, 50, 150, 90));
    EXPECT_EQ(here.model->GetChildCount(), 0);
    EXPECT_EQ(here.undoCount(), undoHere + 1);
    EXPECT_EQ(there.undoCount(), 1);
    here.model->Undo();
    EXPECT_EQ(here.model->GetChildCount(), 2);
    there.model->Undo();
    EXPECT_EQ(there.model->GetChildCount(), 0);
}

// A model that is read-only takes nothing dragged from another: the drag ends as a click, and
// the components stay where they were; once writable, the next drag moves them there.
TEST_F(DragDrop, AReadOnlyModelTakesNothingAndTheSourceKeepsItsComponents) {
    there.model->SetEditReadOnly(TRUE);
    for (DWORD keys : {DWORD{0}, DWORD{MK_CONTROL}}) {
        pressOnA(dragTo(&there.window, CPoint(130, 70), keys));
        EXPECT_EQ(there.model->GetChildCount(), 0) << keys;
        EXPECT_EQ(there.undoCount(), 0) << keys;
        EXPECT_EQ(here.model->GetChildCount(), 2) << keys;
        EXPECT_EQ(here.undoCount(), 0) << keys;
        EXPECT_EQ(a->GetBounds(), CRect(10, 10, 50, 50)) << keys;
        EXPECT_FALSE(here.model->m_bDroppedHere) << keys;
    }
    there.model->SetEditReadOnly(FALSE);
    pressOnA(dragTo(&there.window, CPoint(130, 70), 0));
    EXPECT_EQ(there.model->GetChildCount(), 2);
    EXPECT_EQ(here.model->GetChildCount(), 0);
}

TEST_F(DragDrop, TheTargetTakesTextConstrainsWithShiftAndRefusesDamagedData) {
    COleDropTarget* target = dd.dragDrop.TargetOf(&there.window);
    auto* od = dynamic_cast<CODDropTarget*>(target);
    ASSERT_NE(od, nullptr);
    // Text is centred on the drop point.
    COleDataObject text;
    text.CacheData(CF_TEXT, std::vector<BYTE>{'H', 'i', 0});
    EXPECT_EQ(dd.dragDrop.Drag(&there.window, text, {CPoint(200, 100)}, 0, true), DROPEFFECT_MOVE);
    ASSERT_EQ(there.model->GetChildCount(), 1);
    EXPECT_EQ(there.model->GetChild(0)->GetBounds().CenterPoint(), CPoint(200, 100));
    const CRect shortBox = there.model->GetChild(0)->GetBounds();
    there.model->Undo();
    // A longer text, or one of more lines, has a box of its own size, not a new text's.
    for (const std::string& longer : {std::string("A text far longer than a new text box holds"),
                                      std::string("one\r\ntwo\r\nthree\r\nfour")}) {
        COleDataObject data;
        std::vector<BYTE> bytes(longer.begin(), longer.end());
        bytes.push_back(0);
        data.CacheData(CF_TEXT, std::move(bytes));
        EXPECT_EQ(dd.dragDrop.Drag(&there.window, data, {CPoint(200, 100)}, 0, true), DROPEFFECT_MOVE);
        ASSERT_EQ(there.model->GetChildCount(), 1);
        const CRect box = there.model->GetChild(0)->GetBounds();
        EXPECT_TRUE(box.Width() > 3 * shortBox.Width() || box.Height() > 2 * shortBox.Height()) << longer;
        EXPECT_EQ(box.CenterPoint(), CPoint(200, 100)) << longer;
        there.model->Undo();
    }

    // Shift keeps the larger part of the offset.
    here.ctl()->Select(a);
    dd.dragDrop.script = [&](const COleDataSource& data, COleDropSource*) {
        COleDataObject copy = data;
        target->OnDragEnter(&there.window, &copy, 0, CPoint(30, 30));
        target->OnDragOver(&there.window, &copy, MK_SHIFT, CPoint(60, 35));
        EXPECT_EQ(od->GetDropOffset(), CSize(30, 0));
        target->OnDragOver(&there.window, &copy, 0, CPoint(60, 35));
        EXPECT_EQ(od->GetDropOffset(), CSize(30, 5));
        target->OnDragLeave(&there.window);
        return DROPEFFECT_NONE;
    };
    here.press(30, 30);
    here.release(30, 30);
    EXPECT_EQ(there.model->GetChildCount(), 0);

    // Data of another program: short, cut or with nothing accepted is refused whole.
    const std::vector<BYTE> good = dd.dragDrop.lastData.Formats().empty() ? std::vector<BYTE>{} : [&] {
        std::vector<BYTE> v;
        dd.dragDrop.lastData.GetData(here.ctl()->GetClipboardFormat(), v);
        return v;
    }();
    ASSERT_GT(good.size(), 20u);
    struct Case {
        const char* what;
        std::vector<BYTE> bytes;
        UINT format;
    };
    const UINT format = there.ctl()->GetClipboardFormat();
    const Case cases[] = {
        {"fewer than 8 bytes", std::vector<BYTE>(good.begin(), good.begin() + 7), format},
        {"press point only", std::vector<BYTE>(good.begin(), good.begin() + 8), format},
        {"stream cut", std::vector<BYTE>(good.begin(), good.end() - 5), format},
        {"unknown format", good, format + 1},
    };
    for (const Case& k : cases) {
        COleDataObject data;
        data.CacheData(k.format, k.bytes);
        EXPECT_EQ(target->OnDragEnter(&there.window, &data, 0, CPoint(30, 30)), DROPEFFECT_NONE) << k.what;
        EXPECT_FALSE(target->OnDrop(&there.window, &data, DROPEFFECT_MOVE, CPoint(60, 30))) << k.what;
        EXPECT_EQ(there.model->GetChildCount(), 0) << k.what;
        EXPECT_EQ(there.undoCount(), 0) << k.what;
        EXPECT_TRUE(od->GetDroppedCopies().IsEmpty()) << k.what;
    }
    // Another program's press point so far from the drop point that no offset holds the
    // difference: refused, as the canvas refuses what it cannot take.
    struct Origin {
        LONG x, y;
        DROPEFFECT effect;
    };
    const Origin origins[] = {
        {-2147483647 - 1, 30, DROPEFFECT_NONE},
        {30, -2147483647 - 1, DROPEFFECT_NONE},
        {-2147483000, 30, DROPEFFECT_MOVE},   // held: A's copy stops at the canvas's right edge
    };
    const LONG canvasRight = there.model->GetCanvasOrigin().x + there.model->GetCanvasSize().cx;
    for (const Origin& o : origins) {
        std::vector<BYTE> bytes = good;
        std::memcpy(bytes.data(), &o.x, 4);
        std::memcpy(bytes.data() + 4, &o.y, 4);
        COleDataObject data;
        data.CacheData(format, bytes);
        EXPECT_EQ(target->OnDragEnter(&there.window, &data, 0, CPoint(30, 30)), o.effect) << o.x << " " << o.y;
        if (o.effect != DROPEFFECT_NONE) {
            EXPECT_EQ(od->GetDropOffset(), CSize(canvasRight - 50, 0));
        }
        target->OnDragLeave(&there.window);
        EXPECT_EQ(there.model->GetChildCount(), 0);
    }
    // The source's cursors.
    CODDropSource source(here.ctl());
    EXPECT_EQ(source.GiveFeedback(DROPEFFECT_MOVE), 0);
    EXPECT_EQ(here.ctl()->GetCursorId(), UINT(IDC_OD_MOVING));
    EXPECT_EQ(source.GiveFeedback(DROPEFFECT_COPY), 0);
    EXPECT_EQ(here.ctl()->GetCursorId(), UINT(IDC_OD_COPYING));
    EXPECT_EQ(source.GiveFeedback(DROPEFFECT_NONE), DRAGDROP_S_USEDEFAULTCURSORS);
}

// Components this program cannot read (another program's classes, a cut stream) give way to the
// text, else the picture, that come with them, in the order a paste takes them; with neither,
// the drop is refused. Each drop is one undoable insert.
TEST_F(DragDrop, AStreamThatCannotBeReadGivesWayToTheTextOrThePicture) {
    pressOnA([](const COleDataSource&, COleDropSource*) { return DROPEFFECT_NONE; });
    std::vector<BYTE> stream, picture;
    ASSERT_TRUE(dd.dragDrop.lastData.GetData(here.ctl()->GetClipboardFormat(), stream));
    ASSERT_TRUE(dd.dragDrop.lastData.GetData(CF_ENHMETAFILE, picture));
    ASSERT_GT(stream.size(), 20u);
    std::vector<BYTE> unknown = stream;
    const std::string name = "CTestBox";
    const auto at = std::search(unknown.begin(), unknown.end(), name.begin(), name.end());
    ASSERT_NE(at, unknown.end());
    std::fill_n(at + 1, name.size() - 1, BYTE{'Z'});  // a class this program does not have
    const struct {
        const char* what;
        std::vector<BYTE> components;
        bool text, picture;
        const char* dropped;  // the class dropped; null: refused
    } rows[] = {
        {"another program's classes, with a text", unknown, true, true, "CODTextComponent"},
        {"another program's classes, with a picture", unknown, false, true, "CODMetafileComponent"},
        {"a cut stream, with a picture", std::vector<BYTE>(stream.begin(), stream.end() - 5), false, true,
         "CODMetafileComponent"},
        {"another program's classes alone", unknown, false, false, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        COleDataObject data;
        data.CacheData(there.ctl()->GetClipboardFormat(), row.components);
        if (row.text) data.CacheData(CF_TEXT, std::vector<BYTE>{'H', 'i', 0});
        if (row.picture) data.CacheData(CF_ENHMETAFILE, picture);
        EXPECT_EQ(dd.dragDrop.Drag(&there.window, data, {CPoint(200, 100)}, 0, true),
                  row.dropped ? DROPEFFECT_MOVE : DROPEFFECT_NONE);
        if (!row.dropped) {
            EXPECT_EQ(there.model->GetChildCount(), 0);
            EXPECT_EQ(there.undoCount(), 0);
            continue;
        }
        ASSERT_EQ(there.model->GetChildCount(), 1);
        EXPECT_STREQ(there.model->GetChild(0)->GetRuntimeClass()->m_lpszClassName, row.dropped);
        EXPECT_EQ(there.model->GetChild(0)->GetBounds().CenterPoint(), CPoint(200, 100));
        EXPECT_EQ(there.undoCount(), 1);
        there.model->Undo();
        EXPECT_EQ(there.model->GetChildCount(), 0);
    }
}

TEST_F(DragDrop, CopiesLyingFarApartAreRefusedWhole) {
    // Together wider than any canvas: the drop is refused and the components stay where they are.
    CTestBox* west = here.add(-2000000000, 10, -1999999872, 50);
    CTestBox* east = here.add(2000000000, 10, 2000000128, 50);
    here.ctl()->Select(west);
    here.ctl()->Select(east);
    pressOnA(dragTo(&there.window, CPoint(70, 30), 0));
    EXPECT_EQ(there.model->GetChildCount(), 0);
    EXPECT_EQ(here.model->GetChildCount(), 4);
    EXPECT_EQ(here.undoCount(), 0);
}
