// The document's build, load and run commands. Until the compiler builds the device control
// object and runs it, building and loading fail and nothing runs.
#include "vld/circuit/ktdoc.h"

bool CKTDoc::CompileAndBuild() {
    ShowBuildOutputPane();
    const bool built = Compile() >= 1 && IsMacroDesign();
    RefreshSymbolLabels();
    return built;
}

void CKTDoc::BuildControlObject() { CompileAndBuild(); }

void CKTDoc::GenerateCode() {
    ShowBuildOutputPane();
    if (m_pCurPage) Compile();
}

void CKTDoc::BuildLoadAndRun() {
    if (m_pCurPage && CompileAndBuild() && LoadChain()) RunCircuit();
}

bool CKTDoc::LoadChain() {
    if (!m_nConnectedDevice) return false;
    m_nState &= ~kLoaded;
    return false;
}

int CKTDoc::RunCircuit() {
    m_nState &= ~kRunning;
    return 0;
}

int CKTDoc::HaltCircuit() {
    if (!m_nConnectedDevice) return 0;
    m_kt.Halt();
    m_nState &= ~kRunning;
    return 1;
}

int CKTDoc::UploadDataTables(const CString&) { return 0; }
int CKTDoc::ReloadSourceFiles(const CString&) { return 0; }
int CKTDoc::SaveTagsToFile(const CString&) { return 0; }

void CKTDoc::RefreshRunTimeDisplays(int, CObject*) {
    if (m_pView) m_pView->GrowCanvasToFit(false);
}
