// The commands that talk to trackers: loading a camera picture from a tracker, sending the
// map as a config, choosing and purging configs, leaving manual mode, the settings dialog and
// the default tracker. The exchanges themselves are the tracker link's.
#include "vld/trackmap/kdmapcontroller.h"
#include "vld/comerror.h"
#include "vld/msgbox.h"
#include "vld/trackmap/settingsdlg.h"

namespace {

// A failed parser call ends the command with its text, as every command of the editor does.
template <class F>
void Guard(F&& step) {
    try {
        step();
    } catch (const CComError& e) {
        vld::ui::messageBox(e.Message(), "KDMap", vld::ui::MB_OK | vld::ui::MB_ICONERROR);
    }
}

}  // namespace

void CKDMapTrackerHost::EndEditMode() { m_controller.EndEditMode(); }

bool CKDMapTrackerHost::RunSelectMachine(CSelectMachineDlg& dialog) {
    IKDMapDialogs* dialogs = m_controller.GetDialogs();
    return dialogs && dialogs->RunSelectMachine(dialog);
}

int CKDMapTrackerHost::RunUseConfig(CUseConfigDlg& dialog) {
    IKDMapDialogs* dialogs = m_controller.GetDialogs();
    return dialogs ? dialogs->RunUseConfig(dialog) : -1;
}

bool CKDMapTrackerHost::RunPurgeConfig(CPurgeConfig& dialog) {
    IKDMapDialogs* dialogs = m_controller.GetDialogs();
    return dialogs && dialogs->RunPurgeConfig(dialog);
}

bool CKDMapTrackerHost::RunSendConfig(CSendConfig& dialog) {
    IKDMapDialogs* dialogs = m_controller.GetDialogs();
    return dialogs && dialogs->RunSendConfig(dialog);
}

CKDMapModel* CKDMapTrackerHost::Model() { return m_controller.GetMapModel(); }

// The snapshot is the link's own copy in the cache, so it may be moved.
bool CKDMapTrackerHost::LoadBackgroundImage(const std::string& path) {
    return m_controller.LoadBackgroundImage(path, true);
}

void CKDMapController::OnLoadImageFromKD2() {
    Guard([&] { m_link->OnLoadImageFromKD2(); });
}

void CKDMapController::OnSendConfig() {
    Guard([&] { m_link->OnSendConfig(); });
}

void CKDMapController::OnPurgeConfigs() {
    Guard([&] { m_link->OnPurgeConfigs(); });
}

void CKDMapController::OnUseConfigs() {
    Guard([&] { m_link->OnUseConfigs(); });
}

void CKDMapController::OnExitManualMode() {
    Guard([&] { m_link->OnExitManualMode(); });
}

void CKDMapController::OnSettings() {
    CKDMapModel* model = GetMapModel();
    if (!model) return;
    const auto fetch = [this](kdlink::KDCameraParams& params) { return m_link->FetchCameraParams(params); };
    const auto run = [this](CSettings& dialog) { return m_pDialogs && m_pDialogs->RunSettings(dialog); };
    if (RunMapSettings(*model, m_settingsRect, fetch, run)) EndEditMode();
}

void CKDMapController::OnUseDefaultKD2() { m_link->OnUseDefaultKD2(); }

void CKDMapController::OnUpdateUseDefaultKD2(CCmdUI* ui) {
    ui->Enable(TRUE);
    ui->SetCheck(m_link->IsDefaultKD2Checked() ? 1 : 0);
}
