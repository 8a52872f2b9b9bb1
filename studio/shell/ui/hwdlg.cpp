/*
 * Puts three set-up controls, reached by dispatch ids, into one fixed-size dialog for the hardware
 * settings. Thin wrappers turn property reads, writes and method calls into Invoke calls with
 * variants, and give a default when a control is missing or a read fails. The dialog itself does
 * layout and closing; a rules object, which is given the dialog, reacts to start-up, a device type
 * change and OK. DoModal ties it together: settings become a set-up, the dialog edits it, and only
 * an accepted result is written back.
 */
#include "vld/shell/hwdlg.h"

#include <QFontMetrics>
#include <QFrame>
#include <QPushButton>

#include "VLDKTSetupCtrl/ControlRegistry.h"
#include "vld/msgbox.h"

using vld::setup::SetupControl;

namespace {

// Dialog units in pixels: a quarter of the font's average character width across, an eighth of
// its height down; widened where a control needs more room across than its place in those units.
class DialogUnits {
public:
    // With an average character 8 pixels wide and a font 16 high, both factors are 2.
    explicit DialogUnits(const QFont& font) {
        const QFontMetrics m(font);
        m_x = m.averageCharWidth() / 4.0;
        m_y = m.height() / 8.0;
    }
    // Fractions are cut off. With both factors 2, the OK button's 174, 15, 50, 14 becomes 348, 30,
    // 100, 28.
    QRect operator()(int x, int y, int w, int h) const {
        return QRect(int(x * m_x), int(y * m_y), int(w * m_x), int(h * m_y));
    }
    // Only ever raises the horizontal factor: a control that wants 438 pixels in 146 units lifts
    // it from 2 to 3. A null control changes nothing.
    void FitWidth(const QWidget* w, int width) {
        if (w) m_x = std::max(m_x, w->sizeHint().width() / double(width));
    }

private:
    double m_x;
    double m_y;
};

class Arg {
public:
    // Starts empty and is cleared at the end of its scope, which frees a string it holds. Copying
    // is deleted because two copies would free the same string.
    Arg() { VariantInit(&v); }
    ~Arg() { VariantClear(&v); }
    Arg(const Arg&) = delete;
    Arg& operator=(const Arg&) = delete;
    VARIANT v;
};

}  // namespace

// ---- wrappers ----------------------------------------------------------------------------------

bool CSetupControlWrapper::Create(const char* clsid, QWidget* parent) {
    m_control = vld::setup::ControlRegistry::Instance().CreateControl(clsid, parent);
    if (!m_control) return false;
    // The inner dialog holds what the control reports (the register rows), so it is made now.
    m_control->CreateControlWindow();
    return true;
}

bool CSetupControlWrapper::Get(DISPID dispid, VARTYPE type, VARIANT& value) const {
    // The value is converted in place to the type the caller will read, so the union member
    // matches. A missing control, a failed read and a failed conversion all give false.
    return m_control && SUCCEEDED(m_control->Invoke(dispid, DISPATCH_PROPERTYGET, {}, &value)) &&
           SUCCEEDED(VariantChangeType(&value, &value, 0, type));
}

void CSetupControlWrapper::Put(DISPID dispid, const VARIANT& value) {
    if (m_control) m_control->Invoke(dispid, DISPATCH_PROPERTYPUT, {&value, 1}, nullptr);
}

int CSetupControlWrapper::GetLong(DISPID dispid) const {
    Arg r;
    // A failed read gives 0 and cannot be told from a real 0; the double and text getters fall
    // back to 0.0 and an empty string.
    return Get(dispid, VT_I4, r.v) ? r.v.lVal : 0;
}

void CSetupControlWrapper::SetLong(DISPID dispid, int value) {
    Arg a;
    a.v.vt = VT_I4;
    a.v.lVal = value;
    Put(dispid, a.v);
}

double CSetupControlWrapper::GetDouble(DISPID dispid) const {
    Arg r;
    return Get(dispid, VT_R8, r.v) ? r.v.dblVal : 0.0;
}

void CSetupControlWrapper::SetDouble(DISPID dispid, double value) {
    Arg a;
    a.v.vt = VT_R8;
    a.v.dblVal = value;
    Put(dispid, a.v);
}

std::string CSetupControlWrapper::GetText(DISPID dispid) const {
    Arg r;
    return Get(dispid, VT_BSTR, r.v) ? vld::com::AnsiFromBstr(r.v.bstrVal) : std::string();
}

void CSetupControlWrapper::SetText(DISPID dispid, const std::string& text) {
    Arg a;
    a.v.vt = VT_BSTR;
    // The new string belongs to the Arg, which frees it after Put has returned.
    a.v.bstrVal = vld::com::BstrFromAnsi(text);
    Put(dispid, a.v);
}

int CSetupControlWrapper::Call(DISPID dispid, std::initializer_list<int> args) const {
    // A missing control has no rows.
    if (!m_control) return -1;
    // Room for two arguments, passed in the order given; a third or later one is ignored. They
    // hold plain integers, so they need no clearing.
    VARIANT v[2];
    std::size_t n = 0;
    for (int a : args) {
        if (n == 2) break;
        VariantInit(&v[n]);
        v[n].vt = VT_I4;
        v[n++].lVal = a;
    }
    Arg r;
    // A failed call and a result that is not a 32-bit integer also give -1, the same answer as a
    // missing control.
    if (FAILED(m_control->Invoke(dispid, DISPATCH_METHOD, {v, n}, &r.v)) || r.v.vt != VT_I4) return -1;
    return r.v.lVal;
}

// ---- BWDlg ---------------------------------------------------------------------------------------

BWDlg::BWDlg(const vld::shell::HardwareSetup& setup, QWidget* parent)
    : QDialog(parent), m_rules(*this, setup) {
    setWindowTitle(QStringLiteral("Set Hardware Parameters"));
    setObjectName(QStringLiteral("BWDlg"));
    m_area = new QFrame(this);
    m_area->setObjectName(QStringLiteral("1123"));
    // The frame is never shown here: its rectangle marks where the register area begins and ends
    // for ShowRegisterArea.
    m_area->hide();
    m_device.Create(this);
    m_sample.Create(this);
    m_reg.Create(this);
    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_ok->setDefault(true);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    DialogUnits Dlu(font());
    // All three fits come before the first rectangle is computed, so the dialog and everything in
    // it share one final scale.
    Dlu.FitWidth(m_device.Control(), 146);
    Dlu.FitWidth(m_sample.Control(), 229);
    Dlu.FitWidth(m_reg.Control(), 229);
    setFixedSize(Dlu(0, 0, 242, 257).size());
    m_area->setGeometry(Dlu(6, 161, 232, 88));
    if (m_device.Control()) m_device.Control()->setGeometry(Dlu(7, 6, 146, 60));
    if (m_sample.Control()) m_sample.Control()->setGeometry(Dlu(7, 74, 229, 83));
    if (m_reg.Control()) m_reg.Control()->setGeometry(Dlu(7, 162, 229, 87));
    m_ok->setGeometry(Dlu(174, 15, 50, 14));
    m_cancel->setGeometry(Dlu(174, 39, 50, 14));
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    if (SetupControl* c = m_device.Control()) {
        c->setObjectName(QStringLiteral("1125"));
        connect(c, &SetupControl::EventRaised, this, [this](DISPID id, const QVariant&) {
            if (id == vld::setup::dispid::DevTypeChange) m_rules.OnDevTypeChange();
        });
    }
    if (m_sample.Control()) m_sample.Control()->setObjectName(QStringLiteral("1126"));
    if (m_reg.Control()) m_reg.Control()->setObjectName(QStringLiteral("1127"));
}

BWDlg::~BWDlg() = default;

void BWDlg::Initialise() {
    // Does its work once, and not without valid controls, so a caller may run it ahead of exec().
    if (m_initialised || !Valid()) return;
    m_initialised = true;
    m_rules.OnInitDialog();
}

int BWDlg::exec() {
    Initialise();
    return QDialog::exec();
}

void BWDlg::accept() {
    // An empty text means there is no objection. Otherwise the dialog stays open and OnOK is not
    // run.
    if (const std::string why = m_rules.Refusal(); !why.empty()) {
        vld::ui::messageBox(why, "Set Hardware Parameters", vld::ui::MB_OK | vld::ui::MB_ICONWARNING);
        return;
    }
    m_rules.OnOK();
    QDialog::accept();
}

void BWDlg::ShowRegisterArea(bool shown) {
    m_areaShown = shown;
    const QRect area = m_area->geometry();
    // QRect::bottom() is the last row inside, hence the 1. With a vertical factor of 2 the area
    // starts at 322 and is 176 high, so the dialog is 498 high with registers and 322 without.
    setFixedSize(width(), shown ? area.bottom() + 1 : area.top());
}

// Returns true only after OK. On a failure or Cancel neither settings nor changed is written, so
// the caller should read changed only when the result is true.
bool CHardwareDialog::DoModal(KTHardwareSettings& settings, bool& changed) {
    BWDlg dlg(vld::shell::SetupFromSettings(settings), m_parent);
    if (!dlg.Valid()) {
        vld::ui::messageBox("The setup controls could not be created.", "Set Hardware Parameters",
                            vld::ui::MB_ICONERROR);
        return false;
    }
    if (dlg.exec() != QDialog::Accepted) return false;
    vld::shell::SettingsFromSetup(dlg.Rules().setup, settings);
    changed = dlg.IsSetupChanged();
    return true;
}
