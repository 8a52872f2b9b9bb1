/*
 * Works out which sample rates a device type can run at and shows them with the time slice count.
 * SampleSelectLogic holds the properties and, once CreateDialog has run, the dialog data; a
 * property write raises Changed and then passes the properties through RefreshSampleDialog, which
 * corrects them and derives the texts, choices and visibility. The corrected properties are stored
 * back, so the host reads the rate that was realised. The ActiveX control links host, logic and
 * dialog, and the dialog sends user input to the logic and draws what comes back.
 */
#include "VLDKTSetupCtrl/SampleSelect.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "VLDKTSetupCtrl/Widgets.h"
#include "vld/msgbox.h"

namespace vld::setup {

namespace {

constexpr double kClock50 = 50'000'000.0;
constexpr double kClock25 = 25'000'000.0;
constexpr double kLowest = kClock50 / 8192.0;  // 6103.515625
// About 130208.33 Hz, the most RealizableRate gives for type 13.
constexpr double kType13Cap = kClock50 / 384.0;

constexpr const char* kLabels7[] = {"6K", "12K", "25K", "50K", "100K", "200K", "400K"};
constexpr const char* kNull[] = {"NULL0", "NULL1", "NULL2", "NULL3"};

// n must not exceed 7, the number of labels.
constexpr std::span<const char* const> Labels(std::size_t n) { return std::span<const char* const>(kLabels7, n); }

// A row gives the clock to divide, the rate of index 0 and the labels. FindRateRow hands out the
// addresses of these rows, so they must stay static.
const RateRow kRow50_6{kClock50, kLowest, Labels(6)};
const RateRow kRow50_4{kClock50, kLowest, Labels(4)};
const RateRow kRow50_5{kClock50, kLowest, Labels(5)};
const RateRow kRow50_7{kClock50, kLowest, Labels(7)};
// With a lowest rate of 1, the four entries work out to 1, 2, 4 and 8 Hz.
const RateRow kRowNull{1.0, 1.0, kNull};
const RateRow kRow25_4{kClock25, kLowest, Labels(4)};
const RateRow kRow25_6{kClock25, kLowest, Labels(6)};
const RateRow kRow25_5{kClock25, kLowest, Labels(5)};

// The divisors fall, so the rates built from them rise, from 50,000,000 / 8192 = 6103.515625 Hz to
// 50,000,000 / 128 = 390625 Hz. RealizableRate counts on that order when two rates are equally
// near.
constexpr int kType11Divisors[] = {8192, 7168, 6144, 5120, 4096, 3584, 3072, 2560, 2048, 1792, 1536, 1280, 1024,
                                   896,  768,  640,  512,  448,  384,  320,  256,  224,  192,  160,  128};

const auto kType11 = [] {
    std::array<double, std::size(kType11Divisors)> rates{};
    for (std::size_t i = 0; i < rates.size(); ++i) rates[i] = kClock50 / kType11Divisors[i];
    return rates;
}();

}  // namespace

// Gives nullptr for a type with no row, such as 14; RefreshSampleDialog then keeps the clock and
// lowest rate it was given and offers no standard rates.
const RateRow* FindRateRow(LONG type) {
    switch (type) {
        case 0: case 3: return &kRow50_6;
        // The KY2 runs at the rates of the system's rate codes, 6103.515625 Hz times 2 to the
        // code, as the device library and the devices take them.
        case 1: case 2: return &kRow50_4;
        case 4: return &kRowNull;
        case 5: case 6: case 7: case 8: case 9: return &kRow50_4;
        case 10: case 12: case 13: return &kRow50_5;
        case 11: return &kRow50_7;
        case 15: case 18: return &kRow25_4;
        case 16: case 17: case 19: return &kRow25_6;
        case 20: return &kRow25_5;
        default: return nullptr;
    }
}

// For other types RefreshSampleDialog clears the arbitrary rate and hides its controls.
bool AllowsArbitraryRate(LONG type) { return type == 3 || type == 11 || type == 13; }

std::span<const double> Type11Rates() { return kType11; }

// Outside type 11 the result is the clock over a whole divisor, rounded down so that the rate does
// not fall below the request: 24500 Hz from 50 MHz gives a quotient of 2040.8, divisor 2040 and
// 24509.80 Hz. The rate must be above 0, which RefreshSampleDialog sees to.
double RealizableRate(LONG type, double clock, double rate) {
    if (type == 11) {
        // The nearest table value; ascending order and a strict comparison keep the lower
        // of two equally near values.
        double best = kType11[0];
        double bestDistance = std::abs(rate - best);
        // 24500 Hz lies 85.9 from 24414.0625 and 3401.8 from 27901.79, so 24414.0625 is taken. A
        // rate outside the table ends at the nearer end of it.
        for (double r : kType11) {
            if (std::abs(rate - r) < bestDistance) {
                best = r;
                bestDistance = std::abs(rate - r);
            }
        }
        return best;
    }
    const double quotient = clock / rate;
    double divisor = std::floor(quotient);
    // A rate kept in single precision lies just above its true value, so its quotient falls
    // just below the divisor it came from. Only that rounding's sliver counts: more would move
    // a low rate (1 Hz is a divisor of 50,000,000) below the rate asked for.
    const double above = divisor + 1.0;
    // The allowance is a millionth of the divisor up to 1000 and 0.001 beyond. At 2041 it is
    // 0.001: a quotient of 2040.9995 counts as 2041, while 2040.8 stays at 2040.
    if (above - quotient <= std::min(above * 1e-6, 1e-3)) divisor = above;
    // A rate well above the clock, such as 60 MHz on 50 MHz, gives a divisor of 0; 1 is used
    // instead and the clock itself comes out. Written as a negation, the test catches NaN too.
    if (!(divisor >= 1.0)) divisor = 1.0;
    double result = clock / divisor;
    // 50 MHz / 250 is exactly 200000 Hz, yet type 13 is held to the cap.
    if (type == 13 && result > kType13Cap) result = kType13Cap;
    return result;
}

// to_chars ignores the locale, so the decimal separator is the point that PlainRate expects.
std::string FormatFixed6(double value) {
    // The largest double takes 309 digits, a sign, the point and 6 decimals, 317 characters
    // together, so the buffer is long enough.
    char buf[400];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 6);
    if (ec != std::errc()) return {};
    return std::string(buf, end);
}

// Skips white space, takes one sign and reads digits up to the first other character: "1,000"
// gives 1 and "-12x" gives -12. A text without leading digits gives 0, and a number out of range
// gives the nearest LONG limit.
LONG LeadingLong(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Held at 2^31 after each digit, the value cannot overflow long long however many digits
        // follow. The stop is 2^31 and not one less because its negative is the lowest LONG; a
        // positive one is cut back below.
        if (value > 0x80000000LL) value = 0x80000000LL;
    }
    if (negative) value = -value;
    if (value > std::numeric_limits<LONG>::max()) value = std::numeric_limits<LONG>::max();
    return static_cast<LONG>(value);
}

// Takes the properties by value and returns them corrected, with the dialog data made from them,
// and touches no other state. The order matters: the row supplies the clock that the realised rate
// needs, and that rate then decides whether the standard list is in use.
SampleRefresh RefreshSampleDialog(SampleProps p) {
    SampleDialogData d;
    // The rate is cleared in the properties themselves, so going from type 3 to type 0 and back
    // does not restore it.
    if (!AllowsArbitraryRate(p.devType)) p.arbSampleRate = 0.0;
    d.arbVisible = IsTrue(p.showArbRates) && AllowsArbitraryRate(p.devType);
    if (const RateRow* row = FindRateRow(p.devType)) {
        p.clock = row->clock;
        p.lowestRate = row->lowestRate;
        for (const char* l : row->labels) d.labels.emplace_back(l);
    }
    // An index past the end falls to the last label: 6 becomes 3 with four labels. Without labels
    // last is -1, which means no selection.
    const LONG last = static_cast<LONG>(d.labels.size()) - 1;
    if (p.stdSampleRate > last) p.stdSampleRate = last;
    d.selection = p.stdSampleRate >= 0 ? static_cast<int>(p.stdSampleRate) : -1;
    if (p.arbSampleRate > 0.0) p.arbSampleRate = RealizableRate(p.devType, p.clock, p.arbSampleRate);
    // 0 stands for no arbitrary rate, and a negative rate or NaN is turned into it. Both fail the
    // test above, so RealizableRate does not see them.
    if (p.arbSampleRate < 0.0 || std::isnan(p.arbSampleRate)) p.arbSampleRate = 0.0;
    d.arbText = FormatFixed6(p.arbSampleRate);
    // A rate under 1 Hz counts as none in use. With index 2 and a lowest rate of 6103.515625, the
    // text below is then "SR = 24414.062500".
    d.listEnabled = p.arbSampleRate < 1.0;
    // The rate the device runs at: the realised arbitrary rate while one is in use (the
    // standard list is off then), else the standard rate.
    d.rateText = "SR = " + FormatFixed6(d.listEnabled ? std::ldexp(p.lowestRate, p.stdSampleRate) : p.arbSampleRate);
    d.timeSliceText = p.numTimeSlices;
    d.timeSliceValue = LeadingLong(p.numTimeSlices);
    d.timeSlicesVisible = IsTrue(p.showTimeSlices);
    return {std::move(p), std::move(d)};
}

// ---- rules --------------------------------------------------------------------------------

void SampleSelectLogic::Refresh() {
    // Until CreateDialog the properties stay as written; the first refresh there applies the rules
    // to what the host has set by then.
    if (!m_dialog) return;
    auto r = RefreshSampleDialog(m_props);
    m_props = std::move(r.props);
    *m_dialog = std::move(r.dialog);
    m_events.RefreshDialog();
}

void SampleSelectLogic::Written(DISPID id) {
    // Changed goes out before the correction, so a handler that reads the property at that moment
    // gets the value as written.
    m_events.Changed(id);
    Refresh();
}

void SampleSelectLogic::SetDevType(LONG type) {
    m_props.devType = type;
    Written(dispid::DevType);
}

void SampleSelectLogic::SetArbSampleRate(double rate) {
    m_props.arbSampleRate = rate;
    Written(dispid::ArbSampleRate);
}

void SampleSelectLogic::SetStdSampleRate(LONG index) {
    m_props.stdSampleRate = index;
    Written(dispid::StdSampleRate);
}

void SampleSelectLogic::SetNumTimeSlices(std::string text) {
    m_props.numTimeSlices = std::move(text);
    Written(dispid::NumTimeSlices);
}

void SampleSelectLogic::SetShowTimeSlices(VARIANT_BOOL show) {
    m_props.showTimeSlices = show;
    Written(dispid::ShowTimeSlices);
}

void SampleSelectLogic::SetShowArbRates(VARIANT_BOOL show) {
    m_props.showArbRates = show;
    Written(dispid::ShowArbRates);
}

void SampleSelectLogic::CreateDialog() {
    if (m_dialog) return;
    // The data must exist before Refresh, which does nothing without it. A later call returns
    // early and keeps the data.
    m_dialog.emplace();
    Refresh();
}

void SampleSelectLogic::OnStdSelect(int row) {
    if (!m_dialog) return;
    SetStdSampleRate(row);
    Refresh();
}

// Reads "24500.75" and "24500." as 24500, and refuses an empty text, ".5", "-5" and "1.2.3".
// tooLarge may be null; otherwise it is set for a well-formed number above the largest LONG, so
// that the caller can word its message.
std::optional<LONG> PlainRate(std::string_view text, bool* tooLarge) {
    if (tooLarge) *tooLarge = false;
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    // Digits, then at most a point and the fraction, which is dropped.
    const std::size_t point = text.find('.');
    // Without a point, find gives npos and substr takes the whole text.
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    const auto digits = [](std::string_view t) {
        return std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (whole.empty() || !digits(whole) || !digits(fraction)) return std::nullopt;
    LONG value = 0;
    const auto [end, ec] = std::from_chars(whole.data(), whole.data() + whole.size(), value);
    if (tooLarge) *tooLarge = ec == std::errc::result_out_of_range;
    if (ec != std::errc() || end != whole.data() + whole.size()) return std::nullopt;
    return value;
}

// Returns false for a refused text, which the dialog uses to keep Enter in the box. 0 is a valid
// entry: it turns the arbitrary rate off and gives the standard list back.
bool SampleSelectLogic::OnCheckRealizable(std::string_view arbText) {
    if (!m_dialog) return true;
    // "1,000" or "1e6" read by their leading digits would set the device to 1 Hz: a text that
    // is not a plain number is refused, and the box shows the rate kept.
    bool tooLarge = false;
    const std::optional<LONG> rate = PlainRate(arbText, &tooLarge);
    if (!rate) {
        const std::string typed(arbText);
        // The box shows the rate kept before the message takes the focus.
        Refresh();
        vld::ui::messageBox(
            "The arbitrary sample rate \"" + typed +
                (tooLarge ? "\" is out of range. Type a rate in Hz of at most " +
                                std::to_string(std::numeric_limits<LONG>::max()) + "."
                          : "\" is not a plain number. Type the rate in Hz with digits only, such as 24500."),
            "Arbitrary Sample Rate", vld::ui::MB_OK | vld::ui::MB_ICONWARNING);
        return false;
    }
    // Set directly and not through SetArbSampleRate, so no Changed event goes out from here.
    // Refresh then realises the rate: with type 3, 24500 comes back as 24509.803922.
    m_props.arbSampleRate = *rate;
    Refresh();
    return true;
}

// An empty text is let through, so that the user can clear the box before typing a new count; its
// value is then 0.
void SampleSelectLogic::OnTimeSlicesTyped(std::string_view text) {
    if (!m_dialog) return;
    // No circuit runs in 0 time slices: the entry is refused and the count before it shown.
    if (!text.empty() && LeadingLong(text) < 1) {
        vld::ui::messageBox("The number of time slices must be 1 or more.", "Number Time Slices",
                            vld::ui::MB_OK | vld::ui::MB_ICONWARNING);
        m_events.RefreshDialog();
        return;
    }
    // The box already shows this text, so a successful entry raises no refresh.
    m_dialog->timeSliceText = std::string(text);
    m_dialog->timeSliceValue = LeadingLong(text);
    m_props.numTimeSlices = m_dialog->timeSliceText;
}

void SampleSelectLogic::OnTimeSlicesStep(bool up) {
    if (!m_dialog) return;
    LONG& value = m_dialog->timeSliceValue;
    // The limits are tested first, since stepping past them would overflow a signed LONG.
    if (up) {
        if (value < std::numeric_limits<LONG>::max()) ++value;
    } else if (value > std::numeric_limits<LONG>::min()) {
        --value;
    }
    // Stepping down from 1 gives 0, which is no valid count, so the value goes back to 1.
    if (value == 0) value = 1;
    m_dialog->timeSliceText = std::to_string(value);
    m_props.numTimeSlices = m_dialog->timeSliceText;
    m_events.RefreshDialog();
}

// ---- control ------------------------------------------------------------------------------

SampleSelectActiveXCtrl::SampleSelectActiveXCtrl(QWidget* parent) : SetupControl(kSampleSelectInfo, parent) {
    setObjectName("SampleSelect");
}

SampleSelectActiveXCtrl::~SampleSelectActiveXCtrl() {
    m_dlg = nullptr;  // no refresh reaches the dialog while it goes
    DestroyInnerDialog();
}

HRESULT SampleSelectActiveXCtrl::GetProperty(DISPID id, VARIANT* result) {
    const SampleProps& p = m_logic.Props();
    switch (id) {
        case dispid::DevType: result->vt = VT_I4; result->lVal = p.devType; return S_OK;
        case dispid::ArbSampleRate: result->vt = VT_R8; result->dblVal = p.arbSampleRate; return S_OK;
        case dispid::StdSampleRate: result->vt = VT_I4; result->lVal = p.stdSampleRate; return S_OK;
        case dispid::NumTimeSlices:
            result->vt = VT_BSTR;
            // The string is handed to the caller in the variant; a null one is reported as
            // E_OUTOFMEMORY.
            result->bstrVal = vld::com::BstrFromAnsi(p.numTimeSlices);
            return result->bstrVal ? S_OK : E_OUTOFMEMORY;
        case dispid::ShowTimeSlices: result->vt = VT_BOOL; result->boolVal = p.showTimeSlices; return S_OK;
        case dispid::ShowArbRates: result->vt = VT_BOOL; result->boolVal = p.showArbRates; return S_OK;
        default: return DISP_E_MEMBERNOTFOUND;
    }
}

// The member to read is picked by id and not by vt, so the variant must already hold the
// property's type.
HRESULT SampleSelectActiveXCtrl::PutProperty(DISPID id, const VARIANT& v) {
    switch (id) {
        case dispid::DevType: m_logic.SetDevType(v.lVal); return S_OK;
        case dispid::ArbSampleRate: m_logic.SetArbSampleRate(v.dblVal); return S_OK;
        case dispid::StdSampleRate: m_logic.SetStdSampleRate(v.lVal); return S_OK;
        case dispid::NumTimeSlices: m_logic.SetNumTimeSlices(vld::com::AnsiFromBstr(v.bstrVal)); return S_OK;
        case dispid::ShowTimeSlices: m_logic.SetShowTimeSlices(v.boolVal); return S_OK;
        case dispid::ShowArbRates: m_logic.SetShowArbRates(v.boolVal); return S_OK;
        default: return DISP_E_MEMBERNOTFOUND;
    }
}

// The dialog is built without data. m_dlg is set here so that the refresh raised from
// InnerDialogCreated reaches it and fills the widgets.
QWidget* SampleSelectActiveXCtrl::CreateInnerDialog() {
    m_dlg = new SampleSelectDialog(m_logic, this);
    return m_dlg;
}

void SampleSelectActiveXCtrl::InnerDialogCreated() { m_logic.CreateDialog(); }

void SampleSelectActiveXCtrl::RefreshDialog() {
    if (m_dlg) m_dlg->Refresh();
}

// ---- inner dialog -------------------------------------------------------------------------

SampleSelectDialog::SampleSelectDialog(SampleSelectForm& form, QWidget* parent, bool rateAsLabel)
    : QWidget(parent), m_logic(form) {
    setObjectName("SampleSelectDialog");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* group = new QGroupBox("Bandwidth and Timing", this);
    group->setObjectName("idc_218");
    outer->addWidget(group);
    m_group = group;
    auto* rows = new QVBoxLayout(group);

    auto fixedLabel = [group](const char* text, const char* name) {
        auto* l = new QLabel(text, group);
        l->setObjectName(name);
        l->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        return l;
    };

    auto* row1 = new QHBoxLayout;
    row1->addWidget(fixedLabel("Standard Sample Rate:", "idc_217"));
    m_list = new QComboBox(group);
    m_list->setObjectName("idc_208");
    m_list->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    row1->addWidget(m_list, 1);
    m_rate = new QLineEdit(group);
    m_rate->setObjectName("idc_219");
    m_rate->setReadOnly(true);
    m_rate->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    row1->addWidget(m_rate, 1);
    // The box keeps showing its start ("SR = ") when the focus passes through it: coming in by
    // the keyboard selects the text and scrolls to its end, and leaving keeps that scroll.
    connect(qApp, &QApplication::focusChanged, m_rate, [rate = m_rate](QWidget* from, QWidget* to) {
        // The selection is made backwards, from its end to 0, which leaves the cursor and so the
        // visible part at the start.
        if (to == rate && rate->hasSelectedText())
            rate->setSelection(rate->selectionEnd(), -rate->selectionEnd());
        else if (from == rate)
            rate->setCursorPosition(0);
    });
    // The label takes the place of the read-only box, which stays as a hidden widget; Refresh
    // fills both.
    if (rateAsLabel) {
        m_rate->hide();
        m_rateLabel = new QLabel(group);
        m_rateLabel->setObjectName("ActualRate");
        m_rateLabel->setFrameShape(QFrame::Box);
        m_rateLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        m_rateLabel->setFixedHeight(m_rate->sizeHint().height());
        row1->addWidget(m_rateLabel, 1);
    }
    rows->addLayout(row1);

    m_or = fixedLabel("               OR", "idc_220");
    rows->addWidget(m_or);

    auto* row3 = new QHBoxLayout;
    m_arbLabel = fixedLabel("Arbitrary Sample Rate:", "idc_221");
    row3->addWidget(m_arbLabel);
    m_arb = new QLineEdit(group);
    m_arb->setObjectName("idc_209");
    m_arb->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    row3->addWidget(m_arb, 1);
    m_check = new QPushButton("Check Realizable", group);
    m_check->setObjectName("idc_210");
    m_check->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row3->addWidget(m_check);
    rows->addLayout(row3);

    auto* row4 = new QHBoxLayout;
    m_tsLabel = fixedLabel("Number Time Slices:", "idc_222");
    row4->addWidget(m_tsLabel);
    m_ts = new QLineEdit(group);
    m_ts->setObjectName("idc_212");
    // Keeps signs and letters out of what is typed but lets an empty text pass. A zero also passes
    // here and is refused in OnTimeSlicesTyped.
    m_ts->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), m_ts));
    m_ts->setFixedWidth(60);
    row4->addWidget(m_ts);
    m_tsUpDown = new UpDown(group);
    m_tsUpDown->setObjectName("idc_211");
    row4->addWidget(m_tsUpDown);
    row4->addStretch(1);
    rows->addLayout(row4);
    rows->addStretch(1);

    // activated is raised by a user's choice and not by setCurrentIndex, so a refresh does not
    // come back as a selection.
    connect(m_list, &QComboBox::activated, this, [this](int row) { m_logic.OnStdSelect(row); });
    connect(m_check, &QPushButton::clicked, this, [this] { m_logic.OnCheckRealizable(FromQString(m_arb->text())); });
    // A rate typed and left (OK pressed, say) is checked as the button checks it, so the box
    // never shows a rate other than the one kept and sent.
    connect(m_arb, &QLineEdit::editingFinished, this, [this] { checkTypedRate(); });
    // Enter on a refused rate stays in the box, which asked for the rate again: it does not go on
    // to the host dialog's default button, as a click on that button does not either.
    m_arb->installEventFilter(this);
    // textEdited is not raised by setText, so a count shown by Refresh is not handled as typed.
    connect(m_ts, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_logic.OnTimeSlicesTyped(FromQString(text)); });
    connect(m_tsUpDown, &UpDown::Stepped, this, [this](bool up) { m_logic.OnTimeSlicesStep(up); });
}

// True means that the text is the one last shown or was accepted. A refused text is replaced
// before its message opens, so the editingFinished raised by the lost focus finds equal texts and
// gives no second message.
bool SampleSelectDialog::checkTypedRate() {
    const SampleDialogData* d = m_logic.Dialog();
    if (!d || FromQString(m_arb->text()) == d->arbText) return true;
    return m_logic.OnCheckRealizable(FromQString(m_arb->text()));
}

bool SampleSelectDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_arb && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // After an accepted rate the key goes on to the box; the editingFinished that follows
        // finds the realised text and checks nothing again.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !checkTypedRate()) return true;
    }
    return QWidget::eventFilter(watched, event);
}

void SampleSelectDialog::Refresh() {
    const SampleDialogData* d = m_logic.Dialog();
    // There is no data between the building of the dialog and the logic's CreateDialog.
    if (!d) return;
    for (QWidget* w : std::initializer_list<QWidget*>{m_or, m_arbLabel, m_arb, m_check}) w->setVisible(d->arbVisible);
    for (QWidget* w : std::initializer_list<QWidget*>{m_tsLabel, m_ts, m_tsUpDown}) w->setVisible(d->timeSlicesVisible);
    {
        // Clearing and refilling moves the current index several times; the block keeps those
        // steps from being signalled.
        const QSignalBlocker block(m_list);
        m_list->clear();
        for (const std::string& l : d->labels) m_list->addItem(QString::fromStdString(l));
        // A selection of -1 leaves the list without a current entry.
        m_list->setCurrentIndex(d->selection);
    }
    m_list->setEnabled(d->listEnabled);
    m_group->setVisible(d->frameVisible);
    m_rate->setText(QString::fromStdString(d->rateText));
    m_rate->setCursorPosition(0);  // "SR = " first, however narrow the box
    if (m_rateLabel) m_rateLabel->setText(QString::fromStdString(d->rateText));
    // A text typed but not yet checked is replaced here by the rate kept.
    m_arb->setText(QString::fromStdString(d->arbText));
    m_arb->setCursorPosition(0);  // a long rate shows from its first digit
    const QString ts = ToQString(d->timeSliceText);
    // An equal text is left alone, so that the cursor stays where the user is typing.
    if (m_ts->text() != ts) m_ts->setText(ts);
}

}  // namespace vld::setup
