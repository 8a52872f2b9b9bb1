#include "demo_window.h"

#include <QFileInfo>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "vld/qt_file_dialog.h"
#include "vld/qt_file_names.h"
#include "vld/replacingfile.h"
#include "vld/wholefile.h"

namespace {

// ---- the sample drawing ----

void setLine(CODComponent* c, COLORREF color, int width) {
    CODLineProperties line;
    c->GetProperty(OD_PROP_LINE, line);
    line.SetTransparent(FALSE);
    line.SetColor(color);
    line.SetLogicalWidth(width);
    c->SetProperty(line);
}

void setFill(CODComponent* c, COLORREF color) {
    CODFillProperties fill;
    c->GetProperty(OD_PROP_FILL, fill);
    fill.SetTransparent(FALSE);
    fill.SetColor(color);
    c->SetProperty(fill);
}

void setFont(CODComponent* c, int points, COLORREF color, int weight) {
    CODFontProperties font;
    c->GetProperty(OD_PROP_FONT, font);
    font.SetFaceName("Arial");
    font.SetPointSize(points);
    font.SetColor(color);
    font.SetWeight(weight);
    c->SetProperty(font);
}

// A block with inputs on the left and outputs on the right.
CODSymbolComponent* block(CRect body, int inputs, int outputs, COLORREF fill, const char* name) {
    auto* s = new CODSymbolComponent;
    auto* r = new CODRectComponent;
    r->Create(body.left, body.top, body.right, body.bottom);
    setFill(r, fill);
    setLine(r, RGB(0, 50, 140), 2);
    s->AppendChild(r);
    for (int i = 0; i < inputs; ++i) {
        auto* port = new CODCirclePort;
        port->Create(body.left, body.top + (i + 1) * body.Height() / (inputs + 1), 4);
        s->AddPort(port);
    }
    for (int i = 0; i < outputs; ++i) {
        auto* port = new CODCirclePort;
        port->Create(body.right, body.top + (i + 1) * body.Height() / (outputs + 1), 4);
        s->AddPort(port);
    }
    s->ResetCenterPort();
    s->SetPortsVisible(TRUE);
    s->SetName(name);
    CQtMeasureDC dc;
    if (CODLabelComponent* label = s->AddLabelAt(name, 1, &dc)) {
        setFont(label, 10, RGB(0, 50, 140), FW_BOLD);
        label->OffsetSpacing(0, -16);
    }
    CODRgn region;
    s->UpdateRegion(region, FALSE);
    return s;
}

}  // namespace

void newDrawing(CODModel& m) {
    m.SetCanvasSize(SIZE{1400, 1000});
    m.SetCanvasColor(RGB(255, 255, 255));
    m.SetModifiedFlag(FALSE);
}

// A rectangle, an ellipse, a text and two blocks; the link between them is made by the
// controller once the view is up.
void buildSample(CODModel& m) {
    newDrawing(m);
    auto* r = new CODRectComponent;
    r->Create(60, 60, 240, 170);
    setFill(r, RGB(255, 236, 179));
    setLine(r, RGB(160, 110, 0), 2);
    m.AppendChild(r);
    auto* e = new CODEllipseComponent;
    e->Create(300, 70, 460, 180);
    setFill(e, RGB(200, 235, 200));
    setLine(e, RGB(30, 120, 30), 2);
    m.AppendChild(e);
    auto* t = new CODTextComponent;
    CQtMeasureDC dc;
    t->CreateInRect(RECT{520, 90, 760, 150}, &dc);
    t->SetText("Select, drag, Delete, Undo");
    setFont(t, 12, RGB(40, 40, 40), FW_NORMAL);
    m.AppendChild(t);
    m.AppendChild(block(CRect(100, 280, 240, 380), 2, 1, RGB(200, 225, 255), "Source"));
    m.AppendChild(block(CRect(460, 300, 600, 400), 1, 2, RGB(255, 215, 215), "Filter"));
}

// The out port of the first block to the in port of the second, through the controller.
void linkBlocks(CODModel& m, CODController& ctl) {
    CODSymbolComponent* from = nullptr;
    CODSymbolComponent* to = nullptr;
    for (int i = 0; i < m.GetChildCount(); ++i)
        if (auto* s = dynamic_cast<CODSymbolComponent*>(m.GetChild(i)); s && s->GetPortCount() > 1) (from ? to : from) = s;
    if (!from || !to) return;
    CODPortComponent* out = from->GetPort(from->GetPortCount() - 1);
    CODPortComponent* in = to->GetPort(0);
    const POINT a = out->GetLocation(), b = in->GetLocation();
    const int midX = (a.x + b.x) / 2;
    ctl.CreateLinkCommandFull({a, POINT{midX, a.y}, POINT{midX, b.y}, b}, out, in, nullptr, new CODArrowEndpoint);
}

// ---- files ----

SmartPtr<CODModel> readModel(const std::string& path, std::string& error) {
    std::string why;
    const std::optional<std::string> read = vld::files::ReadWholeFile(path, &why);
    if (!read) {
        error = "Cannot open " + path + ": " + why;
        return {};
    }
    try {
        CArchive ar{std::span<const BYTE>(reinterpret_cast<const BYTE*>(read->data()), read->size())};
        CObject* o = ar.ReadObject(RUNTIME_CLASS(CODModel));
        return SmartPtr<CODModel>(static_cast<CODModel*>(o));
    } catch (const CException&) {
        error = path + " holds no diagram model";
    } catch (const std::exception& e) {
        error = path + ": " + e.what();
    }
    return {};
}

// As documents are saved: a new file beside the old one, put in its place once it is whole and
// on the disk, so a failed save leaves the old drawing as it was. Writing the record clears the
// model's mark of changes: a file not put in place leaves the mark as it was.
bool writeModel(CODModel& m, const std::string& path, std::string* why) {
    vld::ReplacingFile file(path);
    if (!file.Open()) {
        if (why) *why = file.Reason();
        return false;
    }
    const BOOL wasModified = m.IsModified();
    std::vector<BYTE> bytes;
    {
        CArchive ar(bytes);
        ar.WriteObject(&m);
    }
    if (file.Write(bytes) && file.Commit()) return true;
    m.SetModifiedFlag(wasModified);
    if (why) *why = file.Reason();
    return false;
}

// ---- the window's files ----

QString WithDrawingSuffix(const QString& name) {
    if (name.isEmpty() || !QFileInfo(name).suffix().isEmpty()) return name;
    return name + QLatin1Char('.') + QLatin1String(kDrawingSuffix);
}

namespace {

const QString kProgram = QStringLiteral("Diagram demo");

QString DrawingFilter() { return QStringLiteral("Diagrams (*.%1);;All files (*)").arg(QLatin1String(kDrawingSuffix)); }

// A name from the program's own file dialog (the same on every desktop, so a name typed
// without an extension is given the drawings' one); empty when the user cancels.
QString ChooseFile(QWidget* parent, const QString& title, QFileDialog::AcceptMode mode) {
    QFileDialog dialog(parent, title, QString(), DrawingFilter());
    vld::qt::UseQuietIcons(dialog);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(mode);
    dialog.setFileMode(mode == QFileDialog::AcceptSave ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (mode == QFileDialog::AcceptSave) dialog.setDefaultSuffix(QLatin1String(kDrawingSuffix));
    for (;;) {
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
        // A wildcard entered as a name to save under filters the list; it names no file.
        if (mode != QFileDialog::AcceptSave || !QtFileDialog::TakePattern(dialog, dialog.selectedFiles().first()))
            return dialog.selectedFiles().first();
    }
}

}  // namespace

DemoWindow::~DemoWindow() {
    AfxSetClipboard(nullptr);
    // The view and its window object go before the widget they paint in.
    QWidget* host = m_canvas->host;
    m_canvas.reset();
    delete host;
}

void DemoWindow::Show(SmartPtr<CODModel> model, std::string path, const QString& untitled) {
    auto canvas = std::make_unique<Canvas>();
    canvas->host = new vld::qt::QtWindowHost(this);
    canvas->window.SetViewport(&canvas->view);
    canvas->host->SetWindow(&canvas->window);
    model->SetControlsDisabled(TRUE);  // design mode: the mouse edits
    canvas->view.SetModel(model.get());
    canvas->view.AttachWindow(&canvas->window, nullptr);
    canvas->view.OnInitialUpdate();
    if (CODController* ctl = canvas->view.GetODController()) {
        ctl->SetCommandHost(&m_commandHost);
        ctl->SetFileDialog(&m_fileDialog);
    }
    for (auto& [action, id] : m_commands) canvas->host->addAction(action);

    // The old canvas goes as the destructor takes it: its view before its widget.
    QWidget* old = takeCentralWidget();
    setCentralWidget(canvas->host);
    m_canvas.swap(canvas);
    canvas.reset();
    delete old;
    // The controller's accelerator table: keys the view gets go to its commands first.
    m_canvas->host->installEventFilter(this);
    m_model = std::move(model);
    m_path = std::move(path);
    m_untitled = untitled;
    m_canvas->host->setFocus();
    UpdateTitle();
}

QString DemoWindow::Name() const {
    return m_path.empty() ? m_untitled : vld::FileNameToQt(std::filesystem::path(m_path).filename().string());
}

void DemoWindow::UpdateTitle() {
    setWindowTitle(QStringLiteral("%1 - %2[*]").arg(kProgram, vld::TitleText(Name())));
    setWindowModified(m_model->IsModified());
}

bool DemoWindow::MaySave() {
    if (!m_model->IsModified()) return true;
    switch (QMessageBox::question(this, kProgram, QStringLiteral("Save changes to %1?").arg(Name()),
                                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes)) {
        case QMessageBox::Yes: return Save();
        case QMessageBox::No: return true;
        default: return false;
    }
}

bool DemoWindow::Save() {
    std::string path = m_path;
    if (path.empty()) {
        const QString chosen = WithDrawingSuffix(ChooseFile(this, QStringLiteral("Save the diagram"), QFileDialog::AcceptSave));
        if (chosen.isEmpty()) return false;
        path = vld::FileNameFromQt(chosen);
    }
    if (std::string why; !writeModel(*m_model, path, &why)) {
        QMessageBox::warning(this, kProgram,
                             QStringLiteral("Cannot write %1\n%2").arg(vld::FileNameToQt(path), QString::fromStdString(why)));
        return false;
    }
    m_path = path;
    m_model->SetModifiedFlag(FALSE);
    UpdateTitle();
    statusBar()->showMessage(QStringLiteral("Saved %1").arg(vld::FileNameToQt(m_path)), 3000);
    return true;
}

void DemoWindow::New() {
    if (!MaySave()) return;
    SmartPtr<CODModel> model(new CODModel);
    newDrawing(*model);
    Show(std::move(model), {}, QStringLiteral("untitled"));
    UpdateCommands();
}

void DemoWindow::Open() {
    if (!MaySave()) return;
    const QString chosen = ChooseFile(this, QStringLiteral("Open a diagram"), QFileDialog::AcceptOpen);
    if (chosen.isEmpty()) return;
    std::string error;
    const std::string path = vld::FileNameFromQt(chosen);
    SmartPtr<CODModel> model = readModel(path, error);
    if (!model) {
        QMessageBox::warning(this, kProgram, vld::FileNameToQt(error));  // names the file
        return;
    }
    Show(std::move(model), path, {});
    UpdateCommands();
}

bool DemoWindow::IsDrawingFile(const std::string& path) const {
    return vld::IsSameFile(path, m_path);
}

bool DemoWindow::IsDrawingFile(const QString& path) const {
    return IsDrawingFile(vld::FileNameFromQt(path));
}
