/*
 * Builds the machine choice, the three config list dialogs and the settings dialog over logic
 * objects that hold the data and make the decisions. Each Run function initialises the logic,
 * since the constructors read it at once, and then runs the window on the stack. Buttons copy the
 * chosen rows and typed text into the logic before calling it, and its answer often decides
 * whether the window closes. The config dialogs share a base that builds the labels and fills the
 * list, and then add their own buttons below. Controls that are needed again later are found by
 * their numeric object name.
 */
#include "vld/trackmap/trackerdialogs_qt.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QValidator>
#include <QVBoxLayout>

#include <algorithm>

#include "vld/codepage.h"
#include "vld/qt_file_names.h"
#include "vld/qt_paste_safe_edit.h"

namespace {

// The typed pointer comes back, so the call can stand in an initialiser or as an argument.
template <class W>
W* NamedField(W* w, int id) {
    w->setObjectName(QString::number(id));
    return w;
}

// For Windows-1252 text from the logic; StoredBytes is the way back. File names take
// vld::FileNameToQt instead.
QString ShownText(const std::string& cp1252) { return QString::fromStdString(vld::text::Cp1252ToUtf8(cp1252)); }

std::string StoredBytes(const QString& text) { return vld::text::Utf8ToCp1252(text.toStdString()); }

// A one-line label that shows as much of its text as fits, the middle elided, with the whole
// text as its tool tip: a long share path or config name cannot widen the dialog past the screen.
class ElidedLabel : public QLabel {
public:
    explicit ElidedLabel(const QString& text) : QLabel(text) {
        // Set only here, so code that changes the text later must renew the tool tip as well.
        setToolTip(text);
        // Ignored lets the layout give the label any width, whatever the text would ask for.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    // Caps the width asked for: text 900 pixels wide asks for 520, text 300 wide keeps its own
    // width.
    QSize sizeHint() const override {
        QSize size = QLabel::sizeHint();
        size.setWidth(std::min(size.width(), kWidest));
        return size;
    }
    // A minimum width of zero lets the dialog shrink below the text; the height still comes from
    // the font.
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    // Elides afresh at each paint, so the text follows the current width while text() stays whole
    // for the tool tip.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QRect box = contentsRect();
        painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         fontMetrics().elidedText(text(), Qt::ElideMiddle, box.width()));
    }

private:
    static constexpr int kWidest = 520;
};

// Accepts a config name of at most the length the select request carries: typing stops there,
// and a longer name pasted is refused whole rather than cut, so the box always holds what is sent.
class ConfigNameValidator : public QValidator {
public:
    using QValidator::QValidator;
    // The length is counted in Qt's UTF-16 units, before conversion to bytes. An empty name is
    // acceptable here, so what to do with it is left to OnSend.
    State validate(QString& input, int&) const override {
        return input.size() <= CSendConfig::kMaxNameLength ? Acceptable : Invalid;
    }
};

// Keeps the dialog within the screen it opens on.
void FitScreen(QDialog& dialog) {
    // A widget may have no screen; then no limit is set. The available area leaves out space taken
    // by panels or a taskbar.
    if (const QScreen* screen = dialog.screen())
        dialog.setMaximumSize(screen->availableGeometry().size());
}

QHBoxLayout* Buttons(std::initializer_list<QPushButton*> buttons) {
    auto* row = new QHBoxLayout;
    // The leading stretch pushes the buttons to the right.
    row->addStretch();
    for (QPushButton* b : buttons)
        row->addWidget(b);
    return row;
}

}  // namespace

CSelectMachineQtDialog::CSelectMachineQtDialog(CSelectMachineDlg& logic, QWidget* parent)
    : QDialog(parent), m_logic(logic), m_list(NamedField(new QListWidget, CSelectMachineDlg::IDC_LIST)),
      m_default(NamedField(new QCheckBox("Use as default and do not show this dialog."), CSelectMachineDlg::IDC_DEFAULT)) {
    setWindowTitle(ShownText(m_logic.Caption()));
    // Rows are added in the order of Devices(), with no sorting, so a row number is also the
    // device's index.
    for (const KDDevice& d : m_logic.Devices()) {
        const QString address = QString::fromStdString(kdlink::DottedAddress(d.address));
        // The address is put into its own small string before joining, so a percent sign in a
        // device name is not taken for a placeholder.
        m_list->addItem(ShownText(d.name) + QString("  (%1)").arg(address));
    }
    m_list->setCurrentRow(m_logic.Selection());
    m_default->setChecked(m_logic.Ticked());
    auto* ok = NamedField(new QPushButton("OK"), 1);
    auto* cancel = NamedField(new QPushButton("Cancel"), 2);
    ok->setDefault(true);
    // Row and tick must reach the logic before OnOK, which takes no arguments. A refusal closes
    // the dialog as rejected instead of keeping it open.
    connect(ok, &QPushButton::clicked, this, [this] {
        m_logic.Select(m_list->currentRow());
        m_logic.SetTicked(m_default->isChecked());
        if (m_logic.OnOK())
            accept();
        else
            reject();
    });
    // Clicks the button itself, so a double click follows exactly the OK path.
    connect(m_list, &QListWidget::itemDoubleClicked, ok, &QPushButton::click);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* column = new QVBoxLayout(this);
    column->addWidget(new QLabel("Hardware Available:"));
    column->addWidget(m_list);
    column->addWidget(m_default);
    column->addLayout(Buttons({ok, cancel}));
    FitScreen(*this);
}

// The base keeps the logic as m_configs, while each derived class holds the same object as m_logic
// under its fuller type. The list is filled here, so derived constructors can select a row at
// once; they also rely on the layout being a QVBoxLayout when they append their buttons.
CConfigListQtDialog::CConfigListQtDialog(CKDConfigList& logic, const char* title, bool multiple, QWidget* parent)
    : QDialog(parent), m_configs(logic), m_list(NamedField(new QListWidget, CKDConfigList::IDC_LIST)) {
    setWindowTitle(title);
    m_list->setSelectionMode(multiple ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
    auto* column = new QVBoxLayout(this);
    // The share's path and the config it runs name files: shown as the list shows them.
    column->addWidget(NamedField(new ElidedLabel(vld::FileNameToQt(logic.PathLabel())), CKDConfigList::IDC_PATH));
    column->addWidget(NamedField(new ElidedLabel(vld::FileNameToQt(logic.CurrentLabel())), CKDConfigList::IDC_CURRENT));
    // Entries as wide as the list and elided there, each whole in its tool tip.
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setTextElideMode(Qt::ElideMiddle);
    column->addWidget(m_list);
    FillList();
    FitScreen(*this);
}

void CConfigListQtDialog::FillList() {
    // Clearing also drops the selection, so a caller that refills has to restore it.
    m_list->clear();
    // An entry asks for no width of its own, so it takes the list's and is elided there.
    const int height = m_list->fontMetrics().height() + 4;
    // List rows follow Items() one to one, and the dialogs hand back plain row numbers; sorting
    // the widget would break that match.
    for (const std::string& name : m_configs.Items()) {
        // A map file of the share, named as the file system has it.
        auto* item = new QListWidgetItem(vld::FileNameToQt(name), m_list);
        item->setToolTip(item->text());
        item->setSizeHint(QSize(1, height));
    }
}

CUseConfigQtDialog::CUseConfigQtDialog(CUseConfigDlg& logic, QWidget* parent)
    : CConfigListQtDialog(logic, "Use Configs", false, parent), m_logic(logic) {
    m_list->setCurrentRow(m_logic.Selection());
    auto* select = NamedField(new QPushButton("Select"), CUseConfigDlg::IDC_SELECT);
    auto* cancel = NamedField(new QPushButton("Cancel"), CUseConfigDlg::IDC_CANCEL);
    select->setDefault(true);
    connect(select, &QPushButton::clicked, this, [this] {
        // A row can be current without being selected, for instance after a Ctrl+click that clears
        // it. Such a row counts as no choice and -1 is sent, as it is for an empty list.
        m_logic.Select(m_list->currentItem() && m_list->currentItem()->isSelected() ? m_list->currentRow() : -1);
        // The dialog closes whatever was chosen; the caller learns the outcome from m_result, not
        // from the accept.
        m_logic.OnSelect();
        accept();
    });
    connect(m_list, &QListWidget::itemDoubleClicked, select, &QPushButton::click);
    connect(cancel, &QPushButton::clicked, this, [this] {
        m_logic.OnCancel();
        reject();
    });
    static_cast<QVBoxLayout*>(layout())->addLayout(Buttons({select, cancel}));
}

CPurgeConfigQtDialog::CPurgeConfigQtDialog(CPurgeConfig& logic, QWidget* parent)
    : CConfigListQtDialog(logic, "Purge Configs", true, parent), m_logic(logic) {
    auto* remove = NamedField(new QPushButton("Delete"), CPurgeConfig::IDC_DELETE);
    auto* apply = NamedField(new QPushButton("Apply"), CPurgeConfig::IDC_APPLY);
    auto* cancel = NamedField(new QPushButton("Cancel"), CPurgeConfig::IDC_CANCEL);
    connect(remove, &QPushButton::clicked, this, [this] {
        // Rows are gathered in ascending order, and before OnDelete, because the refill below
        // destroys the items they were read from.
        std::vector<int> rows;
        for (int i = 0; i < m_list->count(); ++i)
            if (m_list->item(i)->isSelected())
                rows.push_back(i);
        m_logic.Select(rows);
        m_logic.OnDelete();
        // Delete asked the tracker which config it runs: the label shows that answer.
        if (auto* current = findChild<QLabel*>(QString::number(CKDConfigList::IDC_CURRENT))) {
            current->setText(vld::FileNameToQt(m_logic.CurrentLabel()));
            current->setToolTip(current->text());
        }
        // Refill first, then select: the logic's Selection() refers to rows of the new list.
        FillList();
        ShowSelection();
    });
    // Delete leaves the dialog open; Apply is the button that closes it as accepted and makes
    // RunPurgeConfigDialog return true.
    connect(apply, &QPushButton::clicked, this, [this] {
        m_logic.OnApply();
        accept();
    });
    connect(cancel, &QPushButton::clicked, this, [this] {
        m_logic.OnCancel();
        reject();
    });
    static_cast<QVBoxLayout*>(layout())->addLayout(Buttons({remove, apply, cancel}));
}

void CPurgeConfigQtDialog::ShowSelection() {
    for (int i : m_logic.Selection())
        if (i >= 0 && i < m_list->count()) {
            m_list->item(i)->setSelected(true);
            // Select adds to what is already marked. The default would clear the other rows in
            // this mode: with rows 1 and 3 chosen, only 3 would stay selected.
            m_list->setCurrentRow(i, QItemSelectionModel::Select);
        }
}

CSendConfigQtDialog::CSendConfigQtDialog(CSendConfig& logic, QWidget* parent)
    : CConfigListQtDialog(logic, "Create/Replace Config", false, parent), m_logic(logic),
      m_name(NamedField(new QLineEdit, CSendConfig::IDC_NAME)) {
    m_list->setCurrentRow(m_logic.Selection());
    // The edit is the validator's parent and deletes it.
    m_name->setValidator(new ConfigNameValidator(m_name));
    auto* send = NamedField(new QPushButton("Send"), CSendConfig::IDC_SEND);
    auto* cancel = NamedField(new QPushButton("Cancel"), CSendConfig::IDC_CANCEL);
    send->setDefault(true);
    connect(send, &QPushButton::clicked, this, [this] {
        // The same rule as in the use dialog: a current but unselected row is sent as -1.
        m_logic.Select(m_list->currentItem() && m_list->currentItem()->isSelected() ? m_list->currentRow() : -1);
        // Both the row and the typed name are handed over; which one counts is up to the logic.
        m_logic.SetEditText(StoredBytes(m_name->text()));
        // On a refusal the dialog stays open with the name still in the box.
        if (m_logic.OnSend())
            accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* column = static_cast<QVBoxLayout*>(layout());
    column->addWidget(new QLabel("New Config Name"));
    column->addWidget(m_name);
    column->addLayout(Buttons({send, cancel}));
}

namespace {

// An edit with its up/down buddy, stepping within the range (the buddy is named by its own id).
QWidget* SpinPair(QLineEdit* edit, int spinId, CSettings::Range range) {
    // The arrows sit in a widget of their own beside the edit, so they can be hidden without
    // hiding the edit.
    auto* pair = new QWidget;
    auto* row = new QHBoxLayout(pair);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(edit);
    auto* spin = NamedField(new QWidget, spinId);
    auto* arrows = new QVBoxLayout(spin);
    arrows->setContentsMargins(0, 0, 0, 0);
    arrows->setSpacing(0);
    for (auto [arrow, step] : {std::pair{Qt::UpArrow, 1}, std::pair{Qt::DownArrow, -1}}) {
        auto* b = new QToolButton;
        b->setArrowType(arrow);
        b->setFixedSize(16, 11);
        // The edit is the connection's context, so the handler ends with it.
        QObject::connect(b, &QToolButton::clicked, edit, [edit, range, step = step] {
            // Text that is no number reads as 0, so Up on an empty box gives 1 before clamping.
            // The sum is made in long long, so a value near the int limits does not overflow.
            const long long v = edit->text().trimmed().toLongLong() + step;
            // With a range of 0 to 100, a typed 250 stepped up becomes 251 and is set to 100.
            // Typing alone is not limited here; only an arrow press pulls the value into range.
            edit->setText(QString::number(std::clamp<long long>(v, range.low, range.high)));
        });
        arrows->addWidget(b);
    }
    row->addWidget(spin);
    return pair;
}

}  // namespace

CSettingsQtDialog::CSettingsQtDialog(CSettings& logic, QWidget* parent) : QDialog(parent), m_logic(logic) {
    using S = CSettings;
    setWindowTitle("Settings");
    auto edit = [](int id) { return NamedField(new QLineEdit, id); };

    auto* range = new QGroupBox("Range");
    auto* rangeForm = new QFormLayout(range);
    rangeForm->addRow("X:", edit(S::IDC_RANGE_X));
    rangeForm->addRow("Y:", edit(S::IDC_RANGE_Y));
    auto* units = NamedField(new QComboBox, S::IDC_UNITS);
    for (const std::string& name : S::UnitNames())
        units->addItem(ShownText(name));
    auto* other = edit(S::IDC_OTHER_UNITS);
    rangeForm->addRow("Units:", units);
    rangeForm->addRow("", other);
    // Connected after the names are added: the first one makes index 0 current, and the handler
    // would then overwrite the logic's unitsIndex. It also runs when ShowFields changes the index,
    // writing back the same value.
    connect(units, &QComboBox::currentIndexChanged, this, [this, other](int index) {
        m_logic.unitsIndex = index;
        other->setVisible(m_logic.OtherUnitsVisible());
    });

    auto* camera = new QGroupBox("Camera");
    auto* cameraForm = new QFormLayout(camera);
    cameraForm->addRow("Gain:", SpinPair(edit(S::IDC_GAIN), S::IDC_GAIN_SPIN, S::kGain));
    auto* exposure = SpinPair(edit(S::IDC_EXPOSURE), S::IDC_EXPOSURE_SPIN, S::kExposure);
    // The exposure arrows are built like the others but hidden, leaving only the edit. The search
    // starts at the pair because it is not yet part of the dialog.
    exposure->findChild<QWidget*>(QString::number(S::IDC_EXPOSURE_SPIN))->hide();
    cameraForm->addRow("Exposure:", exposure);
    cameraForm->addRow("White Balance Red:", SpinPair(edit(S::IDC_WHITE_RED), S::IDC_WHITE_RED_SPIN, S::kWhite));
    cameraForm->addRow("White Balance Blue:", SpinPair(edit(S::IDC_WHITE_BLUE), S::IDC_WHITE_BLUE_SPIN, S::kWhite));
    auto* fetch = NamedField(new QPushButton("Fetch From Camera"), S::IDC_FETCH);
    cameraForm->addRow(fetch);
    connect(fetch, &QPushButton::clicked, this, [this] {
        // All fields go to the logic first, because ShowFields rewrites every one of them and
        // would otherwise lose unsaved typing.
        TakeFields();
        m_logic.OnFetch();
        ShowFields();
    });

    auto* track = new QGroupBox("Track Specification");
    auto* trackColumn = new QVBoxLayout(track);
    auto* trackEdit = NamedField(new vld::qt::PasteSafePlainTextEdit, S::IDC_TRACK);
    // Long lines scroll sideways, so each line on screen is one line of the track text.
    trackEdit->setLineWrapMode(QPlainTextEdit::NoWrap);
    trackEdit->setFont(QFont("Monospace"));
    trackColumn->addWidget(trackEdit);

    auto* ok = NamedField(new QPushButton("OK"), 1);
    auto* cancel = NamedField(new QPushButton("Cancel"), 2);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, [this] {
        TakeFields();
        if (m_logic.OnOK(WindowRect())) {
            accept();
            return;
        }
        // After a refusal the focus moves to the control the logic names; the fields keep what the
        // user typed.
        if (auto* w = findChild<QWidget*>(QString::number(m_logic.FocusControl())))
            w->setFocus();
    });
    // Bound to the override below, so the button takes the same path as Escape.
    connect(cancel, &QPushButton::clicked, this, &CSettingsQtDialog::reject);

    auto* left = new QVBoxLayout;
    left->addWidget(range);
    left->addWidget(camera);
    left->addStretch();
    auto* top = new QHBoxLayout;
    top->addLayout(left);
    top->addWidget(track, 1);
    auto* column = new QVBoxLayout(this);
    column->addLayout(top);
    column->addLayout(Buttons({ok, cancel}));

    // Needs the layouts in place, as the fields are found as children of the dialog.
    ShowFields();
    // Set directly because the combo sends no signal if the logic's index is the one it already
    // shows, which is 0 after filling.
    other->setVisible(m_logic.OtherUnitsVisible());
    const RECT& w = m_logic.Window();
    // A rectangle without area means there is no place to restore, and the fixed size below is
    // used.
    if (w.right > w.left && w.bottom > w.top)
        setGeometry(w.left, w.top, w.right - w.left, w.bottom - w.top);
    else
        resize(720, 420);
    findChild<QWidget*>(QString::number(S::IDC_RANGE_X))->setFocus();
}

RECT CSettingsQtDialog::WindowRect() const {
    const QRect g = geometry();
    // RECT ends one past the last pixel while QRect ends on it: left 10 and width 720 give right()
    // 729, stored as 730, and the next opening gets 720 back.
    return RECT{g.left(), g.top(), g.right() + 1, g.bottom() + 1};
}

void CSettingsQtDialog::ShowFields() {
    using S = CSettings;
    // There is no null check, so each id set here must belong to a QLineEdit built in the
    // constructor.
    auto set = [this](int id, const std::string& text) { findChild<QLineEdit*>(QString::number(id))->setText(ShownText(text)); };
    set(S::IDC_RANGE_X, m_logic.rangeXText);
    set(S::IDC_RANGE_Y, m_logic.rangeYText);
    set(S::IDC_OTHER_UNITS, m_logic.otherUnitsText);
    set(S::IDC_GAIN, m_logic.gainText);
    set(S::IDC_EXPOSURE, m_logic.exposureText);
    set(S::IDC_WHITE_RED, m_logic.whiteRedText);
    set(S::IDC_WHITE_BLUE, m_logic.whiteBlueText);
    // A changed index also runs the units handler, which shows or hides the box for other units.
    findChild<QComboBox*>(QString::number(S::IDC_UNITS))->setCurrentIndex(m_logic.unitsIndex);
    findChild<QPlainTextEdit*>(QString::number(S::IDC_TRACK))->setPlainText(ShownText(m_logic.trackText));
}

// Copies the text as typed, without checking or converting numbers; accepting it is left to OnOK.
// It has to run before each logic call that works on the fields.
void CSettingsQtDialog::TakeFields() {
    using S = CSettings;
    auto get = [this](int id) { return StoredBytes(findChild<QLineEdit*>(QString::number(id))->text()); };
    m_logic.rangeXText = get(S::IDC_RANGE_X);
    m_logic.rangeYText = get(S::IDC_RANGE_Y);
    m_logic.otherUnitsText = get(S::IDC_OTHER_UNITS);
    m_logic.gainText = get(S::IDC_GAIN);
    m_logic.exposureText = get(S::IDC_EXPOSURE);
    m_logic.whiteRedText = get(S::IDC_WHITE_RED);
    m_logic.whiteBlueText = get(S::IDC_WHITE_BLUE);
    m_logic.unitsIndex = findChild<QComboBox*>(QString::number(S::IDC_UNITS))->currentIndex();
    m_logic.trackText = StoredBytes(findChild<QPlainTextEdit*>(QString::number(S::IDC_TRACK))->toPlainText());
}

// Escape and the close box come here too: the question about a changed track text holds.
void CSettingsQtDialog::reject() {
    // The logic must see the current text before it is asked; if OnCancel answers false the dialog
    // stays open.
    TakeFields();
    if (m_logic.OnCancel(WindowRect()))
        QDialog::reject();
}

bool RunSelectMachineDialog(CSelectMachineDlg& logic, QWidget* parent) {
    // A failed start shows no dialog and returns the same false as a cancel.
    if (!logic.Initialize())
        return false;
    CSelectMachineQtDialog dialog(logic, parent);
    return dialog.exec() == QDialog::Accepted;
}

int RunUseConfigDialog(CUseConfigDlg& logic, QWidget* parent) {
    logic.Initialize();
    CUseConfigQtDialog dialog(logic, parent);
    dialog.exec();
    // The answer is the logic's own result, so the value of exec is not used.
    return logic.m_result;
}

bool RunPurgeConfigDialog(CPurgeConfig& logic, QWidget* parent) {
    logic.Initialize();
    CPurgeConfigQtDialog dialog(logic, parent);
    return dialog.exec() == QDialog::Accepted;
}

bool RunSendConfigDialog(CSendConfig& logic, QWidget* parent) {
    logic.Initialize();
    CSendConfigQtDialog dialog(logic, parent);
    // True only after OnSend agreed, since nothing else accepts this dialog.
    return dialog.exec() == QDialog::Accepted;
}

bool RunSettingsDialog(CSettings& logic, QWidget* parent) {
    // Loads the texts and the stored window rectangle before the constructor reads them.
    logic.Initialize();
    CSettingsQtDialog dialog(logic, parent);
    return dialog.exec() == QDialog::Accepted;
}
