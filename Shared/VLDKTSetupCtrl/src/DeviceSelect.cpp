/*
 * Lets the user or a host pick a device type and index, and keeps the type's code, list text and
 * short name in step. A static table supplies the entries; DeviceSelectLogic holds the properties
 * and the dialog's row and index, the control exposes them by DISPID, and the Qt dialog shows
 * them. Host writes and list choices pass through the logic's setters, which report back through
 * the events object; arrows and typed indexes change the dialog's data first and are then copied
 * to the properties by SilentApply. The logic's dialog data must exist before the widget is
 * refreshed.
 */
#include "VLDKTSetupCtrl/DeviceSelect.h"

#include <cctype>
#include <algorithm>
#include <array>
#include <charconv>

#include <QComboBox>
#include <QHBoxLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "BusDeviceNameTable.h"
#include "VLDKTSetupCtrl/Widgets.h"
#include "vld/msgbox.h"

namespace vld::setup {

namespace {

// The listed types in list order, with the description shown after the model name.
constexpr struct {
    LONG code;
    const char* description;
} kListed[] = {
    {10, "Quintopa"},      {18, "Bioamp Processor"}, {15, "Bioamp Processor"}, {11, "Multi-Function"},
    {13, "Multi-Chan I/O"}, {19, "Multi-Function"},   {0, "Processor"},         {12, "Elec-Stimulator"},
    {20, "Elec-Stimulator"}, {1, "Barbfin"},          {2, "Gorgalla"},          {3, "Pikefin"},
    {5, "Smallfin"},        {6, "Roamfin"},           {16, "TBD"},              {17, "TBD"},
};
// The dialog's selection is a row of this table, and row 0 is what a new dialog starts on, so
// reordering the entries changes both the list and the default type.
constexpr std::size_t kListedCount = std::size(kListed);

// A list text is the model name, blanks up to five characters (at least one, so the short name
// is the text before the first blank) and the description.
const std::array<DeviceEntry, kListedCount>& Devices() {
    // The entries hold c_str() pointers into names and texts. All three arrays are static and
    // filled once in this order, so the pointers stay valid for later callers.
    static const auto names = [] {
        std::array<std::string, kListedCount> n;
        for (std::size_t i = 0; i < kListedCount; ++i)
            n[i] = vld::bus::DeviceTypeModelName(static_cast<int>(kListed[i].code));
        return n;
    }();
    static const auto texts = [] {
        std::array<std::string, kListedCount> t;
        for (std::size_t i = 0; i < kListedCount; ++i) {
            t[i] = names[i];
            // A three-character name is padded to 5, leaving two blanks; a five-character name
            // grows to 6, leaving one.
            t[i].resize(std::max<std::size_t>(t[i].size() + 1, 5), ' ');
            t[i] += kListed[i].description;
        }
        return t;
    }();
    static const auto entries = [] {
        std::array<DeviceEntry, kListedCount> e{};
        for (std::size_t i = 0; i < kListedCount; ++i) e[i] = {texts[i].c_str(), names[i].c_str(), kListed[i].code};
        return e;
    }();
    return entries;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    // An empty prefix passes and matches any text.
    if (prefix.size() > text.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

}  // namespace

std::span<const DeviceEntry> DeviceTable() { return Devices(); }

const DeviceEntry* FindDeviceByCode(LONG code) {
    for (const auto& d : Devices())
        if (d.code == code) return &d;
    return nullptr;
}

const DeviceEntry* FindDeviceByText(std::string_view text) {
    // The whole text must match, case included, unlike the prefix search in SelectDeviceString.
    for (const auto& d : Devices())
        if (text == d.text) return &d;
    return nullptr;
}

int SelectDeviceString(std::string_view prefix) {
    // The first match in list order wins, so a short prefix picks the topmost candidate and an
    // empty one gives row 0.
    for (std::size_t i = 0; i < kListedCount; ++i)
        if (StartsWithNoCase(Devices()[i].text, prefix)) return static_cast<int>(i);
    return -1;
}

// ---- rules --------------------------------------------------------------------------------

std::vector<std::string> DeviceSelectLogic::ListTexts() const {
    std::vector<std::string> texts;
    for (const DeviceEntry& d : Devices()) texts.emplace_back(d.text);
    return texts;
}

// Stores the code even when the table lacks it; the two names then keep their former texts.
// DevTypeChange is fired last, after the names, the index and the dialog have been handled.
void DeviceSelectLogic::SetDevType(LONG code) {
    m_devType = code;
    m_events.Changed(dispid::DevType);
    if (const DeviceEntry* d = FindDeviceByCode(code)) {
        m_devName = d->text;
        m_exDevName = d->shortName;
    }
    // A new type starts again at index 1, whatever index was set before, so a host that wants
    // another index must write it after the type.
    m_devIndex = 1;
    if (m_dialog) {
        m_dialog->index = m_devIndex;
        SelectDevName();
        m_events.RefreshDialog();
    }
    m_events.Fire(dispid::DevTypeChange, QVariant::fromValue<int>(code));
}

// Takes the index as given; the range of 1 to 999 is tested where the user types. The list row is
// also selected again from the name, so a name written earlier takes effect here.
void DeviceSelectLogic::SetDevIndex(LONG index) {
    m_devIndex = index;
    m_events.Changed(dispid::DevIndex);
    if (m_dialog) {
        m_dialog->index = index;
        SelectDevName();
        m_events.RefreshDialog();
    }
    m_events.Fire(dispid::DevIndexChange, QVariant::fromValue<int>(index));
}

// Only stores the text and gives notice: neither the type code nor the list's row follows until a
// later SelectDevName.
void DeviceSelectLogic::SetDevName(std::string name) {
    m_devName = std::move(name);
    m_events.Changed(dispid::DevName);
}

void DeviceSelectLogic::SetExDevName(std::string name) {
    m_exDevName = std::move(name);
    m_events.Changed(dispid::ExDevName);
}

void DeviceSelectLogic::SetShowVE5(VARIANT_BOOL show) {
    m_showVE5 = show;
    m_events.Changed(dispid::ShowVE5);
}

void DeviceSelectLogic::SelectDevName() {
    // A name that begins no list text leaves the current row alone. The callers have checked that
    // m_dialog exists.
    const int row = SelectDeviceString(m_devName);
    if (row >= 0) m_dialog->selection = row;
}

void DeviceSelectLogic::CreateDialog() {
    // A second call keeps the existing row and index.
    if (m_dialog) return;
    m_dialog = Dialog{0, m_devIndex};  // the dialog starts on the first entry
    // A type written before the window is kept when the list has it; otherwise the list's
    // selection is taken over.
    const DeviceEntry* d = FindDeviceByCode(m_devType);
    // Subtracting the array's start from the entry's address gives its row: code 11 is the fourth
    // entry, so row 3.
    if (d) m_dialog->selection = static_cast<int>(d - Devices().data());
    // The properties are overwritten from the chosen row without any notice. An unlisted code such
    // as 99 therefore becomes row 0's code 10, and a name the host wrote earlier is replaced.
    const DeviceEntry& chosen = Devices()[static_cast<std::size_t>(m_dialog->selection)];
    m_devName = chosen.text;
    m_devType = chosen.code;
    m_exDevName = chosen.shortName;
}

// Copies the dialog's state into the properties without Changed or Fire. OnUpDown and OnIndexTyped
// end here, so neither emits a property notice or an event.
void DeviceSelectLogic::SilentApply() {
    if (!m_dialog) return;
    m_devIndex = m_dialog->index;
    if (m_dialog->selection >= 0) {
        m_devName = Devices()[static_cast<std::size_t>(m_dialog->selection)].text;
        m_devType = Devices()[static_cast<std::size_t>(m_dialog->selection)].code;
    } else {
        // Without a selected row only the name is emptied; the type code stays, and the short name
        // below is looked up from it.
        m_devName.clear();
    }
    if (const DeviceEntry* d = FindDeviceByCode(m_devType)) m_exDevName = d->shortName;
}

void DeviceSelectLogic::OnListSelect(int row) {
    // The row is used as an array index below, so -1 and rows past the end are dropped here.
    if (!m_dialog || row < 0 || row >= static_cast<int>(kListedCount)) return;
    m_dialog->selection = row;
    m_devName = Devices()[static_cast<std::size_t>(row)].text;
    SetDevType(Devices()[static_cast<std::size_t>(row)].code);
    // SetDevType has already stored the short name; this call adds the ExDevName notice, which
    // SetDevType does not give.
    if (const DeviceEntry* d = FindDeviceByCode(m_devType)) SetExDevName(d->shortName);
}

void DeviceSelectLogic::OnUpDown(bool up) {
    if (!m_dialog) return;
    LONG& index = m_dialog->index;
    if (up)
        index = index < 999 ? index + 1 : index;
    else
        --index;
    // Stepping down from 1 gives 0, which returns to 1, and stepping up at 999 stays there. A
    // negative index is lifted too: -5 stepped up is -4, then 1.
    if (index <= 0) index = 1;
    m_events.RefreshDialog();
    SilentApply();
}

bool DeviceSelectLogic::OnIndexTyped(std::string_view text) {
    if (!m_dialog) return false;
    LONG value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be one number: "12a" stops before the end, "1000" is out of range, and
    // empty or overflowing text sets ec. A refusal leaves the index unchanged, so the dialog can
    // show it again.
    if (ec != std::errc() || end != text.data() + text.size() || value < 1 || value > 999) return false;
    m_dialog->index = value;
    SilentApply();
    return true;
}

// ---- control ------------------------------------------------------------------------------

CDeviceSelectCtrl::CDeviceSelectCtrl(QWidget* parent) : SetupControl(kDeviceSelectInfo, parent) {
    setObjectName("DeviceSelect");
}

CDeviceSelectCtrl::~CDeviceSelectCtrl() {
    m_dlg = nullptr;  // no refresh reaches the dialog while it goes
    // The dialog holds a reference to m_logic, which is destroyed before the QWidget base would
    // delete its children.
    DestroyInnerDialog();
}

HRESULT CDeviceSelectCtrl::GetProperty(DISPID id, VARIANT* result) {
    switch (id) {
        case dispid::DevType: result->vt = VT_I4; result->lVal = m_logic.DevType(); return S_OK;
        case dispid::DevIndex: result->vt = VT_I4; result->lVal = m_logic.DevIndex(); return S_OK;
        case dispid::DevName:
        case dispid::ExDevName:
            result->vt = VT_BSTR;
            // Each get allocates a new string that passes to the caller; a null result is reported
            // as lack of memory.
            result->bstrVal = vld::com::BstrFromAnsi(id == dispid::DevName ? m_logic.DevName() : m_logic.ExDevName());
            return result->bstrVal ? S_OK : E_OUTOFMEMORY;
        case dispid::ShowVE5: result->vt = VT_BOOL; result->boolVal = m_logic.ShowVE5(); return S_OK;
        default: return DISP_E_MEMBERNOTFOUND;
    }
}

HRESULT CDeviceSelectCtrl::PutProperty(DISPID id, const VARIANT& v) {
    switch (id) {
        case dispid::DevType: m_logic.SetDevType(v.lVal); return S_OK;
        case dispid::DevIndex: m_logic.SetDevIndex(v.lVal); return S_OK;
        case dispid::DevName: m_logic.SetDevName(vld::com::AnsiFromBstr(v.bstrVal)); return S_OK;
        case dispid::ExDevName: m_logic.SetExDevName(vld::com::AnsiFromBstr(v.bstrVal)); return S_OK;
        case dispid::ShowVE5: m_logic.SetShowVE5(v.boolVal); return S_OK;
        default: return DISP_E_MEMBERNOTFOUND;
    }
}

QWidget* CDeviceSelectCtrl::CreateInnerDialog() {
    // The logic's row and index are made first, because InnerDialogCreated refreshes the widget
    // from them.
    m_logic.CreateDialog();
    m_dlg = new DeviceSelectDialog(m_logic, this);
    return m_dlg;
}

void CDeviceSelectCtrl::InnerDialogCreated() { m_dlg->Refresh(); }

void CDeviceSelectCtrl::RefreshDialog() {
    // The pointer is null before the window is made and again during destruction, while the logic
    // may still hold dialog data and ask for a refresh.
    if (m_dlg) m_dlg->Refresh();
}

void CDeviceSelectCtrl::Fire(DISPID event, const QVariant& value) {
    // The event's own signal goes out before the general EventRaised, which carries every event.
    if (event == dispid::DevTypeChange) emit DevTypeChange(value.toInt());
    if (event == dispid::DevIndexChange) emit DevIndexChange(value.toInt());
    EmitEvent(event, value);
}

bool CDeviceSelectCtrl::DoVerb(std::string_view verb) {
    if (verb == "edit") {
        // The control takes the focus first, so the verb still has an effect before the inner
        // dialog exists; once it does, the focus moves on to it.
        setFocus(Qt::OtherFocusReason);
        if (m_dlg) m_dlg->setFocus(Qt::OtherFocusReason);
        return true;
    }
    return SetupControl::DoVerb(verb);
}

// ---- inner dialog -------------------------------------------------------------------------

DeviceSelectDialog::DeviceSelectDialog(DeviceSelectForm& form, QWidget* parent, bool indexAsLabel)
    : QWidget(parent), m_logic(form) {
    setObjectName("DeviceSelectDialog");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* group = m_group = new QGroupBox("Device Select", this);
    group->setObjectName("idc_206");
    outer->addWidget(group);

    auto* grid = m_grid = new QGridLayout(group);
    auto* typeLabel = new QLabel("Type:", group);
    typeLabel->setObjectName("idc_static_type");
    m_list = new QComboBox(group);
    m_list->setObjectName("idc_201");
    for (const std::string& text : m_logic.ListTexts()) m_list->addItem(ToQString(text));
    auto* indexLabel = new QLabel("Index:", group);
    indexLabel->setObjectName("idc_207");
    m_index = new QLineEdit(group);
    m_index->setObjectName("idc_205");
    // The validator keeps letters out but lets "0" through as an unfinished entry, so OnIndexTyped
    // still has to check the range.
    m_index->setValidator(new QIntValidator(1, 999, m_index));
    m_upDown = new UpDown(group);
    m_upDown->setObjectName("idc_204");
    m_index->setFixedHeight(m_index->sizeHint().height());

    grid->addWidget(typeLabel, 0, 0);
    grid->addWidget(m_list, 0, 1, 1, 2);
    grid->addWidget(indexLabel, 1, 0);
    grid->addWidget(m_index, 1, 1);
    if (indexAsLabel) {
        // The older form shows the index in a bordered white label that only the arrows change.
        m_index->hide();
        m_indexLabel = new QLabel("1", group);
        m_indexLabel->setObjectName("IndexSel");
        m_indexLabel->setFrameShape(QFrame::Box);
        // A label does not fill its own background by default; with this set it paints the
        // palette's Window colour, made white below.
        m_indexLabel->setAutoFillBackground(true);
        QPalette pal = m_indexLabel->palette();
        pal.setColor(QPalette::Window, Qt::white);
        m_indexLabel->setPalette(pal);
        m_indexLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        m_indexLabel->setFixedHeight(m_index->sizeHint().height());
        // The arrows sit 20 twips (1 px) inside the list's right edge, the label right before them.
        // The list takes the width the control leaves it rather than its longest text's.
        m_list->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        m_list->setMinimumContentsLength(4);
        auto* row = new QHBoxLayout;
        row->setSpacing(0);
        row->setContentsMargins(0, 0, 1, 0);
        row->addWidget(m_indexLabel, 1);
        row->addWidget(m_upDown);
        // The row spans the same two columns as the list above it, so the right edges of both are
        // measured from the same place.
        grid->addLayout(row, 1, 1, 1, 2);
    } else {
        grid->addWidget(m_upDown, 1, 2);
    }
    grid->setColumnStretch(1, 1);
    // The empty third row takes the spare height and keeps the two filled rows at the top.
    grid->setRowStretch(2, 1);
    for (QLabel* l : {typeLabel, indexLabel}) l->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_list->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_index->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    // activated comes only from a user's choice, so setting the row in Refresh does not loop back
    // into OnListSelect.
    connect(m_list, &QComboBox::activated, this, [this](int row) { m_logic.OnListSelect(row); });
    // textEdited is not emitted by setText, so Refresh cannot trigger this. Empty text passes
    // without a message so that the user can clear the field and type a new number; the logic
    // keeps its old index meanwhile.
    connect(m_index, &QLineEdit::textEdited, this, [this](const QString& text) {
        // An index the device cannot have is refused, and the index kept is shown again.
        if (text.isEmpty() || m_logic.OnIndexTyped(text.toStdString())) return;
        vld::ui::messageBox("The device index must be from 1 to 999.", "Index",
                            vld::ui::MB_OK | vld::ui::MB_ICONWARNING);
        Refresh();
    });
    connect(m_upDown, &UpDown::Stepped, this, [this](bool up) { m_logic.OnUpDown(up); });
}

void DeviceSelectDialog::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Only the older form has the label; the other form keeps its default margins.
    if (!m_indexLabel) return;
    // The older form keeps the list 200 twips (13 px) from the control's right edge.
    const int frame = m_group->width() - 1 - m_group->contentsRect().right();
    QMargins margins = m_grid->contentsMargins();
    const int right = std::max(0, 13 - frame);
    // Setting equal margins again would only cause another layout pass on each resize.
    if (margins.right() != right) {
        margins.setRight(right);
        m_grid->setContentsMargins(margins);
    }
}

void DeviceSelectDialog::Refresh() {
    // Refilling the list and setting its row would otherwise emit the combo box's change signals;
    // the blocker restores them on leaving the function.
    const QSignalBlocker block(m_list);
    const std::vector<std::string> texts = m_logic.ListTexts();
    // The list is refilled only when the number of texts differs, so the constructor's fill
    // normally stays and an open list is not disturbed.
    if (m_list->count() != static_cast<int>(texts.size())) {
        m_list->clear();
        for (const std::string& text : texts) m_list->addItem(ToQString(text));
    }
    m_list->setCurrentIndex(m_logic.ListSelection());
    const QString index = QString::number(m_logic.DialogIndex());
    // Rewriting equal text would move the cursor to the end while the user is editing.
    if (m_index->text() != index) m_index->setText(index);
    if (m_indexLabel) m_indexLabel->setText(index);
}

}  // namespace vld::setup
