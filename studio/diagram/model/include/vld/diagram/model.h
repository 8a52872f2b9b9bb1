#pragma once
// The model: the root component of one drawing. Its bounds are the canvas; it keeps the
// canvas colour, page settings, spatial index of its children, the undo/redo stacks, the id
// map, the observers it notifies of every change and the property-change sinks.
#include <map>
#include <unordered_map>

#include "vld/crt_rand.h"
#include "vld/diagram/bsp.h"
#include "vld/diagram/component.h"
#include "vld/diagram/controlhost.h"
#include "vld/diagram/graph.h"
#include "vld/diagram/idmap.h"
#include "vld/diagram/mvc.h"
#include "vld/diagram/pagesettings.h"

// A component joined with a subject, visual parts and a transaction model.
template <class Base>
class MvcPresentationModel_T : public Base, public CMvcModel {
public:
    MvcPresentationModel_T() = default;

    BOOL QueryGuid(REFGUID guid, void** ppvObj) override {
        if (Base::QueryGuid(guid, ppvObj)) return TRUE;
        return CMvcModel::QueryGuid(guid, ppvObj);
    }
    ULONG AddRef() override { return Base::AddRef(); }
    ULONG Release() override { return Base::Release(); }
    BOOL IsModified() override { return m_pTransactions ? m_pTransactions->IsModified() : FALSE; }

    virtual MvcTransactionModel* GetTransactionModel() const { return m_pTransactions; }
    virtual void SetTransactionModel(MvcTransactionModel* t) { m_pTransactions = t; }
    virtual CMvcCommand* GetUndoCommandAt(int index) const {
        return m_pTransactions ? m_pTransactions->GetUndoAt(index) : nullptr;
    }
    virtual CMvcCommand* GetRedoCommandAt(int index) const {
        return m_pTransactions ? m_pTransactions->GetRedoAt(index) : nullptr;
    }

    // The views registered to repaint; neither counted nor owned.
    void AddVisualPart(MvcVisualPart* part) {
        if (part) m_visualParts.Add(part);
    }
    void RemoveVisualPart(MvcVisualPart* part) {
        for (INT_PTR i = m_visualParts.GetSize() - 1; i >= 0; --i)
            if (m_visualParts[i] == part) m_visualParts.RemoveAt(i);
    }
    virtual void InvalidateRect(const RECT& rect, BOOL erase, BOOL updateNow) {
        const CCArray_T<MvcVisualPart*> parts = m_visualParts;
        for (INT_PTR i = 0; i < parts.GetSize(); ++i) parts[i]->InvalidateLogicalRect(rect, erase, updateNow);
    }

    // The undo/redo face.
    BOOL Do(CMvcCommand* c) { return m_pTransactions ? m_pTransactions->Do(c) : FALSE; }
    CMvcCommand* Undo() { return m_pTransactions ? m_pTransactions->Undo() : nullptr; }
    CMvcCommand* Redo() { return m_pTransactions ? m_pTransactions->Redo() : nullptr; }

protected:
    MvcTransactionModel* m_pTransactions = nullptr;
    CCArray_T<MvcVisualPart*> m_visualParts;
};

class CODWndComponent;

class CODModel : public MvcPresentationModel_T<CODComponent>, public IODIdGenerator, public IODGraph {
    DECLARE_SERIAL(CODModel)
public:
    CODModel();
    ~CODModel() override;

    // The component's and the subject's interfaces, then the graph face.
    BOOL QueryGuid(REFGUID guid, void** ppvObj) override;
    ULONG AddRef() override { return CODComponent::AddRef(); }
    ULONG Release() override { return CODComponent::Release(); }

    // ---- the graph face: nodes and edges by component id ----
    int GetGraphId() override { return GetId(); }
    IODNode* GetNode(int id) override;
    IODEdge* GetEdge(int id) override;

    BOOL IsModified() override { return m_bModified; }

    // ---- component overrides ----
    IODIdGenerator* GetIdGenerator() override { return this; }
    CODBspTree* GetSpatialIndex() override { return &m_index; }
    BOOL AppendChild(CODComponent* child) override;
    BOOL AppendChildren(const CODComponentSet* children) override;
    BOOL InsertChild(CODComponent* child, int index) override;
    BOOL RemoveChildAt(int index) override;
    void PrepareChild(CODComponent* child) override;
    void OnPropertyChanged(CODProperty* property) override;
    void PushTransform() override {}
    void PopTransform() override {}
    int HitTest(POINT p, CODComponentSet& out, int tolerance) override;
    void BuildOwnRegion(CODRgn& region) override;
    void OnChildRegionChanged(CODComponent*) override {}
    int RegisterChildIds(CODComponent* child) override;
    void UnregisterChildIds(CODComponent* child) override;
    CPoint SetOrigin(int x, int y) override;
    CPoint OffsetOrigin(int dx, int dy) override;
    void MoveBy(int dx, int dy) override;
    void Serialize(CArchive& ar) override;

    // ---- ids ----
    int NewId() override;
    BOOL RegisterId(int id, CODComponent* component) override;
    BOOL UnregisterComponent(CODComponent* component) override;
    BOOL UnregisterId(int id) override;
    CODComponent* LookupId(int id) override;
    int GetIdCount() const { return static_cast<int>(m_idMap.Size()); }
    // Ids come from this generator; tests seed it.
    vld::CrtRand& GetRandom() { return m_random; }

    // ---- the drawing ----
    virtual void Reset();
    virtual void MakeUniqueName(const CString& text, CString& name) const;
    virtual BOOL GetControlsDisabled() const;
    virtual void SetControlsDisabled(BOOL on);
    virtual BOOL GetEditReadOnly() const;
    virtual void SetEditReadOnly(BOOL on);
    virtual BOOL GetCanSelect() const;
    virtual void SetCanSelect(BOOL on);
    virtual BOOL GetCanEditProps() const;
    virtual void SetCanEditProps(BOOL on);
    virtual void SetModifiedFlag(BOOL modified) { m_bModified = modified; }
    // A model whose own reader replaces a damaged canvas (a sheet of a circuit document) is not
    // refused for it; the check of every component it holds still applies.
    virtual bool RepairsDamagedCanvas() const { return false; }
    virtual BOOL CanPlaceComponentAt(POINT p, CODComponent* component) const;
    virtual BOOL CanMoveComponents(const CODComponentSet& set, int dx, int dy) const;
    virtual BOOL ClampPointsToCanvas(POINT anchor, POINT* points, int count) const;
    virtual int FindComponentsAtPoint(CODComponentSet& out, int x, int y, int tolerance);
    virtual int FindComponentsInRect(CODComponentSet& out, const RECT& r);
    virtual int FindComponentsIntersectingRect(CODComponentSet& out, const RECT& r);
    virtual CODComponent* GetNextTabComponent(int index) const;
    virtual CODComponent* GetPrevTabComponent(int index) const;
    // The first child, in child order, that is a window component whose window is the
    // given one or holds it as a child window; null when none is.
    virtual CODWndComponent* FindWindowComponent(ODWindowHandle window) const;
    virtual BOOL ChangeComponentsProperty(const CODComponentSet& set, const CODProperty& property, DWORD mask);
    virtual void SetComponentName(CODComponent* component, const CString& name) { component->SetName(name); }
    void SetLineColor(const CODComponentSet& set, COLORREF color);
    void SetLineWidth(const CODComponentSet& set, int width);
    void SetLineStyle(const CODComponentSet& set, int style);
    void SetFillColor(const CODComponentSet& set, COLORREF color);
    void SetFillStyle(const CODComponentSet& set, int style);
    void SetFillHatch(const CODComponentSet& set, int hatch);
    void SetFillPattern(const CODComponentSet& set, std::shared_ptr<const CODDib> pattern);
    void SetFontName(const CODComponentSet& set, const CString& face);
    void SetFontSize(const CODComponentSet& set, int points);
    void SetFontColor(const CODComponentSet& set, COLORREF color);
    void SetFontWeight(const CODComponentSet& set, int weight);
    void SetFontItalic(const CODComponentSet& set, BOOL on);
    void SetFontUnderline(const CODComponentSet& set, BOOL on);
    void SetFontStrikeout(const CODComponentSet& set, BOOL on);

    COLORREF GetCanvasColor() const;
    void SetCanvasColor(COLORREF color);
    CODComponent* GetBackground() const { return m_pBackground; }
    void SetBackground(CODComponent* background, BOOL counted);
    CSize GetCanvasSize() const { return m_rcBounds.Size(); }
    CPoint GetCanvasOrigin() const { return m_rcBounds.TopLeft(); }
    CSize SetCanvasSize(SIZE size);
    CPoint SetCanvasOrigin(POINT origin);
    void GetPageSettings(CODPageSettings& out);
    const CODPageSettings& PageSettings() const { return m_pageSettings; }
    void SetPageSettings(const CODPageSettings& settings);
    void SetPageUnitsForMeasure(int measure);

    // ---- drag and drop, shared by every view of the model ----
    // A drag started in this model is running.
    BOOL m_bDragSourceActive = 0;
    // A drop went into this model during the running drag.
    BOOL m_bDroppedHere = 0;
    void UpdateComponents(const CODComponentSet* set, int kind);
    void UpdateComponent(CODComponent* component, int kind);
    // Gives every text box directly in the model the text, sized to it about its centre;
    // observers hear of the given components.
    void SetTextOfTextComponents(const CODComponentSet* set, const CString& text);
    void SetLabelsSelectable(BOOL on);
    const CODBspTree& GetIndex() const { return m_index; }
    int GetSinkCount() const { return static_cast<int>(m_sinks.size()); }

    // ---- editing: what the diagram commands ask of the model ----
    // Corrects the offset so that the rectangle (without one, the union of the set's bounds)
    // moved by it lies inside the canvas; FALSE, offset unchanged, when it is larger.
    virtual BOOL ConstrainOffset(const CODComponentSet* set, int& dx, int& dy, const RECT* rect = nullptr) const;
    // The same for a proposed top-left position of the rectangle or the set.
    virtual BOOL ConstrainPosition(const CODComponentSet* set, int& x, int& y, const RECT* rect = nullptr) const;
    // Moves the members and what goes with them; nothing for (0, 0). Labels whose owner stays
    // keep their place beside it.
    virtual void MoveComponents(const CODComponentSet& set, int dx, int dy);
    // Turns each member about its own centre; angle in tenths of a degree.
    virtual void RotateComponents(const CODComponentSet& set, int angle, int aspectX, int aspectY);
    // Scales each member about its own point at the handle; nothing for (1, 1). A member that
    // may not stretch is scaled uniformly.
    virtual void ScaleComponents(const CODComponentSet& set, float sx, float sy, int handle);
    // Aligns every member to the last one: 0 tops, 1 vertical middles, 2 bottoms, 3 left
    // edges, 4 horizontal centres, 5 right edges.
    virtual void AlignComponents(const CODComponentSet* set, int kind);
    // Kinds 0 front, 1 back, 2 forward, 3 backward; sends a structure notice.
    virtual void OrderComponents(const CODComponentSet* set, int kind);
    // The labels that move with the set's symbols in the stacking order: those that are
    // children and not members themselves.
    void GetCarriedLabels(const CODComponentSet& set, CODComponentSet& out) const;
    // The members that align, spacing and same size act on: a label whose symbol is a member,
    // and a link attached to a member, go with that member as they do when it moves.
    void GetArrangeItems(const CODComponentSet& set, CODComponentSet& out) const;
    // Even spacing needs three members, fixed spacing two; the first by centre stays.
    virtual void SpaceDown(const CODComponentSet* set);
    virtual void SpaceDownBy(const CODComponentSet* set, int gap);
    virtual void SpaceAcross(const CODComponentSet* set);
    virtual void SpaceAcrossBy(const CODComponentSet* set, int gap);
    // Give every member the width, height or size, keeping the handle's point in place.
    virtual void SetComponentsWidth(const CODComponentSet* set, int width, int handle);
    virtual void SetComponentsHeight(const CODComponentSet* set, int height, int handle);
    virtual void SetComponentsSize(const CODComponentSet* set, SIZE size, int handle);
    // Moves the members that are children into the group, and puts the group at the index
    // (negative: at the end; beyond the children: at the end) when it then has children.
    virtual BOOL GroupComponents(const CODComponentSet* set, CODComponent* group, int index = -1);
    // Dissolves a group (type name "Group" with children): the children take its place, or go
    // back to their recorded indexes when given.
    virtual BOOL UngroupComponent(CODComponent* group, const std::map<CODComponent*, int>* indexes = nullptr);
    // Insert a point (drawing coordinates) at the index into, delete the vertex at the index
    // from, or move that vertex of, each member that has a vertex list.
    virtual void InsertVertex(const CODComponentSet& set, int index, POINT point);
    virtual void DeleteVertex(const CODComponentSet& set, int index);
    virtual void MoveVertex(const CODComponentSet& set, int index, int dx, int dy);
    // The connection follow-up: the symbols among the components dispatch the events queued
    // on their connections, through one connection map, so that attached links follow.
    virtual void UpdateConnections(const CODComponentSet& changed);
    // The type name of groups.
    static BOOL IsGroup(const CODComponent* component);

    // The tab-index counter shared by all models.
    static int& TabIndexCounter();

protected:
    ISubject* GetSubjectFace() override { return this; }
    void sendUpdate(int kind, const CODComponentSet* set);
    void rebuildIndex(const RECT& rect);
    void letGoOfBackground();
    void loadModelRecord(CArchive& ar);
    void spaceAlong(const CODComponentSet* set, bool horizontal, bool even, int gap);
    void setSizeOf(const CODComponentSet* set, int width, int height, int handle);
    // Corrects the offset of the area against the canvas; FALSE when it is larger.
    BOOL constrainArea(CRect area, int& dx, int& dy) const;
    // After a move, turn or scale: the connection follow-up of the changed components, their
    // bounds before the whole operation as their previous bounds, and the modified mark.
    void finishChange(const CODComponentSet& changed, const std::vector<CRect>& before);
    // A label whose owner stays put moves relative to its owner; TRUE when it was such a label.
    BOOL moveAlongOwner(CODComponent* component, const CODComponentSet& moving, int dx, int dy);
    // Events queued on a symbol's connections while it sat in a group no longer apply.
    void forgetConnectionEvents(CODComponent* component);
    template <class Set, class Fn>
    void changeEach(const CODComponentSet& set, int id, DWORD mask, Fn fn);

    BOOL m_bModified = FALSE;
    CODComponent* m_pBackground = nullptr;
    BOOL m_bBackgroundCounted = FALSE;
    CODIdMap m_idMap;
    CODPageSettings m_pageSettings;
    MvcTransactionModel m_transactions;
    CODBspTree m_index;
    struct Sink {
        IPropertyNotifySink* sink;
        CODComponent* component;  // counted
    };
    std::vector<Sink> m_sinks;
    vld::CrtRand m_random;
    // Properties a record replaced while it was read; an archive may still refer to them.
    std::vector<SmartPtr<CODProperty>> m_superseded;
};

// The property-change sink face a component may offer (window components do).
inline constexpr GUID IID_IPropertyNotifySink = vld::com::MakeGuid("{9BFBBC02-EFF1-101A-84ED-00AA00341D07}");
