#pragma once
// Drag feedback: copies of the dragged components, each with a snapshot of its geometry taken
// when the drag began. Every step starts again from the snapshots, so the offset, angle or
// factors of a step are measured from the start of the drag; the model itself changes once,
// through a command, when the button is released.
#include <memory>
#include <vector>

#include "vld/diagram/component.h"
#include "vld/diagram/position.h"

class CDC;

// One tracked copy and its snapshot.
class CODComponentTracker : public CObject {
    DECLARE_SERIAL(CODComponentTracker)
public:
    CODComponentTracker() = default;
    CODComponentTracker(const CODComponentTracker&) = delete;
    CODComponentTracker& operator=(const CODComponentTracker&) = delete;
    ~CODComponentTracker() override;

    CODComponent* GetComponent() const { return m_pComponent; }
    const CODComponentPosition* GetStartPosition() const { return m_pStart.get(); }
    // Holds the component by one reference and takes its snapshot; nothing when it is already
    // the tracked one.
    void SetComponent(CODComponent* component);

    virtual void Move(int dx, int dy);
    // Angle in tenths of a degree about the given handle of the snapshot's bounds.
    virtual void Rotate(int angle, int handle, int aspectX, int aspectY);
    virtual void Scale(float sx, float sy, int handle);
    // The vertex interface's answer; 3 (not moved) for an empty tracker or a component
    // without editable vertices.
    virtual int DragPoint(int index, int x, int y);

    void Serialize(CArchive& ar) override;

private:
    bool restore();

    CODComponent* m_pComponent = nullptr;
    std::unique_ptr<CODComponentPosition> m_pStart;
};

// The trackers of a dragged set and of the copies that depend on it (links attached to dragged
// symbols), and the list of trackers the last step drew.
class CODComponentSetTracker : public CObject {
    DECLARE_DYNCREATE(CODComponentSetTracker)
public:
    CODComponentSetTracker() = default;
    CODComponentSetTracker(const CODComponentSetTracker&) = delete;
    CODComponentSetTracker& operator=(const CODComponentSetTracker&) = delete;
    ~CODComponentSetTracker() override = default;

    // One tracker per member, in order; the region and bounds become the members' union.
    void Load(const CODComponentSet& components);
    void SetDependents(const CODComponentSet& components);

    void MoveBy(CDC* dc, int dx, int dy);
    void RotateBy(CDC* dc, int angle, int aspectX, int aspectY);
    void ScaleBy(CDC* dc, float sx, float sy, int handle);
    // Only with exactly one tracked component; 3 otherwise or when the point did not move.
    int DragPointOf(CDC* dc, int index, int x, int y);
    // Each tracker of the draw list under its component's ancestor transforms.
    void Draw(CDC* dc);
    void ClearDrawList() { m_drawList.clear(); }
    // Releases every copy.
    void Clear();

    // The top-left corner of the bounds, or their centre for a single port.
    CPoint GetReferencePoint() const;
    // The union of the tracked copies' current bounds.
    CRect GetBounds() const;
    const CRect& GetStartBounds() const { return m_bounds; }
    const CODRgn& GetRegion() const { return m_region; }
    BOOL IsSinglePort() const { return m_bSinglePort; }

    int GetCount() const { return static_cast<int>(m_trackers.size()); }
    int GetDependentCount() const { return static_cast<int>(m_dependents.size()); }
    // Raise the framework's invalid-argument exception outside the array.
    CODComponentTracker* GetTracker(int index) const;
    CODComponentTracker* GetDependent(int index) const;
    const std::vector<CODComponentTracker*>& GetDrawList() const { return m_drawList; }

protected:
    // Lets the ends of the links attached to the tracked symbols follow them and adds the
    // trackers of those links to the draw list.
    virtual void FollowConnections();

private:
    template <class Step>
    void step(CDC* dc, Step each);
    void addToDrawList(CODComponentTracker* tracker);

    std::vector<std::unique_ptr<CODComponentTracker>> m_trackers;
    std::vector<std::unique_ptr<CODComponentTracker>> m_dependents;
    std::vector<CODComponentTracker*> m_drawList;
    CODRgn m_region;
    CRect m_bounds;
    BOOL m_bSinglePort = FALSE;
};
