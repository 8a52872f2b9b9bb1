#pragma once
// The model-view basics the diagram model stands on: the visual and bounds faces of every
// drawable object, the observer subject, the command base with the update notice, and the
// undo/redo transaction model.
#include <deque>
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

class ISubject;

// A message sent from a subject to its observers (the diagram's commands).
class IMessage : public IRefCount {
public:
    virtual UINT GetTypeID() const = 0;

protected:
    ~IMessage() = default;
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

// Commands: counted, executed and undone through the transaction model.
class MvcCommand : public IMessage {
public:
    MvcCommand() = default;
    MvcCommand(const MvcCommand&) = delete;
    MvcCommand& operator=(const MvcCommand&) = delete;
    virtual ~MvcCommand() = default;

    ULONG AddRef() override { return static_cast<ULONG>(++m_nRefCount); }
    ULONG Release() override;

    virtual BOOL Execute() { return TRUE; }
    virtual BOOL Unexecute() { return TRUE; }
    virtual BOOL IsUndoable() const { return FALSE; }
    virtual CString GetDescription() const { return CString(); }

private:
    LONG m_nRefCount = 0;
};

// A command of the diagram editor: its model, the components it refers to (counted) and
// the update kind observers read.
class CODCommand : public MvcCommand {
public:
    explicit CODCommand(CODModel* model = nullptr) : m_pModel(model) {}
    ~CODCommand() override;

    CODModel* GetModel() const { return m_pModel; }
    int GetUpdateHint() const { return m_nUpdateHint; }
    void SetUpdateHint(int hint) { m_nUpdateHint = hint; }
    // Copies the members, taking a counted reference to each.
    void SetComponents(const CCArray_T<CODComponent*>& components);
    const CCArray_T<CODComponent*>& GetComponents() const { return m_components; }

protected:
    void releaseComponents();

    CODModel* m_pModel;
    CCArray_T<CODComponent*> m_components;
    int m_nUpdateHint = 0;
};

// The notice a model sends its observers. Only sent, never executed.
class CODUpdateCommand : public CODCommand {
public:
    static constexpr UINT kTypeID = 13;
    explicit CODUpdateCommand(CODModel* model) : CODCommand(model) {}
    UINT GetTypeID() const override { return kTypeID; }
    CString GetDescription() const override { return "Update Command"; }
};

// Undo and redo stacks of at most kMaxCommands each; a push beyond drops and releases the
// oldest command.
class MvcTransactionModel {
public:
    static constexpr int kMaxCommands = 256;
    MvcTransactionModel() = default;
    MvcTransactionModel(const MvcTransactionModel&) = delete;
    MvcTransactionModel& operator=(const MvcTransactionModel&) = delete;
    virtual ~MvcTransactionModel() { Reset(); }

    // Executes; when that succeeds the command goes on the undo stack and the redo stack is
    // dropped.
    virtual BOOL Do(MvcCommand* command);
    virtual MvcCommand* Undo();
    virtual MvcCommand* Redo();
    MvcCommand* PeekUndo() const { return m_undo.empty() ? nullptr : m_undo.back(); }
    MvcCommand* PeekRedo() const { return m_redo.empty() ? nullptr : m_redo.back(); }
    // Oldest first.
    MvcCommand* GetUndoAt(int index) const { return at(m_undo, index); }
    MvcCommand* GetRedoAt(int index) const { return at(m_redo, index); }
    int GetUndoCount() const { return static_cast<int>(m_undo.size()); }
    int GetRedoCount() const { return static_cast<int>(m_redo.size()); }
    virtual BOOL IsModified() const { return TRUE; }
    void Reset();

private:
    static MvcCommand* at(const std::deque<MvcCommand*>& s, int index) {
        return index < 0 || index >= static_cast<int>(s.size()) ? nullptr : s[static_cast<std::size_t>(index)];
    }
    static void push(std::deque<MvcCommand*>& s, MvcCommand* c);
    static void clear(std::deque<MvcCommand*>& s);

    std::deque<MvcCommand*> m_undo;
    std::deque<MvcCommand*> m_redo;
};
