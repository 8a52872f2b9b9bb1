#pragma once
// The model-view basics the diagram model stands on: the visual and bounds faces of every
// drawable object, the observer subject, the command base with the update notice, and the
// undo/redo transaction model.
#include <array>
#include <unordered_set>
#include <vector>

#include "vld/ccarray.h"
#include "vld/cstring.h"
#include "vld/dc.h"
#include "vld/geometry.h"
#include "vld/guid.h"
#include "vld/refcount.h"

inline constexpr GUID IID_IVisual = vld::com::MakeGuid("{E7707E00-1E4F-4F4E-A525-290CFA9C1EF3}");
inline constexpr GUID IID_IBounds2D = vld::com::MakeGuid("{A332FE8E-B30D-47EE-AF1B-7E863FDEFFE5}");
inline constexpr GUID IID_ISize2D = vld::com::MakeGuid("{A989AFCB-D665-4FAF-93A6-34E378BF75E0}");
inline constexpr GUID IID_IObserver = vld::com::MakeGuid("{92FC248C-8324-4580-99F2-425959FB01E2}");
inline constexpr GUID IID_ISubject = vld::com::MakeGuid("{6D2A25C1-BE4A-4F2C-9CD2-E461B7D0DA49}");

// The visual face: drawing entry and moving. PrepareDC sets a context up for drawing (a
// viewport sets its mapping there); CleanupDC undoes what it changed.
class IVisual : public IQueryGuid, public IRefCount {
public:
    virtual void Draw(CDC* dc) = 0;
    virtual void PrepareDC(CDC* dc) = 0;
    virtual void CleanupDC(CDC* dc) = 0;
    virtual ~IVisual() = default;
    virtual void MoveBy(int dx, int dy) = 0;
    // New width = width × numX / denX, height likewise (integers); with keepCentre the part
    // first moves so its centre stays. Answers the previous size.
    virtual CSize Scale(int numX, int denX, int numY, int denY, BOOL keepCentre) = 0;
    // Insets a wrapper keeps around the part.
    virtual CRect GetMargins() const = 0;
    virtual void OnInitialUpdate() = 0;
};

// The bounds face over one rectangle.
class IBounds2D : public IQueryGuid, public IRefCount {
public:
    virtual CSize GetSize() const = 0;
    virtual CSize SetSize(int cx, int cy) = 0;     // answers the previous size
    virtual CRect GetBounds() const = 0;
    virtual CPoint GetOrigin() const = 0;
    virtual CPoint SetOrigin(int x, int y) = 0;    // answers the previous origin
    virtual CPoint OffsetOrigin(int dx, int dy) = 0;  // answers the new origin

protected:
    ~IBounds2D() = default;
};

// Base of every drawable object: one bounds rectangle. Stand-alone visual objects belong to
// their owner, so their counting answers 1 and never deletes.
class CMvcVisualComponent : public IVisual, public IBounds2D {
public:
    CMvcVisualComponent() = default;
    CMvcVisualComponent(const CMvcVisualComponent&) = default;
    CMvcVisualComponent& operator=(const CMvcVisualComponent&) = default;
    ~CMvcVisualComponent() override = default;

    BOOL QueryGuid(REFGUID guid, void** ppvObj) override;
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }

    void Draw(CDC*) override {}
    void PrepareDC(CDC*) override {}
    void CleanupDC(CDC*) override {}
    // Moves the top-left corner only: right and bottom stay, so the size changes.
    void MoveBy(int dx, int dy) override { SetOrigin(m_rcBounds.left + dx, m_rcBounds.top + dy); }
    // MoveBy answering the previous origin.
    CPoint Move(int dx, int dy) {
        const CPoint old = GetOrigin();
        MoveBy(dx, dy);
        return old;
    }
    CSize Scale(int numX, int denX, int numY, int denY, BOOL keepCentre) override;
    CRect GetMargins() const override { return CRect(); }
    void OnInitialUpdate() override {}

    CSize GetSize() const override { return m_rcBounds.Size(); }
    CSize SetSize(int cx, int cy) override;
    CRect GetBounds() const override { return m_rcBounds; }
    CPoint GetOrigin() const override { return m_rcBounds.TopLeft(); }
    CPoint SetOrigin(int x, int y) override;
    CPoint OffsetOrigin(int dx, int dy) override;

protected:
    CRect m_rcBounds;
};

// A part of a view that repaints areas of the drawing (the viewports of the editor): a visual
// component inside a parent part, to which its invalidations go up.
class MvcVisualPart : public CMvcVisualComponent {
public:
    MvcVisualPart() = default;
    ~MvcVisualPart() override = default;

    virtual BOOL Create(MvcVisualPart* parent) {
        SetParent(parent);
        return OnCreate();
    }
    virtual void SetParent(MvcVisualPart* parent) { m_pParent = parent; }
    MvcVisualPart* GetParent() const { return m_pParent; }
    // The logical rectangle, grown one unit right and down, is repainted; a part passes it to
    // its parent (nothing without one), a viewport to its window.
    virtual void InvalidateLogicalRect(const RECT& rect, BOOL erase, BOOL updateNow) {
        if (m_pParent) m_pParent->InvalidateLogicalRect(rect, erase, updateNow);
    }
    virtual void ValidateDeviceRect(const RECT& rect) {
        if (m_pParent) m_pParent->ValidateDeviceRect(rect);
    }
    virtual void InvalidateSelf(BOOL erase, BOOL updateNow) { InvalidatePart(this, erase, updateNow); }
    // Invalidates the part's bounds; nothing for a part without a bounds face.
    virtual void InvalidatePart(IVisual* part, BOOL erase, BOOL updateNow);
    virtual BOOL OnCreate() { return 1; }

protected:
    MvcVisualPart* m_pParent = nullptr;
};

class ISubject;

inline constexpr GUID IID_IMessage = vld::com::MakeGuid("{92627E6B-AC36-42D7-9720-B79DC327041C}");

// A message sent from a subject to its observers (the diagram's commands). The type id tells
// observers what kind of message it is; the description is a one-line trace text.
class IMessage : public IQueryGuid, public IRefCount {
public:
    virtual UINT GetTypeId() const = 0;
    virtual void GetDescription(CString& text) const = 0;
    virtual ~IMessage() = default;
};

class IObserver : public IQueryGuid, public IRefCount {
public:
    virtual void OnUpdate(ISubject* subject, IMessage* message) = 0;

protected:
    ~IObserver() = default;
};

class ISubject : public IQueryGuid, public IRefCount {
public:
    virtual void AddObserver(IObserver* observer) = 0;
    virtual void RemoveObserver(IObserver* observer) = 0;
    virtual void UpdateAllObservers(IObserver* excluded, IMessage* message) = 0;
    virtual BOOL IsModified() = 0;

protected:
    ~ISubject() = default;
};

// The observer subject. Observers are held by counted references and notified over a copy
// of the list, so one may remove itself while it is told.
class CMvcModel : public ISubject {
public:
    CMvcModel() = default;
    CMvcModel(const CMvcModel&) = delete;
    CMvcModel& operator=(const CMvcModel&) = delete;
    virtual ~CMvcModel();

    // Answers the subject for ISubject and IQueryGuid, the counting face for IRefCount.
    BOOL QueryGuid(REFGUID guid, void** ppvObj) override;
    void AddObserver(IObserver* observer) override;
    void RemoveObserver(IObserver* observer) override;
    void UpdateAllObservers(IObserver* excluded, IMessage* message) override;
    BOOL IsModified() override { return FALSE; }
    int GetObserverCount() const { return static_cast<int>(m_observers.size()); }

protected:
    // The subject face handed to observers.
    virtual ISubject* GetSubjectFace() { return this; }

private:
    std::vector<IObserver*> m_observers;
};

class CODModel;
class CODComponent;

// Type ids of the diagram commands: observers and controllers select their reaction by them.
enum ODCommandType : UINT {
    OD_CMD_MOVE = 1,
    OD_CMD_ROTATE = 2,
    OD_CMD_SCALE = 3,
    OD_CMD_INSERT_VERTEX = 4,
    OD_CMD_DELETE_VERTEX = 5,
    OD_CMD_MOVE_VERTEX = 6,
    OD_CMD_PROPERTY = 7,
    OD_CMD_FONT = 8,
    OD_CMD_NAME = 9,
    OD_CMD_TEXT = 10,
    OD_CMD_TRANSPARENCY = 11,
    OD_CMD_LINK = 12,
    OD_CMD_UPDATE = 13,
    OD_CMD_INSERT = 14,
    OD_CMD_DELETE = 15,
    OD_CMD_GROUP = 16,
    OD_CMD_UNGROUP = 17,
    OD_CMD_ORDER = 18,
    OD_CMD_MACRO = 19,
    OD_CMD_ALIGN = 20,
    OD_CMD_MOVE_PORT = 21,
    OD_CMD_SIZE = 22,
    OD_CMD_SPACING = 23,
};

// Update hints: what kind of change a message reports.
enum : int {
    OD_UPDATE_CHANGED = 0,    // redraw everything
    OD_UPDATE_STRUCTURE = 1,  // components added, removed, grouped, reordered, linked, renamed
    OD_UPDATE_GEOMETRY = 2,   // geometry or appearance of the affected components
    OD_UPDATE_CANVAS = 3,     // canvas size or origin
    OD_UPDATE_PAGE = 4,       // page settings
    OD_UPDATE_RESET = 5,      // model reset
};

// A change that can be performed and taken back. The undo history passes over commands whose
// undoable flag is 0. The history and macro commands destroy commands directly; the count
// serves observers and notices that hold one for a while.
class CMvcCommand : public CRefCountImpl<IMessage> {
public:
    CMvcCommand() = default;
    CMvcCommand(const CMvcCommand&) = delete;
    CMvcCommand& operator=(const CMvcCommand&) = delete;
    ~CMvcCommand() override = default;

    virtual int GetFlag() const { return m_nFlag; }
    virtual int SetFlag(int flag) { return m_nFlag = flag; }
    // Nonzero when done.
    virtual BOOL Execute() { return TRUE; }
    virtual BOOL Unexecute() { return TRUE; }

private:
    int m_nFlag = 1;
};

// A command of the diagram editor: the model it acts on (not owned), the components it acts on
// (ordered, each once, each held by one reference) and the update hint observers read.
// Execute and Unexecute send the command itself to the model's observers after a change.
class CODCommand : public CMvcCommand {
public:
    explicit CODCommand(CODModel* model = nullptr) : m_pModel(model) {}
    ~CODCommand() override;

    // Answers the message interface only.
    BOOL QueryGuid(REFGUID guid, void** ppvObj) override;

    // The base does nothing and succeeds.
    BOOL Execute() override { return TRUE; }
    // Executes and destroys the inverse, when there is one; succeeds either way.
    BOOL Unexecute() override;
    // A new command, owned by the caller, that undoes this one; null when there is none.
    virtual CODCommand* CreateInverse() { return nullptr; }
    virtual int GetUpdateHint() const { return m_nUpdateHint; }
    virtual void SetUpdateHint(int hint) { m_nUpdateHint = hint; }
    // Appends the components observers must redraw.
    virtual void GetAffectedComponents(CCArray_T<CODComponent*>& out) const;
    // Appends and holds the component unless it is null or already present.
    virtual void AddComponent(CODComponent* component);
    // AddComponent for each member in order; keeps the components already present.
    virtual void SetComponents(const CCArray_T<CODComponent*>* components);
    virtual void RemoveComponent(CODComponent* component);
    // Last to first, through RemoveComponent.
    virtual void ClearComponents();

    CODModel* GetModel() const { return m_pModel; }
    const CCArray_T<CODComponent*>& GetComponents() const { return m_components; }
    BOOL HasComponent(const CODComponent* component) const;

    // Same set, for callers holding a set by reference.
    void SetComponents(const CCArray_T<CODComponent*>& components) { SetComponents(&components); }

protected:
    // Sends this command to every observer of the model.
    void NotifyObservers();

    CODModel* m_pModel;
    CCArray_T<CODComponent*> m_components;
    int m_nUpdateHint = OD_UPDATE_STRUCTURE;
    // While SetComponents adds a large set: the members by hash, so adding n components costs
    // n look-ups rather than n scans. Null otherwise.
    std::unordered_set<const CODComponent*>* m_pMembers = nullptr;
};

// The notice a model or viewport sends its observers: the hint says what changed.
class CODUpdateCommand : public CODCommand {
public:
    explicit CODUpdateCommand(CODModel* model) : CODCommand(model) {}
    UINT GetTypeId() const override { return OD_CMD_UPDATE; }
    void GetDescription(CString& text) const override { text = "Update Command"; }
    virtual CODUpdateCommand* Clone() const;
};

// The undo history: undo and redo stacks of at most kMaxCommands each. The stacks own their
// commands and destroy them through their destructors: a push beyond the limit destroys the
// oldest, a successful Do destroys the redo stack, Reset destroys both.
class MvcTransactionModel {
public:
    static constexpr int kMaxCommands = 256;
    MvcTransactionModel() = default;
    MvcTransactionModel(const MvcTransactionModel&) = delete;
    MvcTransactionModel& operator=(const MvcTransactionModel&) = delete;
    virtual ~MvcTransactionModel() { Reset(); }

    // Executes; when that fails nothing is logged, the caller keeps the command and the answer
    // is FALSE. Otherwise the history takes the command and the redo stack is destroyed.
    virtual BOOL Do(CMvcCommand* command);
    // The newest command with the undoable flag set, after taking it back; commands passed
    // over on the way move to the redo stack too. Null when none is left.
    virtual CMvcCommand* Undo();
    // The mirror image of Undo.
    virtual CMvcCommand* Redo();
    CMvcCommand* PeekUndo() const { return m_undo.Top(); }
    CMvcCommand* PeekRedo() const { return m_redo.Top(); }
    // The command at a storage position of the stack's ring, which is filled in push order
    // and wraps after kMaxCommands; null for an index outside 0 .. count - 1 and for a
    // position left empty by a pop.
    CMvcCommand* GetUndoAt(int index) const { return m_undo.At(index); }
    CMvcCommand* GetRedoAt(int index) const { return m_redo.At(index); }
    int GetUndoCount() const { return m_undo.Count(); }
    int GetRedoCount() const { return m_redo.Count(); }
    BOOL HasUndo() const { return m_undo.Count() > 0; }
    BOOL HasRedo() const { return m_redo.Count() > 0; }
    // Stack access, so a caller can purge a component from every logged command.
    void PushUndo(CMvcCommand* command) { m_undo.Push(command); }
    void PushRedo(CMvcCommand* command) { m_redo.Push(command); }
    CMvcCommand* PopUndo() { return m_undo.Pop(); }
    CMvcCommand* PopRedo() { return m_redo.Pop(); }
    virtual BOOL IsModified() const { return TRUE; }
    void Reset();

private:
    // A stack kept in a ring of kMaxCommands positions: a push goes to the position after the
    // top and, on a full ring, destroys the oldest command, which held that position.
    class Ring {
    public:
        void Push(CMvcCommand* c);
        CMvcCommand* Pop();
        CMvcCommand* Top() const { return m_count ? m_slots[prev(m_next)] : nullptr; }
        CMvcCommand* At(int index) const {
            return index < 0 || index >= m_count ? nullptr : m_slots[static_cast<std::size_t>(index)];
        }
        int Count() const { return m_count; }
        void Clear();

    private:
        static int prev(int i) { return (i + kMaxCommands - 1) % kMaxCommands; }
        std::array<CMvcCommand*, kMaxCommands> m_slots{};
        int m_next = 0;   // the position the next push takes
        int m_count = 0;
    };

    Ring m_undo;
    Ring m_redo;
};
