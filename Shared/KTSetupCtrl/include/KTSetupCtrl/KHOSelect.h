/*
 * Declares a control that keeps its state in one KHOSelectLogic and shows it through an inner
 * dialog. The typed getters and setters go straight to the logic, and so do accesses by DISPID.
 * The logic reports back through the privately inherited ControlEvents, so notices, events and
 * refreshes leave by way of the control.
 */
#pragma once
// The older build's KHOSelect: the full path as its name, shown shortened; the standard button
// follows ShowStandardButton and opens in StandBasePath.
#include <string>

#include "VLDKTSetupCtrl/KHOSelect.h"
#include "VLDKTSetupCtrl/SetupControl.h"

namespace vld::setup::kt {

VLD_EXPORT extern const ControlClassInfo kKHOSelectInfo;

namespace dispid {
// These numbers belong to this build. The logic reports changes under the newer build's numbers,
// which Changed translates.
inline constexpr DISPID KHOFileName = 0x68030002;
inline constexpr DISPID ShowStandardButton = 0x68030004;
inline constexpr DISPID StandBasePath = 0x68030003;
inline constexpr DISPID BasePath = 0x68030005;
}  // namespace dispid

class VLD_EXPORT KHOSelect : public SetupControl, private ControlEvents {
    Q_OBJECT
public:
    explicit KHOSelect(QWidget* parent = nullptr);
    ~KHOSelect() override;

    std::string GetKHOFileName() const { return m_logic.KHOFileName(); }
    void SetKHOFileName(std::string name) { m_logic.SetKHOFileName(std::move(name)); }
    VARIANT_BOOL GetShowStandardButton() const { return m_logic.ShowStandardButton(); }
    void SetShowStandardButton(VARIANT_BOOL show) { m_logic.SetShowStandardButton(show); }
    std::string GetStandBasePath() const { return m_logic.StandBasePath(); }
    void SetStandBasePath(std::string path) { m_logic.SetStandBasePath(std::move(path)); }
    std::string GetBasePath() const { return m_logic.BasePath(); }
    void SetBasePath(std::string path) { m_logic.SetBasePath(std::move(path)); }

    // Stands in front of the file dialog; an empty one restores QtFileChooser.
    void SetFileChooser(FileChooser chooser);
    const KHOSelectLogic& Logic() const { return m_logic; }
    HRESULT Save(PropertyBag& bag) const override;
    HRESULT Load(const PropertyBag& bag) override;

signals:
    void KHOChanged(const QString& newName);

protected:
    HRESULT GetProperty(DISPID dispid, VARIANT* result) override;
    HRESULT PutProperty(DISPID dispid, const VARIANT& value) override;
    bool MakesDialogInDesignMode() const override { return true; }
    QWidget* CreateInnerDialog() override;

private:
    void Changed(DISPID id) override;
    void Fire(DISPID event, const QVariant& value) override;
    void RefreshDialog() override;

    // Null until CreateInnerDialog runs and again during destruction. Keep it above m_logic, which
    // receives this control while it is being built: a refresh asked for then must find a null
    // pointer.
    KHOSelectDialog* m_dlg = nullptr;
    // Kept non-empty: the constructor and SetFileChooser both fall back to QtFileChooser.
    FileChooser m_chooser;
    KHOSelectLogic m_logic{*this, true};
};

}  // namespace vld::setup::kt
