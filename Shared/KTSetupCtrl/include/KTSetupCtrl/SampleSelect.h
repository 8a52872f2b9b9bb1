#pragma once
// The older build's SampleSelect: the same dialog, rules of its own (see KTSetupCtrl.h).
#include <string>

#include "VLDKTSetupCtrl/SampleSelect.h"
#include "VLDKTSetupCtrl/SetupControl.h"

namespace vld::setup::kt {

VLD_EXPORT extern const ControlClassInfo kSampleSelectInfo;

namespace dispid {
inline constexpr DISPID SampleDevType = 0x6803000B;
inline constexpr DISPID ArbSampleRate = 0x6803000A;
inline constexpr DISPID StdSampleRate = 0x68030009;
inline constexpr DISPID NumTimeSlices = 0x68030008;
inline constexpr DISPID ShowTimeSlices = 0x68030007;
inline constexpr DISPID ShowArbRates = 0x68030006;
}  // namespace dispid

// The run time's decimal text of a number: 15 significant digits, no trailing zeros.
VLD_EXPORT std::string RunTimeDecimalText(double value);
// The realisable rate of this build: the divisor rounds to the nearest whole number (halves to
// even), at least 1; type 11 and the type-13 cap as in the newer build.
VLD_EXPORT double RoundedRealizableRate(LONG devType, double clock, double rate);

class VLD_EXPORT SampleSelectRules : public SampleSelectForm {
public:
    explicit SampleSelectRules(ControlEvents& events);

    LONG DevType() const { return m_devType; }
    double ArbSampleRate() const;  // the value of the rate's text
    LONG StdSampleRate() const { return m_std; }
    const std::string& NumTimeSlices() const { return m_view.timeSliceText; }
    VARIANT_BOOL ShowTimeSlices() const { return m_showTimeSlices; }
    VARIANT_BOOL ShowArbRates() const { return m_showArbRates; }

    void SetDevType(LONG type);
    void SetArbSampleRate(double rate);
    // False (error 9, nothing changes) for an index outside the list.
    bool SetStdSampleRate(LONG index);
    void SetNumTimeSlices(std::string text);
    void SetShowTimeSlices(VARIANT_BOOL show);
    void SetShowArbRates(VARIANT_BOOL show);

    const SampleDialogData* Dialog() const override { return &m_view; }
    void OnStdSelect(int row) override;
    bool OnCheckRealizable(std::string_view arbText) override;
    void OnTimeSlicesTyped(std::string_view text) override;
    void OnTimeSlicesStep(bool up) override;

private:
    void ApplyType();
    bool ApplyStd(LONG index);
    void MoveRate(double rate);

    ControlEvents& m_events;
    LONG m_devType = 0;
    LONG m_std = 2;
    VARIANT_BOOL m_showTimeSlices = VARIANT_TRUE;
    VARIANT_BOOL m_showArbRates = VARIANT_TRUE;
    double m_clock = 50'000'000.0;
    double m_lowest = 50'000'000.0 / 8192.0;
    SampleDialogData m_view;
};

class VLD_EXPORT SampleSelect : public SetupControl, private ControlEvents {
    Q_OBJECT
public:
    explicit SampleSelect(QWidget* parent = nullptr);
    ~SampleSelect() override;

    LONG GetDevType() const { return m_rules.DevType(); }
    void SetDevType(LONG type) { m_rules.SetDevType(type); }
    double GetArbSampleRate() const { return m_rules.ArbSampleRate(); }
    void SetArbSampleRate(double rate) { m_rules.SetArbSampleRate(rate); }
    LONG GetStdSampleRate() const { return m_rules.StdSampleRate(); }
    bool SetStdSampleRate(LONG index);
    std::string GetNumTimeSlices() const { return m_rules.NumTimeSlices(); }
    void SetNumTimeSlices(std::string text) { m_rules.SetNumTimeSlices(std::move(text)); }
    VARIANT_BOOL GetShowTimeSlices() const { return m_rules.ShowTimeSlices(); }
    void SetShowTimeSlices(VARIANT_BOOL show) { m_rules.SetShowTimeSlices(show); }
    VARIANT_BOOL GetShowArbRates() const { return m_rules.ShowArbRates(); }
    void SetShowArbRates(VARIANT_BOOL show) { m_rules.SetShowArbRates(show); }

    const SampleSelectRules& Rules() const { return m_rules; }
    HRESULT Save(PropertyBag& bag) const override;
    HRESULT Load(const PropertyBag& bag) override;

protected:
    HRESULT GetProperty(DISPID dispid, VARIANT* result) override;
    HRESULT PutProperty(DISPID dispid, const VARIANT& value) override;
    bool MakesDialogInDesignMode() const override { return true; }
    QWidget* CreateInnerDialog() override;

private:
    void Changed(DISPID id) override { NotifyChanged(id); }
    void Fire(DISPID event, const QVariant& value) override { EmitEvent(event, value); }
    void RefreshDialog() override;

    // Before the rules: their construction fills the form and refreshes the (absent) dialog.
    SampleSelectDialog* m_dlg = nullptr;
    SampleSelectRules m_rules{*this};
};

}  // namespace vld::setup::kt
