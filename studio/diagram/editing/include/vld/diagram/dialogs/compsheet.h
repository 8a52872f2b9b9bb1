#pragma once
// The component property sheet without its window: it collects the components to edit and
// their common values into page records, and turns exactly the values the user changed into
// one macro command. Apply runs that command on a private history that Cancel takes back, so
// the model's own history receives one step on OK, or none.
#include <map>
#include <memory>
#include <vector>

#include "vld/diagram/commands/command.h"
#include "vld/diagram/commands/property.h"
#include "vld/diagram/dialogs/comppages.h"
#include "vld/diagram/mvc/odviewport.h"

// A page added by the program beside the built-in ones.
class IODCustomPP {
public:
    virtual ~IODCustomPP() = default;
    virtual void InitFromComponents(const CODComponentSet& components) = 0;
    virtual void AddChanges(CODPropertyCommand* command, const CODComponentSet& components) = 0;
    virtual BOOL HasChanges() = 0;
};

// Caption string ids.
enum : UINT {
    IDS_OD_DEFPROPS_READONLY = 22077,
    IDS_OD_DEFPROPS = 22078,
    IDS_OD_COMPPROPS_READONLY = 22104,
    IDS_OD_COMPPROPS = 22105,
    IDS_OD_MULTIPLE_TYPES = 22132,
    IDS_OD_PROPERTIES = 22133,
};

class CODCompPropSheet {
public:
    CODCompPropSheet(const CODComponentSet& components, CODViewport* viewport, const CString& caption,
                     DWORD mask = OD_PP_ALL);
    CODCompPropSheet(const CODComponentSet& components, CODViewport* viewport, UINT captionId, DWORD mask = OD_PP_ALL);
    virtual ~CODCompPropSheet();
    CODCompPropSheet(const CODCompPropSheet&) = delete;
    CODCompPropSheet& operator=(const CODCompPropSheet&) = delete;

    // What the modal run does before the window shows: collects under the page mask and
    // makes the pages, which GetPages then lists in their order (custom pages follow).
    virtual BOOL Prepare();
    // The same for a modeless sheet: refused without a viewport, and custom pages are not shown.
    virtual BOOL Create();
    const std::vector<CODCompPropPage*>& GetPages() const { return m_pages; }
    const std::vector<IODCustomPP*>& GetCustomPages() const { return m_custom; }
    virtual void AddCustomPage(IODCustomPP* page) { m_custom.push_back(page); }
    BOOL IsApplyShown() const { return m_bShowApply; }
    const CString& GetCaption() const { return m_strCaption; }

    // The buttons. OK and Apply refuse (FALSE) while an open page's fields do not pass their
    // check; the message is what the page says.
    virtual BOOL OnOK(CString* message = nullptr);
    virtual void OnCancel();
    virtual BOOL OnApplyNow(CString* message = nullptr);

    virtual void CollectComponentProperties(DWORD mask);
    // Null when nothing changed; the caller owns the command.
    virtual CODMacroCommand* BuildCommand();

    // The private history of the Apply button.
    BOOL Do(CMvcCommand* command);
    CMvcCommand* Undo() { return m_transactions.Undo(); }
    CMvcCommand* Redo() { return m_transactions.Redo(); }
    CMvcCommand* PeekUndo() const { return m_transactions.PeekUndo(); }
    CMvcCommand* PeekRedo() const { return m_transactions.PeekRedo(); }

    CODModel* GetModel() const { return m_pModel; }
    CODViewport* GetViewport() const { return m_pViewport; }
    void SetViewport(CODViewport* viewport);
    const CODComponentSet& GetComponents() const { return m_components; }
    bool IsLeftOut(CODComponent* component) const { return m_leftOut.count(component) != 0; }
    BOOL IsApplied() const { return m_bApplied; }

    // Pages and records (null when the page is not shown).
    CODGeneralCompPP* m_pGeneralPage = nullptr;
    CODEditCompPP* m_pEditPage = nullptr;
    CODTextCompPP* m_pTextPage = nullptr;
    CODLabelCompPP* m_pLabelPage = nullptr;
    CODLineCompPP* m_pLinePage = nullptr;
    CODFillCompPP* m_pFillPage = nullptr;
    CODFontCompPP* m_pFontPage = nullptr;
    CODPosSizeCompPP* m_pPosSizePage = nullptr;
    std::unique_ptr<CODGeneralCompPPData> m_pGeneralData;
    std::unique_ptr<CODEditCompPPData> m_pEditData;
    std::unique_ptr<CODTextCompPPData> m_pTextData;
    std::unique_ptr<CODLabelCompPPData> m_pLabelData;
    std::unique_ptr<CODLineCompPPData> m_pLineData;
    std::unique_ptr<CODFillCompPPData> m_pFillData;
    std::unique_ptr<CODFontCompPPData> m_pFontData;
    std::unique_ptr<CODPosSizeCompPPData> m_pPosSizeData;

    // The fonts the Font page lists; the Qt sheet hands the screen's.
    void SetFontCatalog(const IODFontCatalog* catalog) { m_pFonts = catalog; }

protected:
    BOOL canEditProps() const;
    BOOL controlsDisabled() const;
    bool forbidsChanges(const CODComponent* c) const;
    void collectTree(CODComponent* c, CODComponentSet& out);
    void addDescendants(CODComponent* c, CODComponentSet& out) const;
    // Each built-in page that has a record, in page order.
    void makePages();
    bool validate(CString* message);
    // The property sets of a record with changes, with their write-back masks.
    void editSet(CODEditProperties& set, DWORD& mask) const;
    void fontSet(CODFontProperties& set, DWORD& mask, const CDC* dc) const;
    void fillSet(CODFillProperties& set, DWORD& mask) const;
    void lineSet(CODLineProperties& set, DWORD& mask, const CDC* dc) const;
    void orientationSet(CODOrientationProperties& set, DWORD& mask) const;
    void refreshRecords();

    // Collecting from one property or set (the shared part of the two sheets).
    void collectFont(const CODFontProperties& f);
    void collectLine(const CODLineProperties& l);
    void collectFill(const CODFillProperties& f);
    void collectEdit(const CODEditProperties& e, bool defaults);
    void collectOrientation(const CODOrientationProperties& o);
    void collectEnable(BOOL on);
    void collectLineOrientation(int percent, int distance);

    CODViewport* m_pViewport;
    CODModel* m_pModel;
    CString m_strCaption;
    DWORD m_dwMask;
    CODComponentSet m_components;
    std::map<CODComponent*, BOOL> m_leftOut;
    std::vector<std::unique_ptr<CODCompPropPage>> m_ownedPages;
    std::vector<CODCompPropPage*> m_pages;
    std::vector<IODCustomPP*> m_custom;
    MvcTransactionModel m_transactions;
    BOOL m_bApplied = FALSE;
    BOOL m_bShowApply = TRUE;
    bool m_bPrepared = false;
    const IODFontCatalog* m_pFonts = nullptr;
    bool m_bLabelEnableSeen = false;
    bool m_bLineOrientSeen = false;
};

// The sheet over a set of default properties (the viewport's, which new components receive):
// no Apply button, no commands; OK writes the defaults directly and Cancel leaves them.
class CODDefPropSheet : public CODCompPropSheet {
public:
    CODDefPropSheet(const std::vector<SmartPtr<CODProperty>>& container, CODViewport* viewport, const CString& caption);
    CODDefPropSheet(CODViewport* viewport, UINT captionId);
    ~CODDefPropSheet() override;

    BOOL Prepare() override;
    BOOL OnOK(CString* message = nullptr) override;
    void OnCancel() override;
    BOOL OnApplyNow(CString* message = nullptr) override;

    virtual void CollectContainerProperties(DWORD mask);
    virtual void ApplyToContainer();

    CString m_strDefName;
    CString m_strDefType;
    BOOL m_bDefTransparent = FALSE;
    COLORREF m_crDefTransparent = 0xFFFFFF;

private:
    void restore();
    std::vector<SmartPtr<CODProperty>> m_container;
    // Each snapshot and the default set it was copied from.
    std::vector<std::pair<SmartPtr<CODProperty>, CODProperty*>> m_snapshots;
    CString m_strSavedName, m_strSavedType;
    BOOL m_bSavedTransparent = FALSE;
    COLORREF m_crSavedTransparent = 0xFFFFFF;
};
