/*
 * Gives the shell its text conversion, its small drawn pictures and several simple windows.
 * Circuit text is held in code page 1252 while Qt uses Unicode, so the text dialogs show it
 * through ToQt and, on accept, check it with KeepsText before FromQt stores it. When the check
 * fails they show a message and stay open, and m_text keeps its old value. The source window is
 * read-only; its printing measures the page, splits the text by that measure and then draws page
 * by page. The pictures are painted in code, with no image files behind them.
 */
#include "vld/shell/qtshell.h"

#include <QAction>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPrintDialog>
#include <QPrinter>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "vld/circuit/ktsymbol.h"
#include "vld/codepage.h"
#include "vld/msgbox.h"
#include "vld/qt_event_loops.h"
#include "vld/qt_file_names.h"
#include "vld/qt_printing.h"
#include "vld/qt_quiet_print_dialog.h"
#include "vld/shell/dialogs.h"

namespace vld::shell {

QString ToQt(const CString& text) { return ToQt(text.str()); }
// Goes through UTF-8: byte 0x80, the euro sign in code page 1252, arrives as U+20AC.
QString ToQt(const std::string& text) { return QString::fromStdString(vld::text::Cp1252ToUtf8(text)); }
// Code page 1252 has far fewer characters than Unicode; a Greek omega has no byte there. Ask
// KeepsText first about text the user typed.
CString FromQt(const QString& text) { return CString(vld::text::Utf8ToCp1252(text.toStdString())); }
bool KeepsText(const QString& text) { return vld::text::Cp1252Holds(text.toStdString()); }
// Meant for a window's accept. On false the user has seen the message and the focus is back in the
// edit, so the caller only has to return without storing.
bool KeepsEditedText(QWidget* edit, const QString& text) {
    if (KeepsText(text)) return true;
    vld::ui::messageBox(KTEditedTextNotKeptMessage(), "TAvixEx", vld::ui::MB_OK | vld::ui::MB_ICONERROR);
    edit->setFocus();
    return false;
}
std::string FieldNotKeptMessage(const std::string& field) {
    return "The text typed into '" + field +
           "' has characters the circuit's text cannot keep: it was not changed.";
}
QString NameToQt(const CString& name) { return NameToQt(name.str()); }
// File names have a conversion of their own, so this and ToQt must not be swapped.
QString NameToQt(const std::string& name) { return vld::FileNameToQt(name); }

namespace {

QPixmap Canvas(int w, int h) {
    QPixmap pm(w, h);
    // A new pixmap's content is undefined; without the fill, stray pixels could show around the
    // drawing.
    pm.fill(Qt::transparent);
    return pm;
}

}  // namespace

QIcon ErrorImage() {
    QPixmap pm = Canvas(16, 16);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x90, 0, 0), 1));
    p.setBrush(QColor(0xD8, 0x20, 0x20));
    // With antialiasing, a one pixel pen centred on a half coordinate covers whole pixels, which
    // keeps the edges sharp at this size.
    p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    p.setPen(QPen(Qt::white, 2));
    p.drawLine(QPointF(5.5, 5.5), QPointF(10.5, 10.5));
    p.drawLine(QPointF(10.5, 5.5), QPointF(5.5, 10.5));
    return QIcon(pm);
}

QIcon WarningImage() {
    QPixmap pm = Canvas(16, 16);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath tri;
    tri.moveTo(8, 1.5);
    tri.lineTo(15, 14.5);
    tri.lineTo(1, 14.5);
    tri.closeSubpath();
    p.setPen(QPen(QColor(0x80, 0x60, 0), 1));
    p.setBrush(QColor(0xF0, 0xC0, 0x20));
    p.drawPath(tri);
    p.setPen(QPen(Qt::black, 2));
    p.drawLine(QPointF(8, 5.5), QPointF(8, 10));
    p.drawPoint(QPointF(8, 12.5));
    return QIcon(pm);
}

QIcon OutputTabImage() {
    QPixmap pm = Canvas(20, 16);
    QPainter p(&pm);
    p.setPen(QColor(0x40, 0x40, 0x40));
    p.setBrush(Qt::white);
    p.drawRect(2, 1, 15, 13);
    p.setPen(QColor(0x30, 0x60, 0xB0));
    // Lines at y 4, 7 and 10. The odd one is longer, ending at x 14 while the others end at 12, so
    // they look like text.
    for (int y = 4; y <= 11; y += 3) p.drawLine(5, y, 5 + (y % 2 ? 9 : 7), y);
    return QIcon(pm);
}

QIcon TaskListTabImage() {
    QPixmap pm = Canvas(20, 16);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(0x40, 0x40, 0x40));
    p.setBrush(Qt::white);
    p.drawRect(2, 1, 15, 13);
    for (int y = 4; y <= 11; y += 3) {
        p.setPen(QPen(QColor(0x20, 0x90, 0x20), 1.5));
        // Each tick is two strokes meeting at x 5.5, with its line of text to the right at the
        // same y.
        p.drawLine(QPointF(4.5, y), QPointF(5.5, y + 1.5));
        p.drawLine(QPointF(5.5, y + 1.5), QPointF(7.5, y - 1));
        p.setPen(QColor(0x60, 0x60, 0x60));
        p.drawLine(9, y, 15, y);
    }
    return QIcon(pm);
}

QIcon DocumentIcon() {
    QPixmap pm = Canvas(32, 32);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // A sheet with its corner turned down, and two blocks joined on it.
    QPainterPath sheet;
    sheet.moveTo(5.5, 1.5);
    sheet.lineTo(20.5, 1.5);
    sheet.lineTo(27.5, 8.5);
    sheet.lineTo(27.5, 30.5);
    sheet.lineTo(5.5, 30.5);
    sheet.closeSubpath();
    p.setPen(QPen(QColor(0x40, 0x40, 0x40), 1));
    p.setBrush(Qt::white);
    p.drawPath(sheet);
    p.setBrush(QColor(0xD8, 0xD8, 0xD8));
    p.drawPolygon(QPolygonF({QPointF(20.5, 1.5), QPointF(20.5, 8.5), QPointF(27.5, 8.5)}));
    p.setBrush(QColor(0x30, 0x60, 0xB0));
    p.setPen(QPen(QColor(0x20, 0x40, 0x80), 1));
    p.drawRect(QRectF(8.5, 12.5, 6, 6));
    p.drawRect(QRectF(18.5, 21.5, 6, 6));
    p.setPen(QPen(QColor(0x20, 0x90, 0x20), 1.5));
    // Runs from the middle of the first block's right side, 8.5 + 6 = 14.5 and 12.5 + 3 = 15.5, to
    // the middle of the second block's left side at 18.5 and 24.5. Moving a block means moving
    // these points too.
    p.drawPolyline(
        QPolygonF({QPointF(14.5, 15.5), QPointF(16.5, 15.5), QPointF(16.5, 24.5), QPointF(18.5, 24.5)}));
    return QIcon(pm);
}

QCursor TabDragCursor() {
    QPixmap pm = Canvas(32, 32);
    QPainter p(&pm);
    p.setPen(Qt::black);
    p.setBrush(Qt::white);
    // An arrow carrying a tab.
    const QPoint arrow[] = {{0, 0}, {0, 16}, {4, 12}, {8, 19}, {10, 18}, {7, 11}, {12, 11}};
    p.drawPolygon(arrow, 7);
    p.setBrush(QColor(0xE0, 0xE0, 0xE0));
    p.drawRect(12, 18, 16, 9);
    p.drawLine(14, 18, 14, 16);
    p.drawLine(14, 16, 26, 16);
    p.drawLine(26, 16, 26, 18);
    // The hot spot is 0, 0, the arrow's first point, so the tip is what points.
    return QCursor(pm, 0, 0);
}

QPixmap SplashPicture() {
    // Needs no transparent fill, as the gradient covers the whole rectangle.
    QPixmap pm(420, 260);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 260);
    sky.setColorAt(0, QColor(0x10, 0x30, 0x60));
    sky.setColorAt(1, QColor(0x04, 0x10, 0x28));
    p.fillRect(pm.rect(), sky);
    // A signal running through a chain of blocks.
    p.setPen(QPen(QColor(0x50, 0xC0, 0xF0), 2));
    QPainterPath wave;
    for (int x = 0; x <= 420; x += 2) {
        // A sine around y 175 that dies away to the right: its height is 28 at the left edge and
        // about 12 at x 420, since exp(-0.84) is about 0.43.
        const double y = 175 + 28 * std::sin(x / 22.0) * std::exp(-x / 500.0);
        if (x == 0) wave.moveTo(x, y);
        else wave.lineTo(x, y);
    }
    p.drawPath(wave);
    p.setPen(QPen(QColor(0xC0, 0xD8, 0xF0), 1.5));
    p.setBrush(QColor(0x20, 0x48, 0x80));
    for (int i = 0; i < 4; ++i) {
        // Blocks start at x 40, 135, 230 and 325 and are 60 wide, so each joining line spans the
        // gap of 35 to the next one. The last block has no line after it.
        p.drawRoundedRect(QRectF(40 + i * 95, 60, 60, 40), 5, 5);
        if (i < 3) p.drawLine(QPointF(100 + i * 95, 80), QPointF(135 + i * 95, 80));
    }
    QFont f = p.font();
    f.setPointSize(22);
    f.setBold(true);
    p.setFont(f);
    p.setPen(QColor(0xE8, 0xF0, 0xFF));
    p.drawText(QRect(0, 205, 420, 40), Qt::AlignCenter, QStringLiteral("TAvixEx"));
    return pm;
}

// The limit is kept in three places: keys are refused when no room is left, pasted text is
// shortened to fit, and this handler cuts what came in by other ways.
LimitedTextEdit::LimitedTextEdit(int limit, QWidget* parent)
    : PasteSafePlainTextEdit(parent), m_limit(limit) {
    // Whatever reaches the text another way (an input method, a caller) is cut at the limit.
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        // The document counts a closing paragraph mark that is not part of the text, hence the
        // minus one. Cutting emits textChanged again, but the text then fits and the handler
        // returns at once.
        if (document()->characterCount() - 1 <= m_limit) return;
        QTextCursor c(document());
        c.setPosition(m_limit);
        c.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        c.removeSelectedText();
    });
}

// Selected characters count as free, because typing or pasting replaces them. With a limit of 10,
// a full text and 3 characters selected, the room is 10 - (10 - 3) = 3. Text over the limit makes
// it negative.
int LimitedTextEdit::room() const {
    const QTextCursor c = textCursor();
    const int length = document()->characterCount() - 1;
    return m_limit - (length - (c.selectionEnd() - c.selectionStart()));
}

void LimitedTextEdit::keyPressEvent(QKeyEvent* event) {
    const QString text = event->text();
    // Only keys that would add a character are held back. Backspace, the arrows and Ctrl
    // combinations still work in a full text, so the user can shorten or copy it.
    const bool inserts = !text.isEmpty() && (text.at(0).isPrint() || text == QStringLiteral("\r"));
    if (inserts && !(event->modifiers() & Qt::ControlModifier) && room() < 1) {
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

// Keeps the front part that fits and drops the rest. insertPlainText replaces the selection, which
// matches the way room counts it.
void LimitedTextEdit::insertFromMimeData(const QMimeData* source) {
    if (!source || !source->hasText()) return;
    const int space = std::max(room(), 0);
    insertPlainText(source->text().left(space));
}

}  // namespace vld::shell

using vld::shell::FromQt;
using vld::shell::ToQt;

CChildFrame::CChildFrame(QWidget* parent) : QMdiSubWindow(parent) {
    setWindowIcon(vld::shell::DocumentIcon());
    // Ctrl+F4 belongs to the main window, which closes the current document with it. Where the
    // platform's keys give the window's own Close the same key, the key would have two owners
    // while the focus is in the document, and do nothing.
    const QKeySequence closeKey(Qt::CTRL | Qt::Key_F4);
    for (QAction* action : actions()) {
        QList<QKeySequence> keys = action->shortcuts();
        // Only an action that had the key gets a new list, and its other shortcuts stay.
        if (keys.removeAll(closeKey)) action->setShortcuts(keys);
    }
}

// Deleted in the body, the inner widget goes before this class's own members do. With no widget
// set, deleting null does nothing.
CChildFrame::~CChildFrame() { delete widget(); }

void CChildFrame::closeEvent(QCloseEvent* event) {
    // A close that comes from inside a press, a drag, a menu or a box waits until that loop has
    // returned: the command that started it still uses the view and its document.
    if (vld::qt::PutOffClose(*this, *event, m_closeWaiting))
        return;
    // The question may run a dialog that closes this window another way: ask once.
    if (std::function<bool()> query = m_closeQuery) {
        if (!query()) {
            event->ignore();
            return;
        }
    }
    QMdiSubWindow::closeEvent(event);
}

// Keeps the text as it came in m_text, because printing starts from that and not from the edit's
// converted text.
SrcView::SrcView(const CString& text, QWidget* parent) : QDialog(parent), m_text(text) {
    setWindowTitle(QStringLiteral("\"C\" Source code"));
    auto* layout = new QVBoxLayout(this);
    m_edit = new QPlainTextEdit(this);
    m_edit->setReadOnly(true);
    m_edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_edit->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Makes a tab eight spaces wide, measured in the edit's own font, so the font has to be set
    // before this.
    m_edit->setTabStopDistance(8 * QFontMetricsF(m_edit->font()).horizontalAdvance(u' '));
    // The source names its data files as the file system has them.
    m_edit->setPlainText(QString::fromStdString(vld::text::NameToUtf8(text.str())));
    layout->addWidget(m_edit);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    auto* print = new QPushButton(QStringLiteral("Print"), this);
    ok->setDefault(true);
    buttons->addWidget(ok);
    buttons->addWidget(print);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(print, &QPushButton::clicked, this, [this] { onPrint(); });
    resize(640, 480);
}

namespace {

// The page as the printer sees it. Columns and lines are at least 1, so splitting the text always
// has room for a character on each page.
struct PrintGeometry {
    QRectF page;  // device pixels
    QFont font;
    double lineSpacing = 1;
    double ascent = 0;
    int columns = 1;
    int lines = 1;
};

PrintGeometry Geometry(QPrinter& printer) {
    PrintGeometry g;
    // Puts the origin at the paper's corner. Otherwise the printer's own margins would be added to
    // those worked out below.
    printer.setFullPage(true);
    // The paper in tenths of a millimetre, less the margins.
    const QRectF paper = printer.pageLayout().fullRect(QPageLayout::Millimeter);
    const double tenths = 10.0;
    const QRectF logical(SrcView::kMarginMm * tenths, SrcView::kMarginMm * tenths,
                         (paper.width() - 2 * SrcView::kMarginMm) * tenths, (paper.height() - 2 * SrcView::kMarginMm) * tenths);
    // An inch is 254 tenths of a millimetre. At 600 dots per inch one tenth is about 2.36 pixels,
    // so 10 mm, or 100 tenths, come to about 236 pixels.
    const double perTenth = printer.resolution() / 254.0;
    g.page = QRectF(logical.x() * perTenth, logical.y() * perTenth, logical.width() * perTenth,
                    logical.height() * perTenth);
    g.font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    g.font.setPointSizeF(10);
    // Measured for the printer and not the screen, since the page is in printer pixels too.
    const QFontMetricsF fm(g.font, &printer);
    g.lineSpacing = std::max(fm.lineSpacing(), 1.0);
    g.ascent = fm.ascent();
    // The font is fixed in width, so one M stands for every character. The inner maximum avoids
    // dividing by zero, and the outer one keeps a column even on a tiny page.
    g.columns = std::max(1, static_cast<int>(g.page.width() / std::max(fm.horizontalAdvance(u'M'), 1.0)));
    g.lines = std::max(1, static_cast<int>(g.page.height() / g.lineSpacing));
    return g;
}

// Adds the reason on a line of its own if there is one.
void ReportPrintFailure(const std::string& why) {
    vld::ui::messageBox(std::string(SrcView::kPrintFailed) + (why.empty() ? "" : "\r\n" + why), "TAvixEx",
                        vld::ui::MB_OK | vld::ui::MB_ICONERROR);
}

}  // namespace

// Uses the same measure and split as PrintText, so the result is the pages that would be printed.
// It also leaves the printer set to the full page.
std::vector<std::string> SrcView::Paginate(QPrinter& printer, const CString& text) {
    const PrintGeometry g = Geometry(printer);
    return vld::shell::PaginateText(text.str(), g.columns, g.lines);
}

// Measures and splits before printing starts, then draws inside a callback. A false from the
// callback counts as a failed print, which is reported here, so callers need not show a message
// again.
bool SrcView::PrintText(QPrinter& printer, const CString& text) {
    printer.setDocName(QString::fromLatin1(kJobName));
    const PrintGeometry g = Geometry(printer);
    const std::vector<std::string> pages = vld::shell::PaginateText(text.str(), g.columns, g.lines);
    // A print into a file replaces it only once whole: a failure leaves the old file.
    std::string why;
    const bool printed = vld::qt::PrintPages(printer, [&](QPainter& painter, QPagedPaintDevice& device) {
        painter.setFont(g.font);
        painter.setPen(Qt::black);
        for (std::size_t i = 0; i < pages.size(); ++i) {
            // The first page is already open when painting starts, so three pages need two calls.
            // A printer that cannot start a page ends the job.
            if (i > 0 && !device.newPage()) return false;
            const QStringList lines = QString::fromStdString(vld::text::NameToUtf8(pages[i])).split(u'\n');
            // drawText places the baseline, so the ascent is added to keep the first line inside
            // the page. With a top of 100, an ascent of 12 and a spacing of 15, the baselines are
            // 112, 127 and 142.
            double y = g.page.top() + g.ascent;
            for (const QString& line : lines) {
                painter.drawText(QPointF(g.page.left(), y), line);
                y += g.lineSpacing;
            }
        }
        return true;
    }, &why);
    if (!printed) ReportPrintFailure(why);
    return printed;
}

void SrcView::onPrint() {
    QPrinter printer;
    QPrintDialog dialog(&printer, this);
    vld::qt::UseQuietIcons(dialog);
    // Clears the optional choices such as page ranges, because PrintText prints every page.
    dialog.setOptions(QAbstractPrintDialog::PrintDialogOptions());
    if (dialog.exec() != QDialog::Accepted) return;
    // The box's text as it came, so that a file's name prints as it shows.
    PrintText(printer, m_text);
}

// A small frameless box that asks for a name, either typed in the edit or, after ShowList, picked
// from a list. Enter in the edit or a pick calls accept.
TagNameDlg::TagNameDlg(const CString& text, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), m_text(text) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    m_edit = new QLineEdit(ToQt(text), this);
    m_list = new QComboBox(this);
    m_list->setEnabled(false);
    m_list->hide();
    layout->addWidget(m_edit);
    layout->addWidget(m_list);
    m_edit->selectAll();
    connect(m_edit, &QLineEdit::returnPressed, this, &QDialog::accept);
    // A pick in the list is the answer.
    connect(m_list, &QComboBox::activated, this, [this](int index) {
        m_list->setCurrentIndex(index);
        accept();
    });
    setMinimumWidth(180);
}

// Replaces the earlier entries. Adding to an empty combo box makes the first entry current, so
// that is the answer if accept comes without a pick.
void TagNameDlg::ShowList(const std::vector<CString>& entries) {
    m_list->clear();
    for (const CString& e : entries) m_list->addItem(ToQt(e));
    m_list->setEnabled(true);
    m_list->show();
}

void TagNameDlg::accept() {
    // Once shown, the list decides and the edit's text is passed over. isVisibleTo asks whether
    // the list would show with the box, so it also holds while the box itself is not up.
    const QString text = m_list->isVisibleTo(this) ? m_list->currentText() : m_edit->text();
    if (!vld::shell::KeepsText(text)) {
        vld::ui::messageBox(KTNameNotKeptMessage(), "TAvixEx", vld::ui::MB_OK | vld::ui::MB_ICONERROR);
        m_edit->setFocus();
        return;
    }
    m_text = FromQt(text);
    QDialog::accept();
}

// Places its controls by hand through layoutControls, here once and again on each resize, as there
// is no layout object to do it.
CTextEditorDlg::CTextEditorDlg(const CString& text, QWidget* parent) : QDialog(parent), m_text(text) {
    setWindowTitle(QStringLiteral("Edit Text"));
    m_edit = new vld::qt::PasteSafePlainTextEdit(this);
    m_edit->setPlainText(ToQt(text));
    m_done = new QPushButton(QStringLiteral("Done"), this);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_done->setDefault(true);
    connect(m_done, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    setMinimumSize(200, 120);
    resize(420, 300);
    layoutControls();
}

void CTextEditorDlg::accept() {
    const QString text = m_edit->toPlainText();
    if (!vld::shell::KeepsEditedText(m_edit, text)) return;
    m_text = FromQt(text);
    QDialog::accept();
}

void CTextEditorDlg::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    layoutControls();
}

// With a margin of 10, a window of 420 by 300 and buttons of 80 by 24, the buttons start at y 266,
// Cancel at x 330 and Done at x 240, and the edit gets 400 by 246.
void CTextEditorDlg::layoutControls() {
    // The edit's left offset is the margin on every side; the buttons sit in the bottom margin's
    // row below it.
    const int m = m_margin;
    // Both buttons take the larger of the two hints, so they match in size whatever their texts
    // need.
    const QSize b = m_done->sizeHint().expandedTo(m_cancel->sizeHint());
    const int buttonTop = height() - m - b.height();
    m_cancel->setGeometry(width() - m - b.width(), buttonTop, b.width(), b.height());
    m_done->setGeometry(width() - 2 * m - 2 * b.width(), buttonTop, b.width(), b.height());
    // The lower bound of 0 keeps a very small window from giving the edit a negative size.
    m_edit->setGeometry(m, m, std::max(width() - 2 * m, 0), std::max(buttonTop - 2 * m, 0));
}
