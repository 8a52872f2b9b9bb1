#pragma once
// The diagram model of one sheet of a circuit document: the sheet's name, the device set-up
// block it was read with, the block the file reserves, and the document that owns it.
#include <array>

#include "vld/circuit/ktstudio.h"
#include "vld/diagram/model.h"

class CKTModel : public CODModel {
    DECLARE_SERIAL(CKTModel)
public:
    static constexpr int kConfigWords = 25;
    static constexpr int kNameSize = 32;
    static constexpr int kReservedSize = 7968;
    // Bytes of the record after the diagram model's.
    static constexpr int kTailSize = 4 * 4 + kConfigWords * 4 + kNameSize + kReservedSize;
    static constexpr int kCanvasWidth = 2400, kCanvasHeight = 3200;

    CKTModel();
    ~CKTModel() override;

    void Serialize(CArchive& ar) override;
    bool RepairsDamagedCanvas() const override { return true; }
    // The diagram model's reset, then the sheet's canvas; not modified afterwards.
    void Reset() override;
    // Adds property 360 first, so that the sheet always carries it.
    void SetControlsDisabled(BOOL disabled) override;
    // Also marks the owner's titles stale.
    void SetModifiedFlag(BOOL modified) override;
    // Whether the last read replaced a damaged canvas.
    bool WasCanvasRepaired() const { return m_bCanvasRepaired; }

    IKTModelOwner* GetDocument() const { return m_pDoc; }
    void SetDocument(IKTModelOwner* doc) { m_pDoc = doc; }

    // The name shown on the sheet's tab; cut to 31 bytes.
    CString GetSheetName() const;
    void SetSheetName(const CString& name);

    // The set-up block as read from the file (never refreshed from the document).
    int m_nSetupRate = 0;      // rate code; the processor index in files before version 8
    int m_nSetupDevice = 0;
    int m_nSetupTSlices = 0;
    float m_fSetupFreq = 0.0f;
    std::array<int, kConfigWords> m_setupConfig{};

private:
    char m_szName[kNameSize] = {};
    std::array<BYTE, kReservedSize> m_reserved{};
    IKTModelOwner* m_pDoc = nullptr;
    bool m_bCanvasRepaired = false;
};
