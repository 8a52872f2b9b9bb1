#include "vld/circuit/ktdoc.h"

#include "vld/archive.h"
#include "vld/diagram/mvc/odviewport.h"

IMPLEMENT_DYNCREATE(CKTDoc, Wyvane)

SheetPage::SheetPage() = default;
SheetPage::~SheetPage() = default;

CKTDoc::CKTDoc() = default;
CKTDoc::~CKTDoc() = default;

void CKTDoc::Serialize(CArchive&) {}
void CKTDoc::OnFinalRelease() {}
BOOL CKTDoc::IsModified() { return Wyvane::IsModified(); }
void CKTDoc::SetModifiedFlag(BOOL modified) { Wyvane::SetModifiedFlag(modified); }
void CKTDoc::DeleteContents() {}
BOOL CKTDoc::OnNewDocument() { return Wyvane::OnNewDocument(); }
BOOL CKTDoc::CanCloseFrame() { return TRUE; }
BOOL CKTDoc::SaveModified() { return TRUE; }
BOOL CKTDoc::DoSave(const CString&, BOOL) { return FALSE; }
void CKTDoc::ReportSaveLoadException(const CString&, const CException*, BOOL) {}

void CKTDoc::EnterMacroDesignMode() { m_nState |= kMacroDesign; }
double CKTDoc::GetSampleFrequency() const { return 0.0; }
int CKTDoc::GetDeviceFamily() const { return 0; }
bool CKTDoc::IsDeviceReady() const { return false; }
int CKTDoc::ConnectDevice() { return 0; }
bool CKTDoc::AutoDetectDevice() { return false; }
void CKTDoc::DetectHostProcess() {}
void CKTDoc::SetProcessLister(ProcessLister) {}
std::vector<std::string> CKTDoc::ListProcesses() { return {}; }
SheetPage* CKTDoc::GetPage(int) const { return nullptr; }
int CKTDoc::GetCurrentPageIndex() const { return -1; }
bool CKTDoc::SelectPage(int) { return false; }
bool CKTDoc::AddPage() { return false; }
bool CKTDoc::DeletePage(int) { return false; }
bool CKTDoc::MovePage(int, int) { return false; }
CKTModel* CKTDoc::GetPageModel(int) const { return nullptr; }
CString CKTDoc::GetPageName(int) const { return {}; }
void CKTDoc::RefreshSymbolLabels() {}
void CKTDoc::MakeAllSelectable() {}
BOOL CKTDoc::SetChangedMark(BOOL mark) { const BOOL old = m_bChangedMark; m_bChangedMark = mark; return old; }
void CKTDoc::RefreshModifiedTitles() {}
void CKTDoc::ApplyReadOnly(BOOL) {}
void CKTDoc::MaximizeChildWindow() {}
void CKTDoc::OnFileSave() {}
void CKTDoc::OnFileSaveAs() {}
bool CKTDoc::IsFileSaveEnabled() const { return false; }
bool CKTDoc::IsFileNewEnabled() const { return false; }
bool CKTDoc::IsFileExitEnabled() const { return false; }
bool CKTDoc::IsWorkspaceEnabled() const { return false; }
bool CKTDoc::IsInsertMacroEnabled() const { return false; }
int CKTDoc::TarnwellRule() { return -1; }
CString CKTDoc::GetCircuitExtension() { return ".ktx"; }
int CKTDoc::Compile() { return -1; }
bool CKTDoc::CompileAndBuild() { return false; }
bool CKTDoc::RunCircuit() { return false; }
void CKTDoc::RefreshRunTimeDisplays(int, CObject*) {}
void CKTDoc::UploadDataTables() {}
void CKTDoc::ReloadSourceFiles() {}
void CKTDoc::SaveTagsToFile(const CString&) {}
void CKTDoc::OnDeviceSetup() {}
void CKTDoc::InsertMacroFromFile(const CString&) {}
bool CKTDoc::CheckMacroFilesChanged() { return false; }
void CKTDoc::ReloadChangedMacros() {}
void CKTDoc::FindReplaceInComponents(const KTFindReplaceSettings&, bool) {}
void CKTDoc::SetMacroObject(std::unique_ptr<CObject> body) { m_pMacroObject = std::move(body); }
void CKTDoc::serializeStore(CArchive&) {}
void CKTDoc::serializeLoad(CArchive&) {}
void CKTDoc::loadLegacy(CArchive&) {}
void CKTDoc::finishLoad() {}
int CKTDoc::interfaceCode() const { return kInterfaceUSB; }
CString CKTDoc::currentExtensionPath(const CString& path) const { return path; }
