#pragma once
// SampleSelect: a device's standard sample rate, or an arbitrary rate moved to one the device
// can realise, and the number of time slices.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "VLDKTSetupCtrl/ControlEvents.h"
#include "VLDKTSetupCtrl/SetupControl.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace vld::setup {

class UpDown;

// The rate table row of a device type: entry k of the labels stands for 2^k times the
// lowest rate. Null for 14 and codes without a row.
struct RateRow {
    double clock;
    double lowestRate;
    std::span<const char* const> labels;
};
VLD_EXPORT const RateRow* FindRateRow(LONG devType);
VLD_EXPORT bool AllowsArbitraryRate(LONG devType);
// Type 11's realisable rates, ascending.
VLD_EXPORT std::span<const double> Type11Rates();
// The realisable rate nearest a request: type 11 from its table (the lower on a tie), the
// others as the clock over a whole divisor of at least 1 (a quotient within one part in a
// million, and within a thousandth, below a whole number counts as that number, so a rate
// stored in single precision keeps its divisor); type 13 caps at 50,000,000/384.
VLD_EXPORT double RealizableRate(LONG devType, double clock, double rate);
// "%f" in the C locale, whatever the process's locale.
VLD_EXPORT std::string FormatFixed6(double value);
// The leading decimal number of a text, as atol reads it (saturated to the long range).
VLD_EXPORT LONG LeadingLong(std::string_view text);
// A rate typed as a plain number: blanks around digits, at most a point and a fraction (which
// is dropped); nothing for any other text or a number beyond the long range, which sets
// tooLarge when given.
VLD_EXPORT std::optional<LONG> PlainRate(std::string_view text, bool* tooLarge = nullptr);

struct SampleProps {
    LONG devType = 0;
    double arbSampleRate = 0.0;
    LONG stdSampleRate = 2;
    std::string numTimeSlices;
    VARIANT_BOOL showTimeSlices = VARIANT_TRUE;
    VARIANT_BOOL showArbRates = VARIANT_TRUE;
    // Of the type last shown; before any type with a row, those of type 0.
    double clock = 50'000'000.0;
    double lowestRate = 50'000'000.0 / 8192.0;
};

// What the inner dialog shows.
struct SampleDialogData {
    bool frameVisible = true;
    bool arbVisible = true;
    bool timeSlicesVisible = true;
    std::vector<std::string> labels;
    int selection = -1;
    bool listEnabled = true;
    std::string arbText;
    std::string rateText;
    std::string timeSliceText;
    LONG timeSliceValue = 0;
};

struct SampleRefresh {
    SampleProps props;  // with the silent changes of the refresh
    SampleDialogData dialog;
};
// The dialog's refresh from the control's properties.
VLD_EXPORT SampleRefresh RefreshSampleDialog(SampleProps props);

// What the sample-rate dialog shows and hears; both builds' rules answer it.
class SampleSelectForm {
public:
    // Null before the dialog's data exist.
    virtual const SampleDialogData* Dialog() const = 0;
    virtual void OnStdSelect(int row) = 0;
    // False when the text is refused (the user was told and is to type the rate again).
    virtual bool OnCheckRealizable(std::string_view arbText) = 0;
    virtual void OnTimeSlicesTyped(std::string_view text) = 0;
    virtual void OnTimeSlicesStep(bool up) = 0;

protected:
    ~SampleSelectForm() = default;
};

class VLD_EXPORT SampleSelectLogic : public SampleSelectForm {
public:
    explicit SampleSelectLogic(ControlEvents& events) : m_events(events) {}

    const SampleProps& Props() const { return m_props; }
    void SetDevType(LONG type);
    void SetArbSampleRate(double rate);
    void SetStdSampleRate(LONG index);
    void SetNumTimeSlices(std::string text);
    void SetShowTimeSlices(VARIANT_BOOL show);
    void SetShowArbRates(VARIANT_BOOL show);

    // Makes the dialog's data and fills it from the properties.
    void CreateDialog();
    const SampleDialogData* Dialog() const override { return m_dialog ? &*m_dialog : nullptr; }

    // The user's actions.
    void OnStdSelect(int row) override;
    bool OnCheckRealizable(std::string_view arbText) override;
    void OnTimeSlicesTyped(std::string_view text) override;
    void OnTimeSlicesStep(bool up) override;

private:
    void Written(DISPID dispid);
    void Refresh();

    ControlEvents& m_events;
    SampleProps m_props;
    std::optional<SampleDialogData> m_dialog;
};

class SampleSelectDialog;

class VLD_EXPORT SampleSelectActiveXCtrl : public SetupControl, private ControlEvents {
    Q_OBJECT
public:
    explicit SampleSelectActiveXCtrl(QWidget* parent = nullptr);
    ~SampleSelectActiveXCtrl() override;

    LONG GetDevType() const { return m_logic.Props().devType; }
    void SetDevType(LONG type) { m_logic.SetDevType(type); }
    double GetArbSampleRate() const { return m_logic.Props().arbSampleRate; }
    void SetArbSampleRate(double rate) { m_logic.SetArbSampleRate(rate); }
    LONG GetStdSampleRate() const { return m_logic.Props().stdSampleRate; }
    void SetStdSampleRate(LONG index) { m_logic.SetStdSampleRate(index); }
    std::string GetNumTimeSlices() const { return m_logic.Props().numTimeSlices; }
    void SetNumTimeSlices(std::string text) { m_logic.SetNumTimeSlices(std::move(text)); }
    VARIANT_BOOL GetShowTimeSlices() const { return m_logic.Props().showTimeSlices; }
    void SetShowTimeSlices(VARIANT_BOOL show) { m_logic.SetShowTimeSlices(show); }
    VARIANT_BOOL GetShowArbRates() const { return m_logic.Props().showArbRates; }
    void SetShowArbRates(VARIANT_BOOL show) { m_logic.SetShowArbRates(show); }

    const SampleSelectLogic& Logic() const { return m_logic; }
    SampleSelectLogic& Logic() { return m_logic; }

protected:
    HRESULT GetProperty(DISPID dispid, VARIANT* result) override;
    HRESULT PutProperty(DISPID dispid, const VARIANT& value) override;
    QWidget* CreateInnerDialog() override;
    void InnerDialogCreated() override;

private:
    void Changed(DISPID dispid) override { NotifyChanged(dispid); }
    void Fire(DISPID event, const QVariant& value) override { EmitEvent(event, value); }
    void RefreshDialog() override;

    SampleSelectLogic m_logic{*this};
    SampleSelectDialog* m_dlg = nullptr;
};

class VLD_EXPORT SampleSelectDialog : public QWidget {
    Q_OBJECT
public:
    // rateAsLabel: the rate shows in a bordered label instead of an edit (the older form).
    SampleSelectDialog(SampleSelectForm& form, QWidget* parent, bool rateAsLabel = false);
    void Refresh();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The typed arbitrary rate checked as Check Realizable checks it, unless it is the one shown;
    // false when it was refused.
    bool checkTypedRate();

    SampleSelectForm& m_logic;
    QWidget* m_group;
    QComboBox* m_list;
    QLineEdit* m_rate;
    QLabel* m_rateLabel = nullptr;
    QLabel* m_or;
    QLabel* m_arbLabel;
    QLineEdit* m_arb;
    QPushButton* m_check;
    QLabel* m_tsLabel;
    QLineEdit* m_ts;
    UpDown* m_tsUpDown;
};

}  // namespace vld::setup
