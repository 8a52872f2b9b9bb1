#include <gtest/gtest.h>

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "test_box.h"
#include "vld/diagram/mvc/odviewport.h"
#include "vld/diagram/text.h"
#include "vld/dib.h"
#include "vld/fake_window_host.h"
#include "vld/qt_clipboard.h"
#include "vld/qt_file_names.h"
#include "vld/qt_printing.h"
#include "vld/testing.h"

using vld::qt::QtClipboard;

namespace {

class ViewWindow : public CWnd {
public:
    using CWnd::CWnd;
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
        return view ? view->OnWndMsg(message, wParam, lParam, result) : 0;
    }
    CODViewport* view = nullptr;
};

// A view of a model of the size on a headless window, with Qt's clipboard installed.
struct QtView {
    explicit QtView(SIZE size) {
        AfxSetClipboard(&clipboard);
        model->SetCanvasSize(size);
        view.SetModel(model.get());
        window.view = &view;
        host.SetWindow(&window);
        EXPECT_TRUE(view.AttachWindow(&window, nullptr));
        view.OnInitialUpdate();
        view.SetSize(400, 300);
    }
    ~QtView() {
        view.GetODController()->ClearSelection();
        AfxSetClipboard(nullptr);
    }
    CTestBox* add(LONG l, LONG t, LONG r, LONG b) {
        CTestBox* c = MakeBox(l, t, r, b);
        model->AppendChild(c);
        return c;
    }
    QtClipboard clipboard;
    vld::testing::FakeWindowHost host{CRect(0, 0, 400, 300)};
    ViewWindow window{&host};
    SmartPtr<CODModel> model{new CODModel};
    CODViewport view;
};

void releaseAll(CODComponentSet& set) {
    for (INT_PTR i = 0; i < set.GetSize(); ++i) set[i]->Release();
    set.RemoveAll();
}

}  // namespace

TEST(QtClipboard, ComponentsTextAndPicturesCrossQtsClipboard) {
    QtView v(SIZE{1000, 800});
    CTestBox* a = v.add(10, 10, 50, 50);
    CODController* ctl = v.view.GetODController();
    EXPECT_EQ(v.clipboard.MimeType(ctl->GetClipboardFormat()), QString("application/x-quorlane"));
    ctl->Select(a);
    ctl->OnCmdMsg(ID_EDIT_COPY, CN_COMMAND, nullptr, nullptr);
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(mime, nullptr);
    EXPECT_TRUE(mime->hasFormat("application/x-quorlane"));
    EXPECT_TRUE(mime->hasFormat("image/emf"));
    EXPECT_TRUE(mime->hasImage()) << "a rendering for other programs";

    CODComponentSet got;
    ctl->ReadClipboardComponents(&got);
    ASSERT_EQ(got.GetSize(), 1);
    EXPECT_EQ(got[0]->GetBounds(), a->GetBounds());
    releaseAll(got);

    // Text of other programs arrives as Windows-1252 and is preferred to a picture.
    auto* other = new QMimeData;
    other->setText(QString::fromUtf8("café €"));
    other->setData("image/emf", mime->data("image/emf"));
    QGuiApplication::clipboard()->setMimeData(other);
    ctl->ReadClipboardComponents(&got);
    ASSERT_EQ(got.GetSize(), 1);
    auto* text = dynamic_cast<CODTextComponent*>(got[0]);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text->GetText().GetString()), "caf\xE9 \x80");
    releaseAll(got);

    // Text put by the system goes out as UTF-8.
    ASSERT_TRUE(v.clipboard.Open(nullptr));
    v.clipboard.Empty();
    v.clipboard.SetData(CF_TEXT, std::vector<BYTE>{0xB5, 'm', 0});
    v.clipboard.Close();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8("µm"));
}

// A component stream that cannot be read here (another program's classes, damaged bytes) gives
// way to the next format the clipboard offers: the text, else the picture; with none readable,
// nothing is read.
TEST(QtClipboard, AStreamThatCannotBeReadGivesWayToTheNextFormat) {
    QtView v(SIZE{1000, 800});
    CTestBox* a = v.add(10, 10, 50, 50);
    CODController* ctl = v.view.GetODController();
    ctl->Select(a);
    ctl->OnCmdMsg(ID_EDIT_COPY, CN_COMMAND, nullptr, nullptr);
    const QByteArray picture = QGuiApplication::clipboard()->mimeData()->data("image/emf");
    ASSERT_FALSE(picture.isEmpty());
    const QByteArray unknown("\x01\x00\x00\x00\xFF\xFF\x00\x00\x0C\x00" "CKTSymbolXYZ", 22);
    const struct {
        const char* what;
        bool text, picture;
        const char* read;  // the class read; null: nothing
    } rows[] = {{"with a text", true, true, "CODTextComponent"},
                {"with a picture", false, true, "CODMetafileComponent"},
                {"alone", false, false, nullptr}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        auto* mime = new QMimeData;
        mime->setData("application/x-quorlane", unknown);
        if (row.text) mime->setText(QStringLiteral("note"));
        if (row.picture) mime->setData("image/emf", picture);
        QGuiApplication::clipboard()->setMimeData(mime);
        CODComponentSet got;
        ctl->ReadClipboardComponents(&got);
        if (!row.read) {
            EXPECT_EQ(got.GetSize(), 0);
            continue;
        }
        ASSERT_EQ(got.GetSize(), 1);
        EXPECT_STREQ(got[0]->GetRuntimeClass()->m_lpszClassName, row.read);
        releaseAll(got);
    }
}

// What the clipboard offers is asked of the window system once each time it changes, not at
// each enabling of the commands (which comes at every idle moment).
TEST(QtClipboard, TheFormatsOfferedAreAskedOncePerChange) {
    struct Counted : QMimeData {
        mutable int asked = 0;
        bool hasFormat(const QString& type) const override {
            ++asked;
            return QMimeData::hasFormat(type);
        }
    };
    QtClipboard clipboard;
    const UINT own = clipboard.RegisterFormat("Quorlane");
    for (const bool offered : {true, false}) {
        SCOPED_TRACE(offered ? "offered" : "not offered");
        auto* mime = new Counted;
        if (offered) mime->setData("application/x-quorlane", QByteArray("x"));
        QGuiApplication::clipboard()->setMimeData(mime);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(clipboard.IsFormatAvailable(own), offered);
        EXPECT_EQ(mime->asked, 1);
    }
}

// The dark blobs (8-connected) of a rendered page.
int Blobs(const QImage& page) {
    const QImage g = page.convertToFormat(QImage::Format_Grayscale8);
    std::vector<char> seen(static_cast<std::size_t>(g.width()) * static_cast<std::size_t>(g.height()), 0);
    const auto dark = [&](int x, int y) { return g.constScanLine(y)[x] < 160; };
    int blobs = 0;
    for (int y = 0; y < g.height(); ++y)
        for (int x = 0; x < g.width(); ++x) {
            if (seen[static_cast<std::size_t>(y * g.width() + x)] || !dark(x, y)) continue;
            ++blobs;
            std::vector<QPoint> todo{{x, y}};
            seen[static_cast<std::size_t>(y * g.width() + x)] = 1;
            while (!todo.empty()) {
                const QPoint p = todo.back();
                todo.pop_back();
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = p.x() + dx, ny = p.y() + dy;
                        if (nx < 0 || ny < 0 || nx >= g.width() || ny >= g.height()) continue;
                        char& s = seen[static_cast<std::size_t>(ny * g.width() + nx)];
                        if (s || !dark(nx, ny)) continue;
                        s = 1;
                        todo.push_back({nx, ny});
                    }
            }
        }
    return blobs;
}

// The PDF takes the paper, orientation and margins of the page set-up, and every part of the
// drawing lands on a page: small boxes over the whole canvas, each inside one of the view's
// pages, are all found on the rendered pages.
TEST(QtPrinting, PdfPagesFollowThePageSetUp) {
    if (!std::filesystem::exists("/usr/bin/pdftoppm") || !std::filesystem::exists("/usr/bin/pdfinfo"))
        GTEST_SKIP() << "pdftoppm and pdfinfo (poppler-utils) are needed to look at the pages";
    struct Case {
        const char* what;
        QPageSize::PageSizeId paper;
        bool landscape;
        CRect margins;     // thousandths of an inch
        const char* size;  // as pdfinfo gives it
    };
    const Case cases[] = {
        {"Letter landscape with margins", QPageSize::Letter, true, CRect(500, 750, 1000, 1250),
         "792 x 612 pts"},
        {"A3 portrait", QPageSize::A3, false, CRect(1000, 1000, 1000, 1000), "842 x 1191 pts"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QtView v(SIZE{2400, 2000});
        CODPageSettings ps = v.model->PageSettings();
        const QSizeF mm = QPageSize(c.paper).size(QPageSize::Millimeter);
        const LONG w = std::lround(mm.width() / 0.0254), h = std::lround(mm.height() / 0.0254);
        ps.m_dwFlags = PSD_INTHOUSANDTHSOFINCHES;
        ps.m_paperSize = c.landscape ? CSize(h, w) : CSize(w, h);
        ps.m_margins = c.margins;
        ps.m_mode = vld::qt::DeviceMode(QPageSize(c.paper),
                                        c.landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
        v.model->SetPageSettings(ps);
        v.view.ComputePageSize();
        const int pages = v.view.GetPageCount();
        ASSERT_GT(pages, 1);
        int boxes = 0;
        for (int page = 1; page <= pages; ++page) {
            CRect r = v.view.GetPageRect(page);
            r.NormalizeRect();
            // Boxes clear of the page's edges, so that none is cut in two by the paging itself.
            for (LONG y = r.top + 10; y + 26 < r.bottom; y += 60)
                for (LONG x = r.left + 10; x + 26 < r.right; x += 60) {
                    v.add(x, y, x + 16, y + 16);
                    ++boxes;
                }
        }
        QTemporaryDir dir;
        const QString path = dir.filePath("set-up.pdf");
        ASSERT_EQ(vld::qt::PrintViewToPdf(v.view, path), pages);
        QProcess info;
        info.start(QStringLiteral("/usr/bin/pdfinfo"), {QStringLiteral("-f"), QStringLiteral("1"),
                                                        QStringLiteral("-l"), QString::number(pages), path});
        ASSERT_TRUE(info.waitForFinished(-1));
        const QString sizes = QString::fromUtf8(info.readAllStandardOutput());
        for (int page = 1; page <= pages; ++page)
            EXPECT_TRUE(sizes.contains(QRegularExpression(
                QStringLiteral("Page +%1 size: +%2").arg(page).arg(QLatin1String(c.size)))))
                << sizes.toStdString();
        QProcess render;
        render.start(QStringLiteral("/usr/bin/pdftoppm"),
                     {QStringLiteral("-r"), QStringLiteral("40"), QStringLiteral("-gray"), path,
                      dir.filePath("page")});
        ASSERT_TRUE(render.waitForFinished(-1));
        int found = 0;
        const QStringList rendered =
            QDir(dir.path()).entryList({QStringLiteral("page-*.pgm")}, QDir::Files, QDir::Name);
        EXPECT_EQ(rendered.size(), pages);
        for (const QString& name : rendered) found += Blobs(QImage(dir.filePath(name)));
        EXPECT_EQ(found, boxes);
    }
}

TEST(QtPrinting, ATwoPageModelPrintsTwoPagesToPdf) {
    // Letter paper, one-inch margins: 6.5 x 9 inches of page, 624 x 864 units at 96 per inch.
    QtView v(SIZE{1000, 500});
    v.add(10, 10, 100, 100);
    v.add(700, 10, 800, 100);
    v.view.ComputePageSize();
    ASSERT_EQ(v.view.GetPageCount(), 2);
    QTemporaryDir dir;
    const QString path = dir.filePath("model.pdf");
    EXPECT_EQ(vld::qt::PrintViewToPdf(v.view, path), 2);
    QFile pdf(path);
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    const QByteArray bytes = pdf.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF"));
    EXPECT_EQ(bytes.count("/Type /Page\n") + bytes.count("/Type /Page\r") + bytes.count("/Type /Page/") +
                  bytes.count("/Type /Page>") + bytes.count("/Type /Page "),
              2)
        << "two page objects";
    // The view's mapping is its own again.
    EXPECT_EQ(v.view.GetLogicalExtent(), v.view.GetDeviceExtent());
}

// A print into a PDF keeps the print dialog's colour choice: in grayscale a picture goes in as
// grey levels (its image's colour space); the printer keeps the file's name it was given.
TEST(QtPrinting, APdfPrintKeepsTheColourChoice) {
    QTemporaryDir dir;
    const struct {
        QPrinter::ColorMode mode;
        const char* space;
        const char* notSpace;
    } cases[] = {{QPrinter::Color, "/ColorSpace /DeviceRGB", "/ColorSpace /DeviceGray"},
                 {QPrinter::GrayScale, "/ColorSpace /DeviceGray", "/ColorSpace /DeviceRGB"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.space);
        const QString path = dir.filePath(QStringLiteral("colour.pdf"));
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path);
        printer.setColorMode(c.mode);
        std::string why;
        ASSERT_TRUE(vld::qt::PrintPages(
            printer,
            [](QPainter& painter, QPagedPaintDevice&) {
                QImage picture(64, 64, QImage::Format_RGB32);
                picture.fill(Qt::red);
                painter.drawImage(QRect(0, 0, 400, 400), picture);
                return true;
            },
            &why))
            << why;
        EXPECT_EQ(printer.outputFileName(), path);
        QFile pdf(path);
        ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
        const QByteArray bytes = pdf.readAll();
        EXPECT_TRUE(bytes.startsWith("%PDF"));
        EXPECT_TRUE(bytes.contains(c.space));
        EXPECT_FALSE(bytes.contains(c.notSpace));
    }
}

// The PDF goes to the file of the very name the print dialog shows, whatever its bytes; a name
// whose folder is missing fails and leaves the next print whole.
TEST(QtPrinting, APdfGoesToTheFileOfItsVeryName) {
    namespace fs = std::filesystem;
    vld::testing::TempDir dir{"qt-print-names"};
    const struct {
        std::string name;
        bool printed;
    } rows[] = {
        {"caf\xe9 R&D.pdf", true},
        {"missing\xe9/x.pdf", false},
        {"\xd0\xbf\xd0\xb0\xd0\xbf\xd0\xba\xd0\xb0 \xe4\xb8\xad.pdf", true},
        {"a\xff" "b.pdf", true},
    };
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path file = dir / row.name;
        printer.setOutputFileName(vld::FileNameToQt(file.string()));
        std::string why;
        const bool printed = vld::qt::PrintPages(
            printer, [](QPainter& painter, QPagedPaintDevice&) { painter.drawRect(10, 10, 100, 100); return true; }, &why);
        EXPECT_EQ(printed, row.printed) << why;
        EXPECT_EQ(fs::is_regular_file(file), row.printed);
        if (row.printed) EXPECT_EQ(vld::testing::slurp(file).substr(0, 4), "%PDF");
    }
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a\xff" "b.pdf", "caf\xe9 R&D.pdf",
                                               "\xd0\xbf\xd0\xb0\xd0\xbf\xd0\xba\xd0\xb0 \xe4\xb8\xad.pdf"}));
}

TEST(QtPrinting, BitmapsAreRenderedOnQtSurfaces) {
    QtView v(SIZE{300, 200});
    v.add(10, 10, 50, 50);
    vld::qt::QtRasterFactory raster;
    CODViewport::SetDefaultRasterFactory(&raster);
    CDib dib;
    ASSERT_TRUE(v.view.RenderToDib(dib, nullptr));
    CODViewport::SetDefaultRasterFactory(nullptr);
    EXPECT_EQ(dib.GetWidth(), 300);
    EXPECT_EQ(dib.GetHeight(), 200);
    const CPicture& p = dib.GetPicture();
    // The box's edge is drawn, the canvas around it is the canvas colour.
    EXPECT_NE(p.pixels[10 * 300 + 30], p.pixels[100 * 300 + 200]);
    EXPECT_EQ(p.pixels[100 * 300 + 200], v.model->GetCanvasColor() & 0xFFFFFF);
}

TEST(QtPrinting, WithoutPrintersThePageSettingsFallBack) {
    vld::qt::QtPrinterService printers;
    SetPrinterService(&printers);
    CODPageSettings s;
    s.ResetToDefaults(true);
    if (!s.m_names) {
        EXPECT_EQ(s.GetPaperSize(), CSize(8500, 11000));
        EXPECT_EQ(s.GetPrinterMargins(PSD_INTHOUSANDTHSOFINCHES), CRect(250, 250, 250, 190));
    }
    // Names point at a printer by name; a block that is not well formed names none.
    const CGlobalBlock names = vld::qt::QtPrinterService::MakeNames("Laser");
    EXPECT_EQ(vld::qt::QtPrinterService::DeviceName(names), QString("Laser"));
    CGlobalBlock broken = names;
    broken[2] = 0xF0;
    EXPECT_TRUE(vld::qt::QtPrinterService::DeviceName(broken).isEmpty());
    // The application's printer follows the settings.
    printers.SetApplicationPrinter(&names, nullptr);
    CGlobalBlock n, m;
    ASSERT_TRUE(printers.GetDefaults(n, m));
    EXPECT_EQ(n, names);
    SetPrinterService(nullptr);
}

// ---- drag and drop through Qt's drag events ----

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QTest>

#include "vld/diagram/controller/dragdrop.h"
#include "vld/diagram/mvc/viewwnd.h"
#include "vld/qt_dragdrop.h"
#include "vld/qt_window_host.h"

namespace {

// A view in a Qt window host with Qt's clipboard and drag and drop installed.
struct QtDropView {
    QtDropView() {
        AfxSetClipboard(&clipboard);
        AfxSetDragDrop(&dragDrop);
        AfxOleSetEnabled(TRUE);
        model->SetCanvasSize(SIZE{1000, 800});
        model->SetControlsDisabled(TRUE);
        view.m_bSnapToGrid = 0;
        view.SetModel(model.get());
        window.SetViewport(&view);
        host.SetWindow(&window);
        host.resize(400, 300);
        EXPECT_TRUE(view.AttachWindow(&window, nullptr));
        view.OnInitialUpdate();
    }
    ~QtDropView() {
        view.GetODController()->ClearSelection();
        model->GetTransactionModel()->Reset();
        AfxOleSetEnabled(FALSE);
        AfxSetDragDrop(nullptr);
        AfxSetClipboard(nullptr);
    }
    // Enters at the first point, moves to the second and drops with the action; answers
    // whether the drop was taken.
    bool drop(QMimeData& mime, QPoint from, QPoint to, Qt::DropAction action, Qt::KeyboardModifiers keys = {}) {
        QDragEnterEvent enter(from, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, keys);
        QApplication::sendEvent(&host, &enter);
        if (!enter.isAccepted()) return false;
        QDragMoveEvent over(to, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, keys);
        QApplication::sendEvent(&host, &over);
        QDropEvent dropped(QPointF(to), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, keys);
        dropped.setDropAction(action);
        QApplication::sendEvent(&host, &dropped);
        return dropped.isAccepted();
    }

    QtClipboard clipboard;
    vld::qt::QtDragDrop dragDrop{clipboard};
    vld::qt::QtWindowHost host;
    CViewportWnd window{&host};
    SmartPtr<CODModel> model{new CODModel};
    CODViewport view;
};

}  // namespace

TEST(QtDragDrop, QtDragEventsDropTextAndComponentsAndRefuseShortData) {
    QtDropView v;
    // Text is centred on the drop point.
    QMimeData text;
    text.setText("Hi");
    EXPECT_TRUE(v.drop(text, QPoint(200, 100), QPoint(200, 100), Qt::MoveAction));
    ASSERT_EQ(v.model->GetChildCount(), 1);
    EXPECT_EQ(v.model->GetChild(0)->GetBounds().CenterPoint(), CPoint(200, 100));
    v.model->Undo();

    // Components: a copy with Ctrl lands 40 to the right.
    CTestBox* a = MakeBox(10, 10, 50, 50);
    v.model->AppendChild(a);
    CODController* ctl = v.view.GetODController();
    ctl->Select(a);
    ctl->OnCmdMsg(ID_EDIT_COPY, CN_COMMAND, nullptr, nullptr);
    const QByteArray stream = QGuiApplication::clipboard()->mimeData()->data("application/x-quorlane");
    ASSERT_FALSE(stream.isEmpty());
    QByteArray withPoint(8, '\0');
    withPoint[0] = 30;
    withPoint[4] = 30;
    withPoint += stream;
    QMimeData components;
    components.setData("application/x-quorlane", withPoint);
    EXPECT_TRUE(v.drop(components, QPoint(30, 30), QPoint(70, 30), Qt::CopyAction, Qt::ControlModifier));
    ASSERT_EQ(v.model->GetChildCount(), 2);
    EXPECT_EQ(v.model->GetChild(1)->GetBounds(), CRect(50, 10, 90, 50));
    EXPECT_EQ(a->GetBounds(), CRect(10, 10, 50, 50));

    // Fewer than the press point's 8 bytes: refused, nothing changes.
    QMimeData shortData;
    shortData.setData("application/x-quorlane", QByteArray(5, '\x01'));
    EXPECT_FALSE(v.drop(shortData, QPoint(30, 30), QPoint(70, 30), Qt::MoveAction));
    EXPECT_EQ(v.model->GetChildCount(), 2);
}

// A model that takes no edits (a host made its document read-only; or outside design mode)
// takes nothing dropped from elsewhere, as it takes no paste: text and components are refused
// whatever the keys, and it takes them again once writable.
TEST(QtDragDrop, AModelThatTakesNoEditsRefusesDroppedTextAndComponents) {
    QtDropView v;
    CTestBox* a = MakeBox(10, 10, 50, 50);
    v.model->AppendChild(a);
    CODController* ctl = v.view.GetODController();
    ctl->Select(a);
    ctl->OnCmdMsg(ID_EDIT_COPY, CN_COMMAND, nullptr, nullptr);
    QByteArray components(8, '\0');
    components[0] = 30;
    components[4] = 30;
    components += QGuiApplication::clipboard()->mimeData()->data("application/x-quorlane");
    ctl->ClearSelection();
    struct Case {
        const char* what;
        bool readOnly;
        bool design;
    } const cases[] = {{"read-only", true, true}, {"outside design mode", false, false}};
    for (const Case& k : cases) {
        v.model->SetEditReadOnly(k.readOnly);
        v.model->SetControlsDisabled(k.design);
        QMimeData text;
        text.setText("Hi");
        QMimeData stream;
        stream.setData("application/x-quorlane", components);
        EXPECT_FALSE(v.drop(text, QPoint(200, 100), QPoint(200, 100), Qt::MoveAction)) << k.what;
        EXPECT_FALSE(v.drop(stream, QPoint(30, 30), QPoint(70, 30), Qt::MoveAction)) << k.what;
        EXPECT_FALSE(v.drop(stream, QPoint(30, 30), QPoint(70, 30), Qt::CopyAction, Qt::ControlModifier)) << k.what;
        EXPECT_EQ(v.model->GetChildCount(), 1) << k.what;
        EXPECT_EQ(v.model->GetTransactionModel()->GetUndoCount(), 0) << k.what;
        // The paste command, were it reached, takes nothing either.
        ctl->OnCmdMsg(ID_EDIT_PASTE, CN_COMMAND, nullptr, nullptr);
        EXPECT_EQ(v.model->GetChildCount(), 1) << k.what;

        // Writable again: the next drop is taken.
        v.model->SetEditReadOnly(FALSE);
        v.model->SetControlsDisabled(TRUE);
        EXPECT_TRUE(v.drop(text, QPoint(200, 100), QPoint(200, 100), Qt::MoveAction)) << k.what;
        ASSERT_EQ(v.model->GetChildCount(), 2) << k.what;
        EXPECT_EQ(v.model->GetChild(1)->GetBounds().CenterPoint(), CPoint(200, 100)) << k.what;
        v.model->Undo();
        EXPECT_EQ(v.model->GetChildCount(), 1) << k.what;
    }
}

// The application keeps the widget that took a drag's entry as the target of the drag's moves
// and its drop: a sheet hidden or closed mid-drag (its document closed by a host) is left by the
// drag at once, so the drag's next move reaches nothing that is gone, and a later drag works.
TEST(QtDragDrop, ATargetHiddenOrRevokedMidDragIsLeftByTheDrag) {
    struct Recorder : QObject {
        int moves = 0, leaves = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::DragMove || e->type() == QEvent::Drop) ++moves;
            if (e->type() == QEvent::DragLeave) ++leaves;
            return false;
        }
    };
    for (const bool revoke : {false, true}) {
        QtDropView v;
        v.host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&v.host));
        CODDropTarget* target = v.view.GetODController()->GetDropTarget();
        ASSERT_NE(target, nullptr);
        QWidget elsewhere;
        elsewhere.setAcceptDrops(true);
        QMimeData text;
        text.setText("Hi");
        QDragEnterEvent enter(QPoint(200, 100), Qt::CopyAction | Qt::MoveAction, &text, Qt::LeftButton, {});
        QApplication::sendEvent(&v.host, &enter);
        ASSERT_TRUE(enter.isAccepted()) << revoke;
        ASSERT_FALSE(target->GetDroppedCopies().IsEmpty()) << revoke;
        Recorder recorder;
        v.host.installEventFilter(&recorder);
        if (revoke) target->Revoke();
        else v.host.hide();
        EXPECT_EQ(recorder.leaves, 1) << revoke;
        // The drag's next move and its drop, as the window system hands them on.
        QDragMoveEvent over(QPoint(20, 20), Qt::CopyAction | Qt::MoveAction, &text, Qt::LeftButton, {});
        QApplication::sendEvent(&elsewhere, &over);
        QDropEvent dropped(QPointF(20, 20), Qt::CopyAction | Qt::MoveAction, &text, Qt::LeftButton, {});
        QApplication::sendEvent(&elsewhere, &dropped);
        EXPECT_EQ(recorder.moves, 0) << revoke;
        EXPECT_TRUE(target->GetDroppedCopies().IsEmpty()) << revoke;
        EXPECT_EQ(v.model->GetChildCount(), 0) << revoke;
        v.host.removeEventFilter(&recorder);

        // A later drag on the sheet, shown and registered again, is taken.
        if (revoke) ASSERT_TRUE(target->Register(&v.view));
        else v.host.show();
        EXPECT_TRUE(v.drop(text, QPoint(200, 100), QPoint(200, 100), Qt::MoveAction)) << revoke;
        EXPECT_EQ(v.model->GetChildCount(), 1) << revoke;
    }
}

// A drop takes the effect its target answered over the drop point, whatever the keys propose:
// the drag's source learns from the drop's action whether its components left it. A target that
// refused the last move is not asked to drop, and ends its feedback.
TEST(QtDragDrop, ADropTakesTheEffectItsTargetAnswered) {
    struct Target : COleDropTarget {
        DROPEFFECT enterAnswer = DROPEFFECT_NONE, overAnswer = DROPEFFECT_NONE, dropped = DROPEFFECT_NONE;
        std::string calls;
        DROPEFFECT OnDragEnter(CWnd*, COleDataObject*, DWORD, CPoint) override {
            calls += "enter ";
            return enterAnswer;
        }
        DROPEFFECT OnDragOver(CWnd*, COleDataObject*, DWORD, CPoint) override {
            calls += "over ";
            return overAnswer;
        }
        BOOL OnDrop(CWnd*, COleDataObject*, DROPEFFECT effect, CPoint) override {
            calls += "drop";
            dropped = effect;
            return TRUE;
        }
        void OnDragLeave(CWnd*) override { calls += "leave"; }
    };
    const struct {
        const char* what;
        DROPEFFECT enter, over;
        Qt::KeyboardModifiers keys;
        bool taken;
        Qt::DropAction action;
        const char* calls;
    } cases[] = {
        {"a copy where the keys propose a move", DROPEFFECT_COPY, DROPEFFECT_COPY, {}, true, Qt::CopyAction,
         "enter over drop"},
        {"a move where the keys propose a copy", DROPEFFECT_MOVE, DROPEFFECT_MOVE, Qt::ControlModifier, true,
         Qt::MoveAction, "enter over drop"},
        {"refused over the drop point", DROPEFFECT_COPY, DROPEFFECT_NONE, {}, false, Qt::IgnoreAction,
         "enter over leave"},
    };
    QtClipboard clipboard;
    vld::qt::QtDragDrop dragDrop{clipboard};
    vld::qt::QtWindowHost host;
    CViewportWnd window{&host};
    host.resize(400, 300);
    for (const auto& k : cases) {
        Target target;
        target.enterAnswer = k.enter;
        target.overAnswer = k.over;
        ASSERT_TRUE(dragDrop.RegisterTarget(&window, &target)) << k.what;
        QMimeData mime;
        mime.setText("Hi");
        const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
        QDragEnterEvent enter(QPoint(20, 20), actions, &mime, Qt::LeftButton, k.keys);
        QApplication::sendEvent(&host, &enter);
        QDragMoveEvent over(QPoint(40, 20), actions, &mime, Qt::LeftButton, k.keys);
        QApplication::sendEvent(&host, &over);
        QDropEvent dropped(QPointF(40, 20), actions, &mime, Qt::LeftButton, k.keys);
        QApplication::sendEvent(&host, &dropped);
        EXPECT_EQ(dropped.isAccepted(), k.taken) << k.what;
        if (k.taken) EXPECT_EQ(dropped.dropAction(), k.action) << k.what;
        EXPECT_EQ(target.calls, k.calls) << k.what;
        if (k.taken) EXPECT_EQ(target.dropped, k.over) << k.what;
        dragDrop.RevokeTarget(&target);
    }
}

// A view in a Qt window renders bitmaps on the window host's own surfaces; the process's
// default factory serves views whose window offers none.
TEST(QtPrinting, TheWindowHostOffersItsOwnBitmaps) {
    vld::qt::QtRasterFactory fallback;
    struct Case {
        const char* what;
        bool qtWindow;
        IODRasterFactory* byDefault;
        bool renders;
    };
    const Case cases[] = {
        {"Qt window, no default", true, nullptr, true},
        {"Qt window and a default", true, &fallback, true},
        {"headless window with the default", false, &fallback, true},
        {"headless window, no default", false, nullptr, false},
    };
    for (const Case& k : cases) {
        CODViewport::SetDefaultRasterFactory(k.byDefault);
        QtDropView qt;
        QtView headless(SIZE{1000, 800});
        CODViewport& view = k.qtWindow ? qt.view : headless.view;
        CODModel& model = k.qtWindow ? *qt.model : *headless.model;
        CTestBox* box = MakeBox(10, 10, 50, 50);
        model.AppendChild(box);
        if (k.qtWindow) {
            EXPECT_EQ(view.GetRasterFactory(), static_cast<IODRasterFactory*>(&qt.host)) << k.what;
        }
        CDib dib;
        EXPECT_EQ(view.RenderToDib(dib, nullptr) != FALSE, k.renders) << k.what;
        CODViewport::SetDefaultRasterFactory(nullptr);
        if (!k.renders) continue;
        ASSERT_EQ(dib.GetWidth(), 1000) << k.what;
        ASSERT_EQ(dib.GetHeight(), 800) << k.what;
        const CPicture& p = dib.GetPicture();
        EXPECT_NE(p.pixels[10 * 1000 + 30], p.pixels[400 * 1000 + 500]) << k.what << ": the box's edge is drawn";
        EXPECT_EQ(p.pixels[400 * 1000 + 500], model.GetCanvasColor() & 0xFFFFFF) << k.what;
    }
}

// A drag shows the program's moving and copying cursors, drawn as the window host draws them
// with the arrow's point at the picture's centre, where Qt puts a drag cursor's hot spot.
TEST(QtDragDrop, DragsShowTheProgramsMoveAndCopyCursors) {
    QtDropView v;
    COleDataSource data;
    data.CacheData(CF_TEXT, std::vector<BYTE>{'H', 'i', 0});
    QDrag* drag = v.dragDrop.CreateDrag(data, &v.host, nullptr);
    ASSERT_NE(drag, nullptr);
    EXPECT_EQ(drag->parent(), &v.host);
    EXPECT_TRUE(drag->mimeData()->hasText());
    const struct {
        Qt::DropAction action;
        UINT cursor;
    } cases[] = {{Qt::MoveAction, 1026}, {Qt::CopyAction, 1027}};
    QImage seen[2];
    for (int i = 0; i < 2; ++i) {
        const QPixmap picture = drag->dragCursor(cases[i].action);
        ASSERT_FALSE(picture.isNull()) << cases[i].cursor;
        const QCursor drawn = vld::qt::QtWindowHost::CursorFor(cases[i].cursor);
        const QPoint hot = drawn.hotSpot();
        const QImage own = drawn.pixmap().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        seen[i] = picture.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QPoint origin(seen[i].width() / 2 - hot.x(), seen[i].height() / 2 - hot.y());
        EXPECT_EQ(seen[i].copy(QRect(origin, own.size())), own) << cases[i].cursor;
        EXPECT_NE(seen[i].pixel(seen[i].width() / 2, seen[i].height() / 2), 0u) << "the point is at the centre";
    }
    EXPECT_NE(seen[0], seen[1]) << "moving and copying look different";
    delete drag;
}

// A press released before the pointer has moved the drag distance is a click: no drag starts, and
// the release reaches the window only once the caller has had the click.
TEST(QtDragDrop, APressReleasedWhereItBeganStartsNoDrag) {
    QtDropView v;
    v.host.show();
    v.dragDrop.SetSourceWidget(&v.host);
    struct Releases : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            count += e->type() == QEvent::MouseButtonRelease;
            return false;
        }
    } releases;
    v.host.installEventFilter(&releases);
    QTest::mousePress(&v.host, Qt::LeftButton, {}, QPoint(30, 30));
    QMetaObject::invokeMethod(&v.host, [&v] { QTest::mouseRelease(&v.host, Qt::LeftButton, {}, QPoint(31, 30)); },
                              Qt::QueuedConnection);
    COleDataSource data;
    data.CacheData(CF_TEXT, std::vector<BYTE>{'H', 'i', 0});
    EXPECT_EQ(v.dragDrop.DoDragDrop(data, DROPEFFECT_COPY | DROPEFFECT_MOVE, nullptr), DROPEFFECT_NONE);
    EXPECT_TRUE(v.host.findChildren<QDrag*>().isEmpty());
    EXPECT_EQ(releases.count, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(releases.count, 1);
    v.host.removeEventFilter(&releases);
}

// ---- the in-place editor in a real view ----

#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPointer>

#include "vld/diagram/property.h"
#include "vld/recording_dc.h"

namespace {

// Types into the view's in-place editor as the keyboard does: a press and a release each.
void typeInto(QPointer<QWidget> w, int key, const QString& text = {}) {
    for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        if (!w) return;
        QKeyEvent e(type, key, Qt::NoModifier, text);
        QApplication::sendEvent(w.data(), &e);
    }
}

}  // namespace

// Return ends a single-line edit through the view's own key handling (the edit ends, the text
// takes no line break); a multi-line text takes Return as a new line.
TEST(QtInPlaceEdit, ReturnEndsASingleLineEditAndIsANewLineInAMultiLineText) {
    for (bool multiline : {false, true}) {
        QtDropView v;
        auto* text = new CODTextComponent;
        {
            CRecordingDC dc;
            text->CreateInRect(RECT{40, 40, 240, 80}, &dc);
        }
        text->SetText("abc");
        text->SetProperty(CODBoolProperty(OD_PROP_MULTILINE, multiline));
        v.model->AppendChild(text);
        CODController* ctl = v.view.GetODController();
        ctl->BeginTextEdit(0, 140, 60);
        ASSERT_NE(text->GetEditor(), nullptr) << multiline;
        QPointer<QWidget> w = v.host.findChild<QWidget*>(QStringLiteral("inPlaceEditor"));
        ASSERT_TRUE(w) << multiline;
        typeInto(w, Qt::Key_X, QStringLiteral("x"));
        typeInto(w, Qt::Key_Return, QStringLiteral("\r"));
        if (!multiline) {
            EXPECT_EQ(text->GetEditor(), nullptr) << "the edit ended";
            EXPECT_EQ(text->GetText(), "x");
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            EXPECT_TRUE(w.isNull()) << "the editor's widget went";
        } else {
            ASSERT_NE(text->GetEditor(), nullptr) << "still editing";
            typeInto(w, Qt::Key_Y, QStringLiteral("y"));
            EXPECT_EQ(text->GetEditorText(), "x\r\ny");
            ctl->EndTextEdit(0, 0, 0);
            EXPECT_EQ(text->GetText(), "x\r\ny");
        }
    }
}
