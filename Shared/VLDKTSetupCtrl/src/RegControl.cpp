/*
 * Keeps the register table of a device type and lets a host or a user read, edit and clear its
 * values. The logic holds the rows as text, with "Und" for a register without a value; the ActiveX
 * control forwards host properties and methods to it, and the inner dialog shows the rows and
 * writes edits back through WriteRowValue. A change ends in a RefreshDialog event, on which the
 * control has the dialog read the rows again. Rows do not exist before CreateDialog, and host
 * indexes count from 1 while dialog rows count from 0.
 */
#include "VLDKTSetupCtrl/RegControl.h"

#include <algorithm>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QValidator>
#include <QVBoxLayout>

#include "VLDKTSetupCtrl/SampleSelect.h"
#include "VLDKTSetupCtrl/Widgets.h"
#include "vld/msgbox.h"

namespace vld::setup {

namespace {

constexpr RegisterDef kCounterRegs[] = {{"Special Mode", 0},
                                        {"Sample Counter (Low 16)", 2},
                                        {"Sample Counter (High 16)", 3},
                                        {"Output Logic Mask", 10},
                                        {"Input Logic Mask", 11}};
constexpr RegisterDef kBitDirRegs[] = {{"Bit Dir Control", 1}};
constexpr RegisterDef kIOSetupRegs[] = {{"I/O Setup Control", 4}};

// GetRegValue and EditRow test for the leading 'U', so another text here must still begin with it.
constexpr const char* kUndefined = "Und";

}  // namespace

// The spans point at the static tables above and so stay valid. A type with no case, such as 4 or
// 7, gives an empty span and a table without rows.
std::span<const RegisterDef> RegistersOf(LONG type) {
    switch (type) {
        case 0: case 1: case 2: case 3: return kCounterRegs;
        case 5: case 6: return kBitDirRegs;
        case 10: case 11: case 12: case 13: case 14: return kIOSetupRegs;
        default: return {};
    }
}

// ---- rules --------------------------------------------------------------------------------

void RegControlLogic::SetDevType(LONG type) {
    // Values written so far are lost: Refill builds the rows again with "Und", even when the type
    // is the same as before.
    m_devType = type;
    m_events.Changed(dispid::DevType);
    Refill();
}

void RegControlLogic::SetEnabled(VARIANT_BOOL enabled) {
    m_enabled = enabled;
    m_events.Changed(dispid::Enabled);
    m_events.RefreshDialog();
}

void RegControlLogic::CreateDialog() {
    if (m_rows) return;
    // The empty vector must be in place before Refill, which does nothing without it.
    m_rows.emplace();
    Refill();
}

void RegControlLogic::Refill() {
    if (!m_rows) return;
    m_rows->clear();
    for (const RegisterDef& r : RegistersOf(m_devType))
        m_rows->push_back({r.name, std::to_string(r.address), kUndefined});
    m_events.RefreshDialog();
}

// The span looks into m_rows, so it must be taken again after a Refill.
std::span<const RegisterRow> RegControlLogic::Rows() const {
    if (!m_rows) return {};
    return *m_rows;
}

// With five rows, 1 to 5 are good and 0 or 6 give nullptr. The sign is tested before the cast,
// since a negative LONG would become a huge size_t.
const RegisterRow* RegControlLogic::Row(LONG index) const {
    if (!m_rows || index <= 0 || static_cast<std::size_t>(index) > m_rows->size()) return nullptr;
    return &(*m_rows)[static_cast<std::size_t>(index) - 1];
}

// Bit 31 marks a value as defined, which tells a register holding 0 from one without a value: "0"
// gives 0x80000000 and "5" gives 0x80000005, while "Und" or a bad index gives 0. Defined results
// are negative as a LONG, so a caller must not take that for an error.
LONG RegControlLogic::GetRegValue(LONG index) const {
    const RegisterRow* row = Row(index);
    // A row without a value (shown "Und", or left blank) is not sent: it is never a defined 0.
    if (!row || row->value.starts_with('U') || row->value.find_first_not_of(" \t") == std::string::npos)
        return 0;
    // Only the low 16 bits: the host packs the address above them.
    const auto value = static_cast<ULONG>(LeadingLong(row->value)) & 0xFFFFu;
    return static_cast<LONG>(value | 0x80000000u);
}

// A bad index gives -1 here, as 0 is a real register address.
LONG RegControlLogic::GetRegAddr(LONG index) const {
    const RegisterRow* row = Row(index);
    return row ? LeadingLong(row->address) : -1;
}

// Returns 0 when the value is stored and -1 when the index or value is refused. Before
// CreateDialog there is no row to write, and the call answers 0 without keeping the value.
LONG RegControlLogic::SetRegValue(LONG index, LONG value) {
    if (!m_rows) return 0;
    if (index <= 0 || static_cast<std::size_t>(index) > m_rows->size()) return -1;
    // Shown as written but kept as its low 16 bits, a value out of range would reach the
    // device as another: it is refused.
    if (value < 0 || value > kMaxRegValue) {
        vld::ui::messageBox("Register value " + std::to_string(value) + " does not fit: " + kRegRange, "",
                            vld::ui::MB_OK | vld::ui::MB_ICONWARNING);
        return -1;
    }
    return WriteRowValue(static_cast<int>(index - 1), std::to_string(value)) ? 0 : -1;
}

// Both SetRegValue and the dialog's edits store through here. The row counts from 0, and the text
// is stored without a range check, so callers check it first.
bool RegControlLogic::WriteRowValue(int row, std::string text) {
    if (!m_rows || row < 0 || static_cast<std::size_t>(row) >= m_rows->size()) return false;
    (*m_rows)[static_cast<std::size_t>(row)].value = std::move(text);
    m_events.RefreshDialog();
    return true;
}

// Bits above 15 are cut from m_bits but not from m_value: 65541 starts with bits 0 and 2 set.
EditIOLogic::EditIOLogic(LONG value, std::string text)
    : m_value(value), m_text(std::move(text)), m_bits(static_cast<unsigned>(value) & 0xFFFFu) {}

// An empty text reads as 0 and is accepted with m_text left empty, which EditRow later takes as no
// value. The text stays as typed: "007" is kept while m_value is 7.
bool EditIOLogic::OnTextTyped(std::string_view text) {
    const LONG value = LeadingLong(text);
    // Out of range, the entry is refused and the value before it stays.
    if (value < 0 || value > kMaxRegValue) return false;
    m_text = std::string(text);
    m_value = value;
    m_bits = static_cast<unsigned>(m_value);
    return true;
}

// The bits lead here and the text follows: with 5 held (bits 0 and 2), ticking bit 3 gives 13, and
// clearing bit 0 then gives 12.
void EditIOLogic::OnBitClicked(int bit, bool checked) {
    if (bit < 0 || bit > 15) return;
    if (checked)
        m_bits |= 1u << bit;
    else
        m_bits &= ~(1u << bit);
    m_value = static_cast<LONG>(m_bits);
    m_text = std::to_string(m_value);
}

// ---- the editor ---------------------------------------------------------------------------

namespace {

// Takes decimal digits only, and keeps the first other character of the text it last refused.
class DigitsOnly final : public QValidator {
public:
    using QValidator::QValidator;
    // The whole text is tested, so a paste with one bad character is refused entirely. An empty
    // text is acceptable, which lets the user empty the box.
    State validate(QString& input, int&) const override {
        const auto other = std::find_if(input.begin(), input.end(), [](QChar c) { return c < u'0' || c > u'9'; });
        if (other == input.end()) return Acceptable;
        refused = *other;
        return Invalid;
    }
    // Mutable because validate is const; the inputRejected handler reads it to name the character.
    mutable QChar refused;
};

}  // namespace

// m_beforeTyping is copied from m_logic, which must therefore be initialised first. It is the
// state to return to when typed digits run out of range; a bit click moves it forward, typing does
// not.
EditIODialog::EditIODialog(LONG value, std::string text, QWidget* parent)
    : QDialog(parent), m_logic(value, std::move(text)), m_beforeTyping(m_logic) {
    setObjectName("EditIODialog");
    setWindowTitle("Edit I/O Setup Control");
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel("Decimal Value:", this));
    m_edit = new QLineEdit(this);
    m_edit->setObjectName("idc_209");
    row->addWidget(m_edit, 1);
    layout->addLayout(row);
    layout->addWidget(new QLabel("Binary:", this));
    auto* bits = new QGridLayout;
    // Box k stands for bit 15 - k, so the first row runs from bit 15 to bit 8 and the second from
    // 7 to 0, as a binary number is written.
    for (int k = 0; k < 16; ++k) {
        auto* box = new QCheckBox(QString::number(15 - k), this);
        box->setObjectName(QString("idc_%1").arg(223 + k));
        bits->addWidget(box, k / 8, k % 8);
        m_boxes[static_cast<std::size_t>(k)] = box;
        // clicked is raised by the user and not by setChecked, so Show can set the boxes without
        // coming back here.
        connect(box, &QCheckBox::clicked, this, [this, k](bool checked) {
            m_logic.OnBitClicked(15 - k, checked);
            m_beforeTyping = m_logic;
            Show();
        });
    }
    layout->addLayout(bits);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    const auto warn = [](const std::string& text) {
        vld::ui::messageBox(text, "Edit I/O Setup Control", vld::ui::MB_OK | vld::ui::MB_ICONWARNING);
    };
    // Decimal digits only: a sign, a letter or a hexadecimal prefix is dropped, and the user
    // is told why.
    auto* digits = new DigitsOnly(m_edit);
    m_edit->setValidator(digits);
    connect(m_edit, &QLineEdit::inputRejected, this, [digits, warn] {
        std::string text = "\"";
        text += QString(digits->refused).toStdString();
        text += "\" is not a digit: the value is typed in decimal, and ";
        text += kRegRange;
        warn(text);
    });
    // setText does not raise textEdited, so Show causes no loop. Digits accepted on the way have
    // already changed m_logic, which is why m_beforeTyping is needed: starting from 12, typing on
    // until the number is too large gives 12 again.
    connect(m_edit, &QLineEdit::textEdited, this, [this, warn](const QString& t) {
        if (!m_logic.OnTextTyped(t.toStdString())) {
            // Out of range: the value before the typing comes back, not the digits typed so far.
            m_logic = m_beforeTyping;
            Show();
            warn(t.toStdString() + " is out of range: " + kRegRange);
            return;
        }
        Show();
    });
    Show();
}

void EditIODialog::Show() {
    const QString text = QString::fromStdString(m_logic.Text());
    // Setting an equal text would move the cursor to the end while the user types in the middle.
    if (m_edit->text() != text) m_edit->setText(text);
    for (int k = 0; k < 16; ++k) m_boxes[static_cast<std::size_t>(k)]->setChecked(m_logic.Bit(15 - k));
}

// ---- control ------------------------------------------------------------------------------

CRegControlActiveXCtrl::CRegControlActiveXCtrl(QWidget* parent) : SetupControl(kRegControlInfo, parent) {
    setObjectName("RegControl");
}

// The dialog works on m_logic, so it is destroyed here, while the members of this class still
// exist.
CRegControlActiveXCtrl::~CRegControlActiveXCtrl() {
    m_dlg = nullptr;  // no refresh reaches the dialog while it goes
    DestroyInnerDialog();
}

HRESULT CRegControlActiveXCtrl::GetProperty(DISPID id, VARIANT* result) {
    switch (id) {
        case dispid::DevType: result->vt = VT_I4; result->lVal = m_logic.DevType(); return S_OK;
        case dispid::Enabled: result->vt = VT_BOOL; result->boolVal = m_logic.Enabled(); return S_OK;
        default: return DISP_E_MEMBERNOTFOUND;
    }
}

// The variant's members are read without a look at vt, so the value must already have the
// property's type.
HRESULT CRegControlActiveXCtrl::PutProperty(DISPID id, const VARIANT& v) {
    switch (id) {
        case dispid::DevType: m_logic.SetDevType(v.lVal); return S_OK;
        case dispid::Enabled: m_logic.SetEnabled(v.boolVal); return S_OK;
        default: return DISP_E_MEMBERNOTFOUND;
    }
}

// args must hold one value for the getters and two for SetRegValue. A refused index or value is
// reported in result, not in the HRESULT.
HRESULT CRegControlActiveXCtrl::CallMethod(DISPID id, std::span<const LONG> args, LONG* result) {
    switch (id) {
        case dispid::GetRegValue: *result = m_logic.GetRegValue(args[0]); return S_OK;
        case dispid::GetRegAddr: *result = m_logic.GetRegAddr(args[0]); return S_OK;
        case dispid::SetRegValue: *result = m_logic.SetRegValue(args[0], args[1]); return S_OK;
        default: return DISP_E_MEMBERNOTFOUND;
    }
}

// m_dlg is set before CreateDialog so that the refresh raised there finds it. If the rows exist
// already, CreateDialog raises nothing, and the Refresh after it fills the table.
QWidget* CRegControlActiveXCtrl::CreateInnerDialog() {
    m_dlg = new RegControlDialog(m_logic, this);
    m_logic.CreateDialog();
    m_dlg->Refresh();
    return m_dlg;
}

void CRegControlActiveXCtrl::RefreshDialog() {
    if (m_dlg) m_dlg->Refresh();
}

// ---- inner dialog -------------------------------------------------------------------------

RegControlDialog::RegControlDialog(RegControlForm& form, QWidget* parent, bool editOnDoubleClick)
    : QWidget(parent), m_logic(form) {
    setObjectName("RegControlDialog");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* group = new QGroupBox("Device Configuration Registers", this);
    group->setObjectName("idc_213");
    outer->addWidget(group);
    auto* row = new QHBoxLayout(group);
    m_list = new QTableWidget(0, 3, group);
    m_list->setObjectName("idc_214");
    m_list->setHorizontalHeaderLabels({"Register", "I/O", "Value"});
    m_list->verticalHeader()->hide();
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setShowGrid(true);
    m_list->setWordWrap(false);
    m_list->verticalHeader()->setDefaultSectionSize(m_list->fontMetrics().height() + 4);
    row->addWidget(m_list, 1);
    auto* buttons = new QVBoxLayout;
    m_modify = new QPushButton("Modify", group);
    m_modify->setObjectName("idc_216");
    m_clear = new QPushButton("Clear", group);
    m_clear->setObjectName("idc_215");
    buttons->addWidget(m_modify);
    buttons->addWidget(m_clear);
    buttons->addStretch(1);
    row->addLayout(buttons);
    connect(m_modify, &QPushButton::clicked, this, &RegControlDialog::Modify);
    connect(m_clear, &QPushButton::clicked, this, &RegControlDialog::Clear);
    // The signal's row and column are dropped: the double click has selected the row by then, and
    // TargetRow finds it.
    if (editOnDoubleClick) connect(m_list, &QTableWidget::cellDoubleClicked, this, &RegControlDialog::Modify);
}

// Items are kept and changed in place, so a refresh does not disturb the selection.
void RegControlDialog::Refresh() {
    const auto rows = m_logic.Rows();
    const int selected = m_list->currentRow();
    if (m_list->rowCount() != static_cast<int>(rows.size())) m_list->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const RegisterRow& row = rows[static_cast<std::size_t>(r)];
        const std::string* cells[] = {&row.name, &row.address, &row.value};
        for (int c = 0; c < 3; ++c) {
            const QString text = ToQString(*cells[c]);
            QTableWidgetItem* item = m_list->item(r, c);
            if (!item)
                m_list->setItem(r, c, new QTableWidgetItem(text));
            else if (item->text() != text)
                item->setText(text);
        }
    }
    // With row 4 current and one row left, the selection is dropped, so Modify and Clear do not
    // aim at a row that is gone.
    if (selected >= static_cast<int>(rows.size())) m_list->clearSelection();
    m_list->resizeColumnsToContents();
    m_list->setEnabled(IsTrue(m_logic.Enabled()));
    const bool buttons = IsTrue(m_logic.ButtonsEnabled());
    m_modify->setEnabled(buttons);
    m_clear->setEnabled(buttons);
}

int RegControlDialog::TargetRow() {
    if (m_list->rowCount() == 0) return -1;
    const auto selected = m_list->selectionModel()->selectedRows();
    if (!selected.isEmpty()) return selected.front().row();
    // No selection: the last row that can be seen is taken, and selected.
    m_list->setFocus();
    // rowAt gives -1 when the rows end above the bottom of the view, and the last row is taken:
    // five rows in a tall table give row 4.
    int last = m_list->rowAt(m_list->viewport()->height() - 1);
    if (last < 0) last = m_list->rowCount() - 1;
    m_list->selectRow(last);
    return last;
}

void RegControlDialog::Write(int row, std::string text) {
    if (!m_logic.WriteRowValue(row, std::move(text))) vld::ui::messageBox("Error Can not set field Value", "");
}

void RegControlDialog::Modify() {
    const int row = TargetRow();
    if (row >= 0) EditRow(row);
}

void RegControlDialog::Clear() {
    const int row = TargetRow();
    if (row >= 0) ClearRow(row);
}

void RegControlDialog::EditRow(int row) {
    const std::string& text = m_logic.Rows()[static_cast<std::size_t>(row)].value;
    const LONG value = text.starts_with('U') ? 0 : LeadingLong(text);
    // The value is copied out before exec, since a host write during the editor's event loop can
    // replace the rows that text refers to. A register without a value opens as 0, so OK without
    // an edit stores a defined "0".
    EditIODialog editor(value, std::to_string(value), this);
    if (editor.exec() != QDialog::Accepted) return;
    // An emptied box leaves the register without a value, as "Und" shows it.
    const std::string& typed = editor.Logic().Text();
    Write(row, typed.empty() ? std::string(kUndefined) : typed);
}

// Clear stores a defined 0 and not "Und", so GetRegValue then gives 0x80000000.
void RegControlDialog::ClearRow(int row) { Write(row, "0"); }

}  // namespace vld::setup
