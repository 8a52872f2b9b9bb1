/*
 * Lets a host read and write a device's registers by a 1-based index, a value being decimal text
 * or "Und" while undefined. RegControlRules holds the rows; RegControl passes property and method
 * calls on to it and turns a refused index into a subscript error. The inner list works on the
 * same rules and opens SRDlg to edit a row, where SRDlgLogic keeps text, bits and shade in step.
 * Edits come back through WriteRowValue, which refreshes the list. Set the device type before the
 * values: filling the list makes them undefined again.
 */
#include "KTSetupCtrl/RegControl.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "BagValue.h"
#include "KTSetupCtrl/KTSetupCtrl.h"
#include "VLDKTSetupCtrl/SampleSelect.h"
#include "vld/msgbox.h"

namespace vld::setup::kt {

using vld::com::MakeGuid;

namespace {

// Types and argument counts must agree with the code below: PutProperty reads the union member of
// that type without looking at vt, and CallMethod reads that many arguments without checking the
// span.
constexpr MemberInfo kRegControlMembers[] = {
    {dispid::RegDevType, "DevType", MemberKind::Property, VT_I4, 0, nullptr},
    {dispid::RegEnabled, "Enabled", MemberKind::Property, VT_BOOL, 0,
     "Returns/sets a value that determines whether an object can respond to user-generated events."},
    {dispid::GetRegValue, "GetRegValue", MemberKind::Method, VT_I4, 1, nullptr},
    {dispid::GetRegAddr, "GetRegAddr", MemberKind::Method, VT_I4, 1, nullptr},
    {dispid::SetRegValue, "SetRegValue", MemberKind::Method, VT_I4, 2, nullptr},
};
constexpr IID kRegControlAliases[] = {MakeGuid("{5F2C3FEC-87A9-41B9-A202-544A01150212}")};

// The run time's reading of a number in a text, rounded to a whole number (halves to even):
// decimal digits with an optional sign, point and exponent; any other text reads as 0 ("nan"
// and "inf" are words here, not numbers).
double RoundedValue(std::string_view text) {
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    while (begin < end && *begin == ' ') ++begin;
    const bool negative = begin < end && *begin == '-';
    // std::from_chars takes a minus but no plus, so both signs are skipped here and the minus is
    // put back at the end.
    if (begin < end && (*begin == '-' || *begin == '+')) ++begin;
    const bool digit = begin < end && *begin >= '0' && *begin <= '9';
    const bool point = end - begin > 1 && *begin == '.' && begin[1] >= '0' && begin[1] <= '9';
    if (!digit && !point) return 0;
    double v = 0;
    // Parsing stops at the first character that does not fit, so "12abc" gives 12. Out of range
    // leaves v untouched, hence the case below.
    const auto r = std::from_chars(begin, end, v, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
        // Beyond a double: tiny with a negative exponent, else past any register's range.
        const char* e = std::find_if(begin, r.ptr, [](char c) { return c == 'e' || c == 'E'; });
        v = e + 1 < r.ptr && e[1] == '-' ? 0 : HUGE_VAL;
    }
    v = std::nearbyint(v);
    return negative ? -v : v;
}

bool Undefined(std::string_view text) { return !text.empty() && (text[0] == 'U' || text[0] == 'u'); }

}  // namespace

constinit const ControlClassInfo kRegControlInfo{
    &kKTSetupCtrlLib,
    MakeGuid("{C0247DE4-7BE3-423C-8EFD-7F879D8362B3}"),
    "KTSetupCtrl.RegControl",
    "RegControl",
    "RegControl",
    0,
    {MakeGuid("{839D268E-FF7E-41E9-8320-21511336EAE7}"), "_RegControl", nullptr, 1, 1, kRegControlMembers},
    {MakeGuid("{AAF35D98-6EE3-487A-8B41-627AB5E72D97}"), "__RegControl", nullptr, {}},
    kRegControlAliases,
    kSetupMiscStatus,
    false,
    nullptr,
    false,
    nullptr,
    nullptr};

std::span<const RegisterDef> OlderRegistersOf(LONG type) {
    if (type >= 0 && type <= 2) return {};
    return RegistersOf(type);
}

// ---- SRDlg --------------------------------------------------------------------------------

SRDlgLogic::SRDlgLogic(std::string text) { OnTextChanged(text); }

// Derives the whole state from the text. One that starts with U or u, or rounds below zero, is
// replaced by "Und", so typing a single "u" completes the word. Empty text counts as 0 and leaves
// the boxes usable.
void SRDlgLogic::OnTextChanged(std::string_view text) {
    m_text = std::string(text);
    const double n = RoundedValue(text);
    if (Undefined(text) || n < 0) {
        m_text = "Und";
        m_bits = 0;
        m_boxesEnabled = false;
        m_shade = 255;
        return;
    }
    // Show uses the shade as green and blue beside full red: 255 gives white, 128 a light red.
    m_shade = n < 65536 ? 255 : 128;
    m_boxesEnabled = true;
    // Past any double (shaded as too large), no bits can be read from it.
    m_bits = std::isfinite(n) ? static_cast<unsigned>(std::fmod(n, 65536.0)) : 0;
}

// Rebuilds the text from the 16 bits, dropping what it held above them: 70000 has the bits of
// 4464, and ticking bit 0 gives "4465".
void SRDlgLogic::OnBoxClicked(int bit, bool checked) {
    if (bit < 0 || bit > 15) return;
    if (checked)
        m_bits |= 1u << bit;
    else
        m_bits &= ~(1u << bit);
    m_text = std::to_string(m_bits);
    m_shade = 255;
}

// False keeps the dialog open. An accepted text is stored in plain form: "12.6" gives "13", an
// empty one "0". The range check comes first, so the cast cannot overflow.
bool SRDlgLogic::OnOk() {
    const double n = RoundedValue(m_text);
    if (!Undefined(m_text) && n >= 65536) {
        vld::ui::messageBox("Value is out of range (Value < 65536).", "");
        return false;
    }
    m_result = Undefined(m_text) || n < 0 ? "Und" : std::to_string(static_cast<long long>(n));
    return true;
}

SRDlg::SRDlg(const std::string& name, const std::string& value, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), m_logic(value) {
    setObjectName("SRDlg");
    setWindowTitle(ToQString("Edit " + name));
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel("Decimal Value:", this));
    m_edit = new QLineEdit(this);
    m_edit->setObjectName("DecVal");
    m_edit->setAutoFillBackground(true);
    row->addWidget(m_edit, 1);
    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("ok");
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("cancel");
    row->addWidget(ok);
    row->addWidget(cancel);
    layout->addLayout(row);
    layout->addWidget(new QLabel("Binary Value:", this));
    auto* bits = new QGridLayout;
    // k is the place in the grid and in m_boxes, 15 - k the bit: bits 15 to 8 fill the upper row.
    for (int k = 0; k < 16; ++k) {
        auto* box = new QCheckBox(QString::number(15 - k), this);
        box->setObjectName(QString("VBits%1").arg(15 - k));
        bits->addWidget(box, k / 8, k % 8);
        m_boxes[static_cast<std::size_t>(k)] = box;
        // clicked, like textEdited below, is sent for user actions and not for setChecked or
        // setText, so Show can write the widgets without calling back into the logic.
        connect(box, &QCheckBox::clicked, this, [this, k](bool checked) {
            m_logic.OnBoxClicked(15 - k, checked);
            Show();
        });
    }
    layout->addLayout(bits);
    connect(m_edit, &QLineEdit::textEdited, this, [this](const QString& t) {
        m_logic.OnTextChanged(FromQString(t));
        Show();
    });
    connect(ok, &QPushButton::clicked, this, [this] {
        if (m_logic.OnOk()) accept();
    });
    connect(cancel, &QPushButton::clicked, this, [this] {
        m_logic.OnCancel();
        reject();
    });
    Show();
}

void SRDlg::Show() {
    const QString text = ToQString(m_logic.Text());
    // setText moves the cursor to the end, so it is left out while the user's own text stands.
    if (m_edit->text() != text) m_edit->setText(text);
    QPalette pal = m_edit->palette();
    pal.setColor(QPalette::Base, QColor(255, m_logic.Shade(), m_logic.Shade()));
    m_edit->setPalette(pal);
    for (int k = 0; k < 16; ++k) {
        QCheckBox* box = m_boxes[static_cast<std::size_t>(k)];
        box->setChecked(m_logic.Bit(15 - k));
        box->setEnabled(m_logic.BoxesEnabled());
    }
}

// ---- rules --------------------------------------------------------------------------------

void RegControlRules::SetDevType(LONG type, bool refill) {
    m_devType = type;
    m_events.Changed(dispid::RegDevType);
    // Without a refill the existing rows and values stay, whatever the new type.
    if (!refill) return;
    m_rows.clear();
    for (const RegisterDef& r : OlderRegistersOf(type)) m_rows.push_back({r.name, std::to_string(r.address), "Und"});
    m_events.RefreshDialog();
}

// Also sets the state of the buttons, which SetListEnabled leaves alone.
void RegControlRules::SetEnabled(VARIANT_BOOL enabled) {
    m_buttonsEnabled = enabled;
    SetListEnabled(enabled);
}

void RegControlRules::SetListEnabled(VARIANT_BOOL enabled) {
    m_enabled = enabled;
    m_events.Changed(dispid::RegEnabled);
    m_events.RefreshDialog();
}

// An index below 1 is refused and leaves value untouched; one past the last row succeeds with 0,
// the same answer as for an undefined register. A defined "5" gives 0x80000005, a negative LONG,
// and "0" gives 0x80000000, distinct from undefined.
bool RegControlRules::GetRegValue(LONG index, LONG& value) const {
    if (index <= 0) return false;
    value = 0;
    if (static_cast<std::size_t>(index) > m_rows.size()) return true;
    const std::string& text = m_rows[static_cast<std::size_t>(index) - 1].value;
    if (text.starts_with('U')) return true;
    // A value holds 16 bits; bit 31 marks it defined.
    const double n = RoundedValue(text);
    const ULONG bits = n >= 0 && n <= 0xFFFF ? static_cast<ULONG>(n) : 0;
    value = static_cast<LONG>(bits | 0x80000000u);
    return true;
}

bool RegControlRules::GetRegAddr(LONG index, LONG& address) const {
    if (index <= 0) return false;
    address = static_cast<std::size_t>(index) > m_rows.size()
                  ? -1
                  : static_cast<LONG>(RoundedValue(m_rows[static_cast<std::size_t>(index) - 1].address));
    return true;
}

// Undoes GetRegValue's coding: 0x80000005 stores "5", 0x80000000 stores "0", but a plain 0 stores
// "Und". An index past the last row is ignored and still succeeds.
bool RegControlRules::SetRegValue(LONG index, LONG value) {
    if (index <= 0) return false;
    // A register holds 16 bits: a value with bit 31 (as GetRegValue gives it) keeps its low
    // 16 bits, as does any other.
    if (static_cast<std::size_t>(index) <= m_rows.size())
        WriteRowValue(static_cast<int>(index - 1), value == 0 ? "Und" : std::to_string(static_cast<ULONG>(value) & 0xFFFFu));
    return true;
}

// row counts from 0, unlike the index of the calls above. The text is stored unchecked, so callers
// pass a decimal number or "Und".
bool RegControlRules::WriteRowValue(int row, std::string text) {
    if (row < 0 || static_cast<std::size_t>(row) >= m_rows.size()) return false;
    m_rows[static_cast<std::size_t>(row)].value = std::move(text);
    m_events.RefreshDialog();
    return true;
}

// ---- control ------------------------------------------------------------------------------

namespace {

// The form's list: "Clear" leaves a register undefined, "Modify" and a double click open SRDlg.
class OlderRegisterList : public RegControlDialog {
public:
    OlderRegisterList(RegControlRules& rules, QWidget* parent) : RegControlDialog(rules, parent, true), m_rules(rules) {}

protected:
    // exec runs an event loop in which the rows may change, so r is not used after it and
    // WriteRowValue checks the row again.
    void EditRow(int row) override {
        const RegisterRow& r = m_rules.Rows()[static_cast<std::size_t>(row)];
        SRDlg form(r.name, r.value, this);
        form.exec();
        if (form.Logic().Result() != "CANCEL" && !form.Logic().Result().empty())
            m_rules.WriteRowValue(row, form.Logic().Result());
    }
    void ClearRow(int row) override { m_rules.WriteRowValue(row, "Und"); }

private:
    RegControlRules& m_rules;
};

}  // namespace

RegControl::RegControl(QWidget* parent) : SetupControl(kRegControlInfo, parent) {
    setObjectName("RegControl");
    resize(344, 141);  // 5160 x 2115 twips
    m_rules.SetDevType(0);
    SetModified(false);
}

RegControl::~RegControl() {
    m_dlg = nullptr;  // no refresh reaches the dialog while it goes
    // Left to the QWidget base destructor, the child dialog would go after m_rules, to which it
    // holds a reference.
    DestroyInnerDialog();
}

// A refused index returns 0, as an undefined register does; the last error tells them apart.
LONG RegControl::GetRegValue(LONG index) {
    ClearLastError();
    LONG v = 0;
    if (!m_rules.GetRegValue(index, v)) RunTimeError(kErrSubscriptOutOfRange);
    return v;
}

LONG RegControl::GetRegAddr(LONG index) {
    ClearLastError();
    LONG v = 0;
    if (!m_rules.GetRegAddr(index, v)) RunTimeError(kErrSubscriptOutOfRange);
    return v;
}

LONG RegControl::SetRegValue(LONG index, LONG value) {
    ClearLastError();
    if (!m_rules.SetRegValue(index, value)) RunTimeError(kErrSubscriptOutOfRange);
    return 0;
}

HRESULT RegControl::GetProperty(DISPID id, VARIANT* result) {
    switch (id) {
        case dispid::RegDevType: result->vt = VT_I4; result->lVal = m_rules.DevType(); return S_OK;
        case dispid::RegEnabled: result->vt = VT_BOOL; result->boolVal = m_rules.Enabled(); return S_OK;
        default: return DISP_E_MEMBERNOTFOUND;
    }
}

HRESULT RegControl::PutProperty(DISPID id, const VARIANT& v) {
    switch (id) {
        case dispid::RegDevType: m_rules.SetDevType(v.lVal); return S_OK;
        case dispid::RegEnabled: m_rules.SetEnabled(v.boolVal); return S_OK;
        default: return DISP_E_MEMBERNOTFOUND;
    }
}

HRESULT RegControl::CallMethod(DISPID id, std::span<const LONG> args, LONG* result) {
    bool ok = true;
    switch (id) {
        case dispid::GetRegValue: ok = m_rules.GetRegValue(args[0], *result); break;
        case dispid::GetRegAddr: ok = m_rules.GetRegAddr(args[0], *result); break;
        case dispid::SetRegValue: ok = m_rules.SetRegValue(args[0], args[1]); *result = 0; break;
        default: return DISP_E_MEMBERNOTFOUND;
    }
    return ok ? S_OK : RunTimeError(kErrSubscriptOutOfRange);
}

QWidget* RegControl::CreateInnerDialog() {
    m_dlg = new OlderRegisterList(m_rules, this);
    m_dlg->Refresh();
    return m_dlg;
}

void RegControl::RefreshDialog() {
    if (m_dlg) m_dlg->Refresh();
}

// Writes what differs from the defaults; Load starts from the same defaults, so the two must
// change together. Register values are not saved.
HRESULT RegControl::Save(PropertyBag& bag) const {
    bool ok = true;
    if (m_rules.DevType() != 0) ok &= BagValue(m_rules.DevType()).WriteTo(bag, "DevType");
    if (!IsTrue(m_rules.Enabled())) ok &= BagValue::Bool(VARIANT_FALSE).WriteTo(bag, "Enabled");
    return ok ? S_OK : E_OUTOFMEMORY;
}

HRESULT RegControl::Load(const PropertyBag& bag) {
    BagValue type(LONG(0)), enabled = BagValue::Bool(VARIANT_TRUE);
    // Both are read before either is applied, so a wrong type leaves the control as it was.
    if (!type.ReadFrom(bag, "DevType") || !enabled.ReadFrom(bag, "Enabled")) return DISP_E_TYPEMISMATCH;
    // The type is stored without filling the list; Enabled reaches the list alone.
    m_rules.SetDevType(type.Long(), false);
    m_rules.SetListEnabled(enabled.Bool());
    SetModified(false);
    return S_OK;
}

}  // namespace vld::setup::kt
