/*
 * Edits a rich macro text held in the caller's string, with bold, italic, underline, size and
 * colour controls above the editor. The text enters the editor once, at construction, and goes
 * back only through accept, so Cancel leaves the string as it was. The controls change the format
 * at the cursor or selection, and the editor's cursor and format signals bring the controls back
 * in line with it.
 */
#include "vld/macros/qt/myeditdlg.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTextBlock>
#include <QToolBar>

#include "vld/diagram/dialogs/qt_dialogs.h"
#include "vld/macros/qt/macrowindows.h"
#include "vld/macros/qt/richtextedit.h"

using vld::diagram::qt::ColorButton;
using vld::macros::MacroRichTextEdit;

// The string is kept by pointer and written in accept, so it must still exist then. Null is
// allowed: the editor starts empty and accept stores nothing.
CMyEditDlg::CMyEditDlg(CString* text, QWidget* parent) : QDialog(parent), m_text(text) {
    setWindowTitle(QStringLiteral("Macro Helper"));
    const vld::macros::DialogUnits u = vld::macros::ApplicationDialogUnits();
    setFixedSize(u.Map(0, 0, 510, 354).size());

    m_buttonBar = new QToolBar(this);
    m_buttonBar->setObjectName(QStringLiteral("1208"));
    m_buttonBar->setGeometry(u.Map(7, 8, 496, 17));
    m_buttonBar->setIconSize(QSize(16, 16));
    m_editor = new MacroRichTextEdit(this);
    m_editor->setObjectName(QStringLiteral("1210"));
    m_editor->setGeometry(u.Map(14, 26, 489, 287));
    m_statusBar = new QLabel(this);
    m_statusBar->setObjectName(QStringLiteral("1211"));
    m_statusBar->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_statusBar->setGeometry(u.Map(7, 314, 496, 12));

    auto toggle = [&](const QString& name, const QKeySequence& key, auto apply) {
        QAction* action = m_buttonBar->addAction(name);
        action->setCheckable(true);
        action->setShortcut(key);
        QFont font = m_buttonBar->font();
        apply(font);
        action->setFont(font);
        return action;
    };
    m_bold = toggle(QStringLiteral("B"), QKeySequence::Bold, [](QFont& f) { f.setBold(true); });
    m_italic = toggle(QStringLiteral("I"), QKeySequence::Italic, [](QFont& f) { f.setItalic(true); });
    m_underline = toggle(QStringLiteral("U"), QKeySequence::Underline, [](QFont& f) { f.setUnderline(true); });
    m_bold->setToolTip(QStringLiteral("Bold"));
    m_italic->setToolTip(QStringLiteral("Italic"));
    m_underline->setToolTip(QStringLiteral("Underline"));
    // triggered fires when the user acts, not on setChecked, so UpdateButtons can set these
    // actions without formatting the text again.
    connect(m_bold, &QAction::triggered, this, [this](bool on) { m_editor->setFontWeight(on ? QFont::Bold : QFont::Normal); });
    connect(m_italic, &QAction::triggered, this, [this](bool on) { m_editor->setFontItalic(on); });
    connect(m_underline, &QAction::triggered, this, [this](bool on) { m_editor->setFontUnderline(on); });
    m_buttonBar->addSeparator();
    m_size = new QComboBox(m_buttonBar);
    m_size->setToolTip(QStringLiteral("Font Size"));
    for (int points : {8, 9, 10, 11, 12, 14, 16, 18, 20, 24, 28, 36}) m_size->addItem(QString::number(points));
    m_buttonBar->addWidget(m_size);
    // activated also comes only from a user's pick, so setCurrentText in UpdateButtons does not
    // change the text. Focus returns to the editor so that typing goes on in the new size.
    connect(m_size, &QComboBox::activated, this, [this](int index) {
        m_editor->setFontPointSize(m_size->itemText(index).toDouble());
        m_editor->setFocus();
    });
    m_color = new ColorButton(0, m_buttonBar);
    m_color->setToolTip(QStringLiteral("Text Colour"));
    m_color->setFixedWidth(u.Map(0, 0, 40, 0).width());
    m_buttonBar->addWidget(m_color);
    connect(m_color, &ColorButton::colorChanged, this, [this](UINT, COLORREF color) {
        m_editor->setTextColor(vld::diagram::qt::ToQColor(color));
        m_editor->setFocus();
    });

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setGeometry(u.Map(125, 333, 50, 14));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setGeometry(u.Map(314, 333, 50, 14));
    connect(ok, &QPushButton::clicked, this, &CMyEditDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CMyEditDlg::reject);

    // Loaded before the signals are connected, so loading does not refresh the controls; the two
    // calls below do that once by hand.
    if (m_text) SetMacroRichText(m_editor, *m_text);
    connect(m_editor, &QTextEdit::cursorPositionChanged, this, [this] {
        UpdateStatus();
        UpdateButtons();
    });
    connect(m_editor, &QTextEdit::currentCharFormatChanged, this, [this] { UpdateButtons(); });
    UpdateStatus();
    UpdateButtons();
    m_editor->setFocus();
}

CMyEditDlg::~CMyEditDlg() = default;

void CMyEditDlg::UpdateStatus() {
    const QTextCursor cursor = m_editor->textCursor();
    m_statusBar->setText(QStringLiteral("Line %1, Col %2").arg(cursor.blockNumber() + 1).arg(cursor.positionInBlock() + 1));
}

void CMyEditDlg::UpdateButtons() {
    const QTextCharFormat format = m_editor->currentCharFormat();
    m_bold->setChecked(format.fontWeight() >= QFont::DemiBold);
    m_italic->setChecked(format.fontItalic());
    m_underline->setChecked(format.fontUnderline());
    const double points = format.hasProperty(QTextFormat::FontPointSize) ? format.fontPointSize() : m_editor->font().pointSizeF();
    // Rounds to the nearest whole point, so 10.5 looks for "11". The box is not editable, so a
    // size with no entry, such as 13, leaves its choice unchanged.
    m_size->setCurrentText(QString::number(static_cast<int>(points + 0.5)));
    // Text without a colour of its own has no foreground brush; it counts as black.
    const QColor color = format.foreground().style() != Qt::NoBrush ? format.foreground().color() : QColor(Qt::black);
    m_color->SetColor(vld::diagram::qt::ToColorRef(color));
}

void CMyEditDlg::accept() {
    if (m_text) GetMacroRichText(m_editor, *m_text);
    QDialog::accept();
}
