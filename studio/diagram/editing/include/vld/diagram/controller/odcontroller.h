#pragma once
// The diagram controller as far as the viewport reads it: its selection (the last member is
// the primary one), the vertex-editing mode and the class tests that choose how a
// component's handles are shown and hit.
#include "vld/diagram/component.h"
#include "vld/diagram/controller/mvccontroller.h"

class CODViewport;

class CODController : public MvcController {
    DECLARE_MESSAGE_MAP()
public:
    explicit CODController(CODViewport* owner = nullptr) : m_pOwner(owner) {}
    ~CODController() override { ClearSelection(); }
    const CRuntimeClass* GetRuntimeClass() const override;
    static const CRuntimeClass classCODController;

    CODViewport* GetOwner() const { return m_pOwner; }
    void SetOwner(CODViewport* owner) { m_pOwner = owner; }

    // ---- selection: each member held by one reference ----
    const CODComponentSet& GetSelection() const { return m_selection; }
    BOOL IsSelected(const CODComponent* component) const;
    void Select(CODComponent* component);
    void Deselect(const CODComponentSet& components);
    void ClearSelection();

    BOOL GetVertexEditMode() const { return m_bVertexEdit; }
    void SetVertexEditMode(BOOL on) { m_bVertexEdit = on; }

    // ---- class tests, by run-time class ----
    static BOOL IsKindOfName(const CODComponent* component, const char* className);
    static BOOL IsLabel(const CODComponent* c) { return IsKindOfName(c, "CODLabelComponent"); }
    static BOOL IsWndComponent(const CODComponent* c) { return IsKindOfName(c, "CODWndComponent"); }
    static BOOL IsPointComponent(const CODComponent* c) { return IsKindOfName(c, "CODPointComponent"); }
    static BOOL IsSymbol(const CODComponent* c) { return IsKindOfName(c, "CODSymbolComponent"); }
    // Lines, links and open curves show their vertices as handles.
    static BOOL IsVertexShape(const CODComponent* c);

protected:
    CODViewport* m_pOwner;
    CODComponentSet m_selection;
    BOOL m_bVertexEdit = FALSE;
};
