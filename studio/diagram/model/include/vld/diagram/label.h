#pragma once
// The label: a text box that belongs to a symbol (its owner) and lives as a child of the
// owner's parent right after it. With text orientation on, every region rebuild asks the owner
// where the label belongs (a control point of the owner's body and a spacing) and moves it
// there.
#include "vld/diagram/symbol.h"
#include "vld/diagram/text.h"

class CODLabelComponent : public CODTextComponent {
    DECLARE_SERIAL(CODLabelComponent)
public:
    CODLabelComponent();
    explicit CODLabelComponent(CODSymbolComponent* owner);
    // Text orientation on, placed at the control point (0-8) with no spacing.
    explicit CODLabelComponent(int controlPoint);
    CODLabelComponent(const CODLabelComponent& src);
    CODComponent* Clone() const override { return new CODLabelComponent(*this); }

    static void RegisterProperties();

    // Set by the owner; not a reference.
    void SetOwner(CODSymbolComponent* owner) { m_pOwner = owner; }
    CODSymbolComponent* GetOwner() const { return m_pOwner; }

    // A text box at (0, 0) sized to the text on the context (a screen-compatible one without),
    // type and name "Label".
    BOOL Create(CDC* dc = nullptr);
    void SetControlPoint(int controlPoint);
    void EnableTextOrientation(BOOL on);
    BOOL IsTextOrientationEnabled() const;
    virtual void UpdatePositionFromOwner();
    virtual void OffsetSpacing(int dx, int dy);

    BOOL CanGroup(const CODComponentSet*) override { return FALSE; }
    void SetProperty(const CODProperty& property) override;
    BOOL ChangeProperty(const CODProperty& property, DWORD mask) override;
    CODRgn& UpdateRegion(CODRgn& out, BOOL tellParent) override;
    const CODRgn& ComputeRegion() override;
    BOOL UpdateRegionAndNotify() override;
    void OnAttach(CODComponent* parent) override;
    void OnDetach(CODComponent* parent) override;
    void Serialize(CArchive& ar) override;

private:
    void followOrientationChange(int id);
    void snapPlacedTranslation();

    CODSymbolComponent* m_pOwner = nullptr;
};
