#pragma once
// CKDMapController: the map editor's controller. It turns the diagram controller's gestures
// into regions, targets and marker moves on the map model, and owns every editing and network
// command of the program. Markers and targets keep their own rules: the two markers fix the
// map's frame and may not cross, targets are redrawn by the model after every move, and
// neither is cut, copied or deleted with the other components.
#include <memory>
#include <string>

#include "vld/diagram/controller/odcontroller.h"
#include "vld/trackmap/kdmapmodel.h"
#include "vld/trackmap/scaledialogs.h"
#include "vld/trackmap/trackerlink.h"

class CChangeTypeDlg;
class CSettings;
class CKDMapController;

// What the controller needs of the main window.
class IKDMapFrame {
public:
    // "(%d,%d)  %s" in the position pane.
    virtual void SetPositionText(int x, int y, const std::string& text) = 0;

protected:
    ~IKDMapFrame() = default;
};

// The controller's dialogs; each answers true for OK.
class IKDMapDialogs {
public:
    virtual bool RunScaleDialog(CScaleRegions& dialog) = 0;
    virtual bool RunChangeTypeDialog(CChangeTypeDlg& dialog) = 0;
    // The tracker dialogs; without a window none can be shown, which cancels.
    virtual bool RunSelectMachine(CSelectMachineDlg&) { return false; }
    virtual int RunUseConfig(CUseConfigDlg&) { return -1; }
    virtual bool RunPurgeConfig(CPurgeConfig&) { return false; }
    virtual bool RunSendConfig(CSendConfig&) { return false; }
    virtual bool RunSettings(CSettings&) { return false; }

protected:
    ~IKDMapDialogs() = default;
};

// The tracker link's view of its controller: the edit mode, the dialogs, the map.
class CKDMapTrackerHost final : public IKDTrackerLinkHost {
public:
    explicit CKDMapTrackerHost(CKDMapController& controller) : m_controller(controller) {}
    void EndEditMode() override;
    bool RunSelectMachine(CSelectMachineDlg& dialog) override;
    int RunUseConfig(CUseConfigDlg& dialog) override;
    bool RunPurgeConfig(CPurgeConfig& dialog) override;
    bool RunSendConfig(CSendConfig& dialog) override;
    CKDMapModel* Model() override;
    bool LoadBackgroundImage(const std::string& path) override;

private:
    CKDMapController& m_controller;
};

// The viewport's part in a changed canvas: extents that show one logical unit per pixel.
class IKDMapCanvas {
public:
    virtual void SetCanvasExtent(int border, int width, int height) = 0;

protected:
    ~IKDMapCanvas() = default;
};

class CKDMapController : public CODController {
    DECLARE_MESSAGE_MAP()
public:
    // The settings key of the program's tracker choice.
    static constexpr const char* kLoadKD2Key = "Software\\VLD\\KDMap\\KDMap\\LoadKD2";

    // options: where the tracker link looks for trackers (the real network by default).
    explicit CKDMapController(CODViewport* owner = nullptr, KDLinkOptions options = {});
    ~CKDMapController() override;

    CKDMapModel* GetMapModel() const;
    void SetFrame(IKDMapFrame* frame) { m_pFrame = frame; }
    void SetDialogs(IKDMapDialogs* dialogs) { m_pDialogs = dialogs; }
    IKDMapDialogs* GetDialogs() const { return m_pDialogs; }
    CKDTrackerLink& GetTrackerLink() { return *m_link; }

    // Every command that changes mode calls it first.
    void EndEditMode();
    // One step of the scale/offset dialog.
    void ApplyScale(int action, int about, float fx, float fy);
    // The picture as the map's background; false when it could not be loaded. A picture the
    // editor made itself (ownTemporary) is moved into the cache, any other copied.
    bool LoadBackgroundImage(const std::string& path, bool ownTemporary = false);
    // The initial name of the program's file dialogs: the pattern in the folder last used (of a
    // file chosen in one of them, opened or saved) while it still exists, else in the user's home.
    std::string DialogStart(const std::string& pattern) const;
    void RememberFolderOf(const std::string& path);

    // The pending region pen (-1 none, 0 void, 1-8), the target pen, the last image position.
    int GetPendingRegion() const { return m_pendingRegion; }
    bool IsTargetPenActive() const { return m_targetPen; }
    POINT GetLastImagePosition() const { return m_lastImagePos; }
    CODComponent* GetVertexEditComponent() const { return m_pVertexEditComponent; }
    // True when the selection is exactly the two reference markers.
    bool IsReferenceMarkerPair() const;
    // The tracker choice: true finds trackers by broadcast each time.
    bool GetBroadcastFlag() const { return !m_link->IsDefaultKD2Checked(); }

    // ---- message handlers ----
    void OnMouseMove(UINT flags, CPoint point);
    void OnLButtonDown(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    void OnLButtonDblClk(UINT flags, CPoint point);
    void OnRButtonDown(UINT flags, CPoint point);

    // ---- commands ----
    void OnLoadImage();
    void OnRegionPen(UINT id);
    void OnTargetPen();
    void OnPlaceTarget();
    void OnSearchDemo(UINT id);
    void OnChangeRegion();
    void OnScaleObjects();
    void OnLockReferences();
    void OnUpdateLockReferences(CCmdUI* ui);
    void OnResetReferences();
    void OnShowRegions();
    void OnUpdateShowRegions(CCmdUI* ui);
    void OnCopyPosition();
    void OnEndEdit();
    void OnBoxDemo();
    void OnEditVertices();
    void OnUpdateEditVertices(CCmdUI* ui);
    void OnNudge(UINT id);
    void OnDelete();
    void OnCopy();
    void OnCut();
    void OnPaste();
    void OnUpdatePaste(CCmdUI* ui);
    void OnUpdateNeedsSelection(CCmdUI* ui);
    void OnUpdateAlwaysOn(CCmdUI* ui);

    // ---- the tracker commands ----
    void OnLoadImageFromKD2();
    void OnSendConfig();
    void OnPurgeConfigs();
    void OnUseConfigs();
    void OnExitManualMode();
    void OnSettings();
    void OnUseDefaultKD2();
    void OnUpdateUseDefaultKD2(CCmdUI* ui);

    // ---- overrides ----
    BOOL CreateContextMenu() override;
    void StartMove(UINT flags, int x, int y) override;
    void DragMove(UINT flags, int x, int y) override;
    void FinishMove(UINT flags, int x, int y) override;
    CODCommand* CreateMoveCommand(const CODComponentSet& components, int dx, int dy) override;
    void PolygonFinish(UINT flags, int x, int y) override;
    void PolygonAbort(UINT flags, int x, int y) override;
    void DrawSelectionHandles(const CODComponentSet& components) override;
    // What the map makes unselectable (the picture, locked markers) is not taken by a press.
    BOOL ButtonDownOnComponent(UINT flags, int x, int y, int button) override;
    void FinishRubberBand(UINT flags, int x, int y) override;

private:
    // The model's error ends the command: its text is shown.
    template <class F>
    void Guarded(F&& step);
    // The selection without markers and targets.
    void DropMarkersAndTargets();
    bool SelectionHoldsTarget() const;
    int FirstSelectedTarget() const;
    void RefreshTargets();
    void ShowPosition(POINT logical);
    // The vertex-edit component's outline: wide while it is edited.
    void SetVertexEditComponent(CODComponent* component);
    // The marker rule: false when the step would let the markers cross.
    bool MarkerStepAllowed(int dx, int dy) const;
    CPoint MarkerCentre(int id) const;
    // The background picture and locked markers are not selected by the mouse.
    bool MapAllowsSelecting(CODComponent* c) const;
    POINT ToLogicalPoint(POINT device);

    IKDMapFrame* m_pFrame = nullptr;
    std::string m_lastFolder;
    IKDMapDialogs* m_pDialogs = nullptr;
    int m_pendingRegion = -1;
    bool m_targetPen = false;
    CODComponent* m_pVertexEditComponent = nullptr;  // one reference while set
    POINT m_lastImagePos{0, 0};
    CPoint m_contextPoint;
    bool m_dragged = false;
    RECT m_settingsRect{0, 0, 0, 0};
    CKDMapTrackerHost m_trackerHost{*this};
    std::unique_ptr<CKDTrackerLink> m_link;  // after its host
    KDScaleChoices m_scaleChoices;
    CPoint m_moveStartLogical;
};
