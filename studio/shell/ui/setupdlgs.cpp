/*
 * Builds four modal dialogs in code: sheet setup, indexing, preferences and memo. Each constructor
 * fills its widgets from start values, and each accept() override copies the widgets into a result
 * member before it calls QDialog::accept(). A caller therefore reads m_result, m_state or m_text
 * after exec() has returned Accepted. The sheet and memo dialogs first test whether their text can
 * be kept, and stay open if it cannot.
 */
#include "vld/shell/setupdlgs.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "vld/circuit/ktsymbol.h"
#include "vld/msgbox.h"

using vld::shell::FromQt;
using vld::shell::PageSpecResult;
using vld::shell::ToQt;

namespace {

// The connection names QDialog::accept, but the call is virtual, so the override of the dialog at
// hand runs. The row returned has no parent yet: the caller must add it to a layout. Its stretch
// comes first, which pushes the buttons to the right.
QHBoxLayout* OkCancel(QDialog* dialog) {
    auto* row = new QHBoxLayout;
    row->addStretch();
    auto* ok = new QPushButton(QStringLiteral("OK"), dialog);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    ok->setDefault(true);
    row->addWidget(ok);
    row->addWidget(cancel);
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    return row;
}

}  // namespace

// Takes the present name and size but no option, so the dialog opens on "Set to X:" each time.
CPageSpec::CPageSpec(const CString& name, int width, int height, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Sheet Setup"));
    auto* layout = new QVBoxLayout(this);
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel(QStringLiteral("Sheet Name:"), this));
    m_name = new QLineEdit(ToQt(name), this);
    // This limits the length only; accept() tests whether the characters themselves can be kept.
    m_name->setMaxLength(PageSpecResult::kMaxName);
    nameRow->addWidget(m_name, 1);
    layout->addLayout(nameRow);
    auto* size = new QGroupBox(QStringLiteral("Sheet Size"), this);
    auto* grid = new QGridLayout(size);
    // The option constants serve as indexes into m_options, so each must stay within that array.
    // The three buttons share one parent, which makes Qt treat them as exclusive.
    m_options[PageSpecResult::kFit] = new QRadioButton(QStringLiteral("Enlarge sheet size to fit all components"), size);
    m_options[PageSpecResult::kPrinter] = new QRadioButton(QStringLiteral("Match sheet to the current printer page"), size);
    m_options[PageSpecResult::kSetTo] = new QRadioButton(QStringLiteral("Set to X:"), size);
    m_width = new QLineEdit(QString::number(width), size);
    m_height = new QLineEdit(QString::number(height), size);
    // The validator refuses letters and signs while typing, but an empty field counts as
    // unfinished input and does not stop OK. An empty text can therefore reach MakePageSpecResult.
    for (QLineEdit* e : {m_width, m_height}) e->setValidator(new QIntValidator(0, PageSpecResult::kMaxSize, e));
    grid->addWidget(m_options[PageSpecResult::kFit], 0, 0, 1, 4);
    grid->addWidget(m_options[PageSpecResult::kPrinter], 1, 0, 1, 4);
    grid->addWidget(m_options[PageSpecResult::kSetTo], 2, 0);
    grid->addWidget(m_width, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("Y:"), size), 2, 2);
    grid->addWidget(m_height, 2, 3);
    layout->addWidget(size);
    layout->addLayout(OkCancel(this));
    // The size fields can be edited only while "Set to X:" is chosen; toggled also fires when
    // another button takes the check away.
    connect(m_options[PageSpecResult::kSetTo], &QRadioButton::toggled, this, [this](bool on) {
        m_width->setEnabled(on);
        m_height->setEnabled(on);
    });
    m_options[PageSpecResult::kSetTo]->setChecked(true);
}

// Starts from kSetTo and replaces it if another button is checked, so an option is defined in each
// case.
void CPageSpec::accept() {
    PageSpecResult::Option option = PageSpecResult::kSetTo;
    if (m_options[PageSpecResult::kFit]->isChecked()) option = PageSpecResult::kFit;
    else if (m_options[PageSpecResult::kPrinter]->isChecked()) option = PageSpecResult::kPrinter;
    // Returning before QDialog::accept() keeps the dialog open with the typed name in place and
    // m_result untouched; the focus goes back to the field to correct.
    if (!vld::shell::KeepsText(m_name->text())) {
        vld::ui::messageBox(vld::shell::FieldNotKeptMessage("Sheet Name"), "TAvixEx",
                            vld::ui::MB_OK | vld::ui::MB_ICONERROR);
        m_name->setFocus();
        return;
    }
    // Both size texts are passed whatever the option is, even from disabled fields; the option
    // goes with them.
    m_result = vld::shell::MakePageSpecResult(FromQt(m_name->text()).str(), option, m_width->text().toStdString(),
                                              m_height->text().toStdString());
    QDialog::accept();
}

// Has no start values from a caller: it opens with step 1, no range, and both kinds of item
// ticked.
CIndexDlg::CIndexDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Indexing Setup"));
    auto* layout = new QVBoxLayout(this);
    auto* stepRow = new QHBoxLayout;
    stepRow->addWidget(new QLabel(QStringLiteral("Index By:"), this));
    // The field has no validator, so other text may follow the number; the spin buttons and
    // accept() both read it through LeadingNumber.
    m_step = new QLineEdit(QStringLiteral("1"), this);
    stepRow->addWidget(m_step);
    // The spin beside the edit steps the number it begins with.
    for (const int delta : {1, -1}) {
        auto* spin = new QToolButton(this);
        spin->setArrowType(delta > 0 ? Qt::UpArrow : Qt::DownArrow);
        spin->setAutoRepeat(true);
        stepRow->addWidget(spin);
        // delta is captured by value because the loop variable is gone when a button is clicked.
        // The whole field is rewritten, so text after the number is dropped. No bound applies:
        // from 1, two steps down give -1.
        connect(spin, &QToolButton::clicked, this, [this, delta] {
            m_step->setText(QString::number(vld::shell::LeadingNumber(m_step->text().toStdString()) + delta));
        });
    }
    layout->addLayout(stepRow);
    m_range = new QCheckBox(QStringLiteral("Range above current highest index"), this);
    layout->addWidget(m_range);
    auto* items = new QGroupBox(QStringLiteral("Items to Alter"), this);
    auto* itemsLayout = new QVBoxLayout(items);
    m_channels = new QCheckBox(QStringLiteral("Channels (~N)"), items);
    m_timeSlices = new QCheckBox(QStringLiteral("Time Slices"), items);
    m_channels->setChecked(true);
    m_timeSlices->setChecked(true);
    itemsLayout->addWidget(m_channels);
    itemsLayout->addWidget(m_timeSlices);
    layout->addWidget(items);
    layout->addLayout(OkCancel(this));
}

// Nothing is refused here, so OK closes the dialog with whatever step LeadingNumber reads.
void CIndexDlg::accept() {
    m_result.range = m_range->isChecked();
    m_result.step = vld::shell::LeadingNumber(m_step->text().toStdString());
    m_result.channels = m_channels->isChecked();
    m_result.timeSlices = m_timeSlices->isChecked();
    QDialog::accept();
}

// m_state starts as a copy of the caller's values and also decides whether "Make Default" is
// enabled; the widgets never decide that themselves.
CPreferenceDlg::CPreferenceDlg(const vld::shell::Preferences& values, QWidget* parent)
    : QDialog(parent), m_state(values) {
    setWindowTitle(QStringLiteral("Preferences"));
    auto* layout = new QVBoxLayout(this);
    m_sort = new QCheckBox(QStringLiteral("Sort component list"), this);
    m_embed = new QCheckBox(QStringLiteral("Embed KHO object file"), this);
    m_sort->setChecked(values.sortComponents);
    m_embed->setChecked(values.embedObjectFile);
    layout->addWidget(m_sort);
    layout->addWidget(m_embed);
    auto* compiler = new QGroupBox(QStringLiteral("Compiler"), this);
    auto* compilerLayout = new QVBoxLayout(compiler);
    m_delay = new QRadioButton(QStringLiteral("Minimize circuit delay"), compiler);
    m_components = new QRadioButton(QStringLiteral("Minimize number components"), compiler);
    (values.minimiseDelay ? m_delay : m_components)->setChecked(true);
    compilerLayout->addWidget(m_delay);
    compilerLayout->addWidget(m_components);
    layout->addWidget(compiler);
    auto* size = new QGroupBox(QStringLiteral("Set Default Sheet Size"), this);
    auto* sizeLayout = new QHBoxLayout(size);
    m_width = new QLineEdit(QString::number(values.sheetWidth), size);
    m_height = new QLineEdit(QString::number(values.sheetHeight), size);
    for (QLineEdit* e : {m_width, m_height}) e->setValidator(new QIntValidator(0, 1000000, e));
    sizeLayout->addWidget(new QLabel(QStringLiteral("X:"), size));
    sizeLayout->addWidget(m_width);
    sizeLayout->addWidget(new QLabel(QStringLiteral("Y:"), size));
    sizeLayout->addWidget(m_height);
    layout->addWidget(size);
    auto* bottom = OkCancel(this);
    m_makeDefault = new QPushButton(QStringLiteral("Make Default"), this);
    // Index 0 lies before the stretch of the row, so this button stands at the left edge while OK
    // and Cancel stay at the right.
    bottom->insertWidget(0, m_makeDefault);
    layout->addLayout(bottom);
    m_makeDefault->setEnabled(m_state.MakeDefaultEnabled());
    // clicked and textEdited come from the user's actions, not from setChecked or setText, so
    // filling a widget from code does not count as a change.
    for (QCheckBox* b : {m_sort, m_embed}) connect(b, &QCheckBox::clicked, this, [this] { changed(); });
    for (QRadioButton* b : {m_delay, m_components}) connect(b, &QRadioButton::clicked, this, [this] { changed(); });
    for (QLineEdit* e : {m_width, m_height}) connect(e, &QLineEdit::textEdited, this, [this] { changed(); });
    // The click only informs m_state and refreshes the button; the edited values reach
    // m_state.values later, in accept().
    connect(m_makeDefault, &QPushButton::clicked, this, [this] {
        m_state.OnMakeDefault();
        m_makeDefault->setEnabled(m_state.MakeDefaultEnabled());
    });
}

// Each edit passes through here so that the button follows what m_state now answers.
void CPreferenceDlg::changed() {
    m_state.OnChange();
    m_makeDefault->setEnabled(m_state.MakeDefaultEnabled());
}

void CPreferenceDlg::accept() {
    m_state.values.sortComponents = m_sort->isChecked();
    m_state.values.embedObjectFile = m_embed->isChecked();
    // One flag stands for the pair: the buttons are exclusive, so an unchecked m_delay means that
    // m_components is checked.
    m_state.values.minimiseDelay = m_delay->isChecked();
    m_state.values.sheetWidth = vld::shell::LeadingNumber(m_width->text().toStdString());
    m_state.values.sheetHeight = vld::shell::LeadingNumber(m_height->text().toStdString());
    QDialog::accept();
}

// m_text starts as the given text, so it still holds that text if the memo is cancelled.
MemoDlg::MemoDlg(const CString& text, QWidget* parent) : QDialog(parent), m_text(text) {
    setWindowTitle(QStringLiteral("Memo..."));
    auto* layout = new QVBoxLayout(this);
    m_edit = new vld::shell::LimitedTextEdit(vld::shell::kMemoLimit, this);
    m_edit->setPlainText(ToQt(text));
    // As an edit box takes its text: selected, so that typing replaces it.
    m_edit->selectAll();
    m_edit->setFocus(Qt::OtherFocusReason);
    layout->addWidget(m_edit);
    auto* note = new QLabel(QStringLiteral("Memos starting with > symbol will appear in Tarnwell 'Circuit Notes'"), this);
    note->setWordWrap(true);
    layout->addWidget(note);
    layout->addLayout(OkCancel(this));
    resize(380, 260);
}

void MemoDlg::accept() {
    // Read once, so that the text tested is the text stored.
    const QString text = m_edit->toPlainText();
    // A refusal leaves the dialog open and m_text unchanged.
    if (!vld::shell::KeepsEditedText(m_edit, text)) return;
    m_text = FromQt(text);
    QDialog::accept();
}
