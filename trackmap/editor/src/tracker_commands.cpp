// The commands that talk to trackers: loading a camera picture from a tracker, sending the
// map as a config, choosing and purging configs, leaving manual mode, the settings dialog and
// the default tracker.
#include "vld/trackmap/kdmapcontroller.h"

void CKDMapController::OnLoadImageFromKD2() {}

void CKDMapController::OnSendConfig() {}

void CKDMapController::OnPurgeConfigs() {}

void CKDMapController::OnUseConfigs() {}

void CKDMapController::OnExitManualMode() {}

void CKDMapController::OnSettings() {}

void CKDMapController::OnUseDefaultKD2() {}

void CKDMapController::OnUpdateUseDefaultKD2(CCmdUI* ui) {
    ui->Enable(TRUE);
    ui->SetCheck(m_broadcast ? 0 : 1);
}
