#pragma once
// The commands that change where components are and what shape they have. Handles name points
// of a component's bounds: 0 top-left, 1 top centre, 2 top-right, 3 right centre,
// 4 bottom-right, 5 bottom centre, 6 bottom-left, 7 left centre, 8 centre.
#include <map>
#include <memory>
#include <vector>

#include "vld/diagram/commands/command.h"
#include "vld/diagram/position.h"

class CODPortComponent;

// Appends, each once, the components at the far ends of the connections of every symbol in
// the set: what a change to the symbols drags along and observers must redraw.
void AppendConnectedComponents(const CCArray_T<CODComponent*>& set, CCArray_T<CODComponent*>& out);

// Moves its components by an offset. Execute keeps them on the canvas and stores the corrected
// offset back; the inverse moves by exactly the negated stored offset, unlimited, so a
// component that began partly off the canvas goes back where it was.
class CODMoveCommand : public CODCommand {
public:
    explicit CODMoveCommand(CODModel* model = nullptr, int dx = 0, int dy = 0)
        : CODCommand(model), m_nOffsetX(dx), m_nOffsetY(dy) {
        m_nUpdateHint = OD_UPDATE_GEOMETRY;
    }

    UINT GetTypeId() const override { return OD_CMD_MOVE; }
    void GetDescription(CString& text) const override;
    BOOL Execute() override;
    CODCommand* CreateInverse() override;
    void GetAffectedComponents(CCArray_T<CODComponent*>& out) const override;
    virtual CODMoveCommand* Clone() const;

    int m_nOffsetX;
    int m_nOffsetY;
    // Off for an inverse: it retraces a move that was already limited.
    BOOL m_bLimitToCanvas = TRUE;
};

// Turns each component about its own centre; undo turns back about the centres saved when it
// ran.
class CODRotateCommand : public CODCommand {
public:
    explicit CODRotateCommand(CODModel* model = nullptr, int angle = 0) : CODCommand(model), m_nAngle(angle) {
        m_nUpdateHint = OD_UPDATE_GEOMETRY;
    }

    UINT GetTypeId() const override { return OD_CMD_ROTATE; }
    void GetDescription(CString& text) const override;
    BOOL Execute() override;
    BOOL Unexecute() override;
    void GetAffectedComponents(CCArray_T<CODComponent*>& out) const override;
    void RemoveComponent(CODComponent* component) override;
    virtual CODRotateCommand* Clone() const;

    // Stores both only when both are positive.
    void SetAspectRatio(int x, int y);
    int GetAspectX() const { return m_nAspectX; }
    int GetAspectY() const { return m_nAspectY; }

    int m_nAngle;  // tenths of a degree

private:
    int m_nAspectX = 1;
    int m_nAspectY = 1;
    std::map<CODComponent*, float> m_centreX;
    std::map<CODComponent*, float> m_centreY;
};

// Scales each component about its own point at the reference handle.
class CODScaleCommand : public CODCommand {
public:
    explicit CODScaleCommand(CODModel* model = nullptr, float sx = 1.0f, float sy = 1.0f, int handle = 8)
        : CODCommand(model), m_fScaleX(sx), m_fScaleY(sy), m_nHandle(handle) {
        m_nUpdateHint = OD_UPDATE_GEOMETRY;
    }

    UINT GetTypeId() const override { return OD_CMD_SCALE; }
    void GetDescription(CString& text) const override;
    // Refuses a factor that is 0 or not finite: the model stays as it is and nothing is logged.
    BOOL Execute() override;
    // The reciprocal factors about the handle a negative factor mirrors the original one onto.
    CODCommand* CreateInverse() override;
    // Puts back what the last Execute found: each component's transform and each label of a
    // symbol where it stood. Scaling back by the reciprocal factors about a handle of the
    // rounded result would leave them off by a pixel or more.
    BOOL Unexecute() override;
    void GetAffectedComponents(CCArray_T<CODComponent*>& out) const override;
    virtual CODScaleCommand* Clone() const;

    // The handle that lies where the given one lies after mirroring by the signs of the factors.
    static int MirrorHandle(int handle, bool mirrorX, bool mirrorY);

    float m_fScaleX;
    float m_fScaleY;
    int m_nHandle;

private:
    struct Before {
        SmartPtr<CODComponent> component;
        CODTransform transform;
        CRect bounds;
        bool label;
    };
    std::vector<Before> m_before;
};

// Aligns its components to the last one: a macro of one move per component.
class CODAlignCommand : public CODMacroCommand {
public:
    enum : int { Top = 0, Middle = 1, Bottom = 2, Left = 3, Center = 4, Right = 5 };

    explicit CODAlignCommand(CODModel* model = nullptr, int mode = Left) : CODMacroCommand(model), m_nAlign(mode) {}

    UINT GetTypeId() const override { return OD_CMD_ALIGN; }
    void GetDescription(CString& text) const override;
    BOOL Execute() override;
    // Each component comes with its own move: sub-command i moves component i.
    void AddComponent(CODComponent* component) override;
    void SetComponents(const CCArray_T<CODComponent*>* components) override;
    using CODMacroCommand::SetComponents;
    void RemoveComponent(CODComponent* component) override;
    // Drops the moves only; the components stay.
    void ClearComponents() override;

    int m_nAlign;
};

// Position snapshots of components, each taken when its component is added to a spacing or
// size command (before it runs) and restored on undo. Each entry holds its own reference.
class CODPositionSnapshots {
public:
    CODPositionSnapshots() = default;
    CODPositionSnapshots(const CODPositionSnapshots&) = delete;
    CODPositionSnapshots& operator=(const CODPositionSnapshots&) = delete;
    ~CODPositionSnapshots();

    // Takes a snapshot unless one is saved already.
    void Save(CODComponent* component);
    void Drop(CODComponent* component);
    // A component without a snapshot stays as it is.
    void Restore(CODComponent* component) const;
    // Restores each of components and brings the links on them along.
    void RestoreAll(CODModel* model, const CODComponentSet& components) const;
    const CODComponentPosition* Find(CODComponent* component) const;

private:
    std::map<CODComponent*, std::unique_ptr<CODComponentPosition>> m_positions;
};

// Spaces its components along either axis: mode 0 none, 1 a fixed gap, 2 evenly.
class CODSpacingCommand : public CODCommand {
public:
    explicit CODSpacingCommand(CODModel* model = nullptr) : CODCommand(model) { m_nUpdateHint = OD_UPDATE_GEOMETRY; }

    UINT GetTypeId() const override { return OD_CMD_SPACING; }
    void GetDescription(CString&) const override {}
    BOOL Execute() override;
    void AddComponent(CODComponent* component) override;
    void RemoveComponent(CODComponent* component) override;
    BOOL Unexecute() override;
    const CODPositionSnapshots& GetSnapshots() const { return m_snapshots; }
    // The members, their labels and the links on them.
    void GetAffectedComponents(CCArray_T<CODComponent*>& out) const override;
    virtual CODSpacingCommand* Clone() const;

    int m_nHorzSpacing = 0;
    int m_nVertSpacing = 0;
    int m_nHorzGap = 0;
    int m_nVertGap = 0;

private:
    CODPositionSnapshots m_snapshots;
};

// Gives its components one width, height or both (-1: leave that side).
class CODSizeCommand : public CODCommand {
public:
    explicit CODSizeCommand(CODModel* model = nullptr, int width = -1, int height = -1)
        : CODCommand(model), m_nWidth(width), m_nHeight(height) {
        m_nUpdateHint = OD_UPDATE_GEOMETRY;
    }

    UINT GetTypeId() const override { return OD_CMD_SIZE; }
    void GetDescription(CString&) const override {}
    BOOL Execute() override;
    void AddComponent(CODComponent* component) override;
    void RemoveComponent(CODComponent* component) override;
    BOOL Unexecute() override;
    const CODPositionSnapshots& GetSnapshots() const { return m_snapshots; }
    // The members, their labels and the links on them.
    void GetAffectedComponents(CCArray_T<CODComponent*>& out) const override;
    virtual CODSizeCommand* Clone() const;

    int m_nWidth;
    int m_nHeight;
    int m_nHandle = 0;

private:
    CODPositionSnapshots m_snapshots;
};

// Moves one port within its symbol. The ports it was connected to are kept, each with a
// reference, so undo connects it to them again; a target port it was dropped on is connected
// after the move.
class CODMovePortCommand : public CODCommand {
public:
    explicit CODMovePortCommand(CODModel* model = nullptr, int dx = 0, int dy = 0)
        : CODCommand(model), m_nOffsetX(dx), m_nOffsetY(dy) {
        m_nUpdateHint = OD_UPDATE_GEOMETRY;
    }
    ~CODMovePortCommand() override;

    UINT GetTypeId() const override { return OD_CMD_MOVE_PORT; }
    void GetDescription(CString& text) const override;
    // Acts only on exactly one port that has an owning symbol; the answer is whether the port
    // moved. The model is marked modified and told in every case.
    BOOL Execute() override;
    // Moves the port back and connects it again to the ports it was connected to.
    BOOL Unexecute() override;
    // The port, then the target port.
    void GetAffectedComponents(CCArray_T<CODComponent*>& out) const override;
    // Same offset, target and port; the saved partners stay with this command.
    virtual CODMovePortCommand* Clone() const;

    // Not referenced: the target belongs to a symbol of the drawing.
    void SetTargetPort(CODPortComponent* port) { m_pTargetPort = port; }
    CODPortComponent* GetTargetPort() const { return m_pTargetPort; }
    const CCArray_T<CODPortComponent*>& GetSavedPorts() const { return m_savedPorts; }

    int m_nOffsetX;
    int m_nOffsetY;

private:
    CODPortComponent* movedPort() const;
    void releaseSavedPorts();
    void finish();

    CODPortComponent* m_pTargetPort = nullptr;
    CCArray_T<CODPortComponent*> m_savedPorts;
};
