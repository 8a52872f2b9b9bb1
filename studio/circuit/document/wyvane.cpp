/*
 * Implements the document object through which an outside host drives the studio by automation. It
 * registers itself as an active object on construction and revokes that on destruction. Host calls
 * act on the main window, which is looked up afresh in each call and may be absent; the window
 * step is then skipped. News travels the other way as messages posted to the host's window, many
 * of them sent only while WantsNotices holds. SetAppMode fits the window and the close flag to the
 * control mode, and CloseApp sets its flags before it posts WM_CLOSE.
 */
#include "vld/circuit/wyvane.h"

#include <unistd.h>

#include "vld/circuit/studiowindow.h"
#include "vld/wnd.h"

namespace {

bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// The application id travels as a 32-bit message word.
WPARAM AsWParam(long id) { return static_cast<WPARAM>(static_cast<ULONG>(id)); }

}  // namespace

IMPLEMENT_DYNAMIC(Wyvane, CDocument)

Wyvane::Wyvane() {
    if (IAutomationServer* server = GetAutomationServer())
        m_dwRegister = server->RegisterActiveObject(this, kDocumentClassId);
}

Wyvane::~Wyvane() {
    // A host that handed control to the user learns that the document has gone.
    if (IsUserInControl() && HostWindowExists())
        PostToHostWindow(kNoticeClosing, m_nAppID, kHostClosingMarker);
    // Zero means that no registration was obtained. The server is asked for again because it may
    // be absent by now.
    if (m_dwRegister != 0)
        if (IAutomationServer* server = GetAutomationServer())
            server->RevokeActiveObject(m_dwRegister);
}

BOOL Wyvane::IsModified() { return m_bDocModified; }
void Wyvane::SetModifiedFlag(BOOL modified) { m_bDocModified = modified ? TRUE : FALSE; }

// With m_bAskToSave off, TRUE lets the close go on at once: the base class never prompts and
// unsaved changes are dropped. CloseApp sets the flag.
BOOL Wyvane::SaveModified() { return m_bAskToSave ? CDocument::SaveModified() : TRUE; }

BOOL Wyvane::OnUpdateAppCommand(CCmdUI* cmdUI) {
    const UINT id = cmdUI->m_nID;
    switch (id) {
    case ID_FILE_NEW:
    case ID_FILE_OPEN:
    case ID_FILE_SAVE:
    case ID_FILE_SAVE_AS:
    case ID_APP_EXIT:
        // A host that keeps control also keeps the file and exit commands to itself, so they are
        // greyed unless the user is in charge.
        cmdUI->Enable(IsStandalone() || IsUserInControl());
        return TRUE;
    default:
        break;
    }
    // Both ends belong to the recent-file range; FALSE for other ids leaves them to further
    // command routing.
    if (id < ID_FILE_MRU_FILE1 || id > ID_FILE_MRU_LAST)
        return FALSE;
    if (IsStandalone() || (IsUserInControl() && id == ID_FILE_MRU_FILE1))
        return FALSE;  // the application's own enabling
    // Reached under a host for recent files. With the user in control, ID_FILE_MRU_FILE1 has
    // already left above, while the entry after it is disabled here.
    cmdUI->Enable(FALSE);
    return TRUE;
}

// ---- identity and mode ----


void Wyvane::SetAppMode(long mode) {
    m_nAppMode = mode;
    // This value stands if there is no main window; otherwise one of the branches below replaces
    // it.
    m_bUserClose = TRUE;
    IStudioWindow* wnd = GetStudioMainWindow();
    if (!wnd)
        return;
    if (!WantsNotices())
        wnd->ShowWindow(SW_SHOWNORMAL);
    wnd->SetUserControl(!IsHostInControl());
    if (WantsNotices()) {
        wnd->ModifyStyle(WS_MAXIMIZEBOX, 0);
        m_bUserClose = FALSE;
    } else {
        wnd->ModifyStyle(0, WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX);
        // Without notices the sign of the mode decides: -1 gives TRUE, while 0 or 1 gives FALSE.
        m_bUserClose = m_nAppMode < 0 ? TRUE : FALSE;
    }
    // A style change does not repaint the frame by itself, and a hidden window has nothing to
    // repaint.
    if (wnd->IsWindowVisible())
        wnd->RedrawFrame();
}

long Wyvane::GetAppVisible() const {
    IStudioWindow* wnd = GetStudioMainWindow();
    return wnd && wnd->IsWindowVisible() ? TRUE : FALSE;
}

// Code 0 hides, 1 shows and restores, 2 also brings the window to the front; other codes change
// nothing.
void Wyvane::SetAppVisible(long code) {
    IStudioWindow* wnd = GetStudioMainWindow();
    if (!wnd)
        return;
    switch (code) {
    case 0:
        wnd->ShowWindow(SW_HIDE);
        break;
    case 1:
        wnd->ShowWindow(SW_SHOW);
        wnd->ShowWindow(SW_RESTORE);
        wnd->UpdateWindow();
        break;
    case 2:
        // Being topmost for a moment lifts the window above the others. The state must be taken
        // back afterwards, or the window would stay over every ordinary one.
        wnd->SetTopMost(true);
        wnd->ShowWindow(SW_SHOW);
        wnd->ShowWindow(SW_RESTORE);
        wnd->UpdateWindow();
        wnd->SetTopMost(false);
        wnd->SetForegroundWindow();
        break;
    default:
        break;
    }
}

// ---- saving, loading, closing ----

long Wyvane::SaveApp(const CString& path) {
    DoSave(path, TRUE);  // saved there, the document takes that path name
    return 0;
}

long Wyvane::SaveAppStub(const CString&) { return 0; }

// The path name is taken over only after a successful open, so a failed load does not give the
// document the name of a file it could not read.
long Wyvane::LoadApp(const CString& path) {
    if (OnOpenDocument(path))
        SetPathName(path);
    return 0;
}

long Wyvane::CloseDoc(const CString&) { return 0; }

void Wyvane::CloseApp(BOOL save) {
    ClosePopups();
    // Both flags must be set before WM_CLOSE is posted, since SaveModified reads m_bAskToSave to
    // choose between prompting and closing silently.
    m_bAskToSave = save;
    m_bUserClose = TRUE;
    if (IStudioWindow* wnd = GetStudioMainWindow()) {
        wnd->SetUserControl(false);
        wnd->PostMessage(WM_CLOSE, AsWParam(m_nAppID), 0);
    }
}

// A read-only application reports itself unchanged to the host, though the modified flag itself
// stays as it was.
BOOL Wyvane::IsAppDirty() { return m_bAppReadOnly ? FALSE : IsModified(); }
void Wyvane::SetAppDirty(BOOL dirty) { SetModifiedFlag(dirty); }

void Wyvane::StartBlockRecording(const CString&, const CString&, const CString&) {}
void Wyvane::EndBlockRecording(const CString&, const CString&, const CString&) {}

// ---- the studio window ----

void Wyvane::SetAppWndPos(long x, long y, long cx, long cy) {
    // A host that wants no notices leaves the window where the user put it.
    if (NoticesRefused())
        return;
    if (IStudioWindow* wnd = GetStudioMainWindow())
        wnd->SetWindowPos(x, y, cx, cy);
}

void Wyvane::GetAppWndPos(long* x, long* y, long* cx, long* cy) const {
    // The zeroed rectangle makes all four results 0 when there is no window. Otherwise edges
    // become sizes: left 100 and right 900 give a width of 800.
    RECT r{};
    if (IStudioWindow* wnd = GetStudioMainWindow())
        r = wnd->GetWindowRect();
    *x = r.left;
    *y = r.top;
    *cx = r.right - r.left;
    *cy = r.bottom - r.top;
}

void Wyvane::Minimize() {
    IStudioWindow* wnd = GetStudioMainWindow();
    // Going through AppShowWindow keeps the NoticesRefused check in force here, as in Maximize and
    // Restore.
    if (wnd && !wnd->IsIconic())
        AppShowWindow(SW_MINIMIZE);
}

void Wyvane::Maximize() {
    IStudioWindow* wnd = GetStudioMainWindow();
    if (wnd && !wnd->IsZoomed())
        AppShowWindow(SW_MAXIMIZE);
}

void Wyvane::Restore() {
    IStudioWindow* wnd = GetStudioMainWindow();
    if (wnd && (wnd->IsIconic() || wnd->IsZoomed()))
        AppShowWindow(SW_RESTORE);
}

void Wyvane::AppShowWindow(long showCode) {
    if (NoticesRefused())
        return;
    if (IStudioWindow* wnd = GetStudioMainWindow())
        wnd->ShowWindow(showCode);
}

BOOL Wyvane::AnyPopups() const {
    IStudioWindow* wnd = GetStudioMainWindow();
    return wnd && wnd->AnyPopups() ? TRUE : FALSE;
}

void Wyvane::ClosePopups() {
    if (IStudioWindow* wnd = GetStudioMainWindow())
        wnd->ClosePopups();
}

void Wyvane::DisconnectClients() {
    if (IAutomationServer* server = GetAutomationServer())
        server->DisconnectObject(this);
}

void Wyvane::OnMainWindowPosChanged() {
    IStudioWindow* wnd = GetStudioMainWindow();
    // A hidden window sends nothing and leaves m_lastRect alone, so the next comparison is still
    // with the last rectangle recorded while visible.
    if (!wnd || !wnd->IsWindowVisible())
        return;
    const RECT r = wnd->GetWindowRect();
    if (SameRect(r, m_lastRect)) {
        NotifyHostWindowUnchanged();
        return;
    }
    // Going from (0, 0, 800, 600) to (50, 20, 850, 620) keeps 800 by 600, so the host is told of a
    // pure move. m_lastRect may be replaced only after this comparison.
    const bool sameSize = r.right - r.left == m_lastRect.right - m_lastRect.left &&
                          r.bottom - r.top == m_lastRect.bottom - m_lastRect.top;
    NotifyHostWindowMoved(sameSize ? TRUE : FALSE);
    m_lastRect = r;
}

// ---- notices to the host ----

bool Wyvane::HostWindowExists() const {
    return m_hServerWnd != 0 && m_pHostLink && m_pHostLink->HostWindowExists();
}

// Without a host window handle or a link the message is silently dropped, so callers need not
// check first.
void Wyvane::PostToHostWindow(UINT message, long wParam, long lParam) {
    if (m_hServerWnd != 0 && m_pHostLink)
        m_pHostLink->PostToHost(message, wParam, lParam);
}

void Wyvane::NotifyHostWindowUnchanged() {
    if (WantsNotices())
        PostToHostWindow(kNoticeWindowUnchanged, m_nAppID, 0);
}

void Wyvane::NotifyHostWindowMoved(BOOL moveOnly) {
    if (WantsNotices())
        PostToHostWindow(kNoticeWindowMoved, m_nAppID, moveOnly ? 1 : 0);
}

// The result tells the caller whether a closing notice was handed on; FALSE means the host is not
// in control or its window is gone.
BOOL Wyvane::NotifyHostClosing() {
    if (!IsHostInControl() || !HostWindowExists())
        return FALSE;
    PostToHostWindow(kNoticeClosing, m_nAppID, kHostClosingMarker);
    return TRUE;
}

void Wyvane::NotifyHostSaved() {
    if (WantsNotices())
        PostToHostWindow(kNoticeSavedReadOnly, m_nAppID, 0);
}

// Unlike its neighbours, this one is not held back by WantsNotices, and it carries the value in
// wParam, where the others put the application id.
void Wyvane::PostHostMessage1029(long value) { PostToHostWindow(kNotice1029, value, 0); }

void Wyvane::PostHostMessage1031() {
    if (WantsNotices())
        PostToHostWindow(kNotice1031, m_nAppID, 0);
}

void Wyvane::PostHostMessage1032(long value) {
    if (WantsNotices())
        PostToHostWindow(kNotice1032, m_nAppID, value);
}

// ---- messages to the studio's own window ----

long Wyvane::CircuitHasChanged() {
    // Posted rather than sent, so the host's call returns before the window handles the change.
    if (IStudioWindow* wnd = GetStudioMainWindow())
        wnd->PostMessage(kMsgCircuitHasChanged, AsWParam(m_nAppID), 0);
    return 0;
}

void Wyvane::WBModeChanged(long mode) {
    if (IStudioWindow* wnd = GetStudioMainWindow())
        wnd->PostMessage(kMsgWBModeChanged, AsWParam(m_nAppID), mode);
}

// ---- stored values and no-ops ----

long Wyvane::PutKHOFileName(VARIANT*) { return 0; }
long Wyvane::GetKHOFileName(VARIANT*) { return 0; }
long Wyvane::PutOstorName(VARIANT*) { return 0; }
long Wyvane::GetOstorName(VARIANT*) { return 0; }

BOOL Wyvane::SetProjectPath(const CString& path) {
    CString p(path);
    // Hosts send paths with their backslashes doubled; a network path keeps its leading pair.
    const bool network = p.GetLength() >= 2 && p[0] == '\\' && p[1] == '\\';
    // C:\\work\\prj becomes C:\work\prj. A doubled network path starts with four backslashes and
    // comes out with the two it needs.
    p.Replace("\\\\", "\\");
    // A network path that arrived undoubled, \\srv\prj, has just shrunk to \srv\prj; its second
    // character is now s, so one backslash is put back.
    if (network && (p.GetLength() < 2 || p[1] != '\\'))
        p.Insert(0, '\\');
    m_strProjectPath = p;
    return TRUE;
}

CString Wyvane::GetProjectFolderName() const {
    const int slash = m_strProjectPath.ReverseFind('\\');
    // C:\work\prj gives prj. A path without a backslash, or one ending in it, gives an empty
    // string.
    return slash < 0 ? CString() : m_strProjectPath.Mid(slash + 1);
}

BOOL Wyvane::SetUseOstor(const CString&, const CString&) { return TRUE; }
long Wyvane::GetPID() const { return static_cast<long>(::getpid()); }

void Wyvane::SetAppReadOnly(BOOL readOnly) { m_bAppReadOnly = readOnly ? TRUE : FALSE; }
void Wyvane::SetUseProjectOstor(BOOL) {}
BOOL Wyvane::GetUseProjectOstor() const { return TRUE; }

long Wyvane::SetIsClosing() {
    m_bClosing = TRUE;
    return 0;
}

void Wyvane::SetPreferences(long a, long b, long c, long) {
    m_nPrefA = a;
    // Any nonzero value is stored as a plain flag, so 5 reads back as 1 through GetPreferences,
    // whereas the first value is kept as it is.
    m_bPrefB = b != 0;
    m_bPrefC = c != 0;
}

void Wyvane::GetPreferences(long* a, long* b, long* c, long* d) const {
    *a = m_nPrefA;
    *b = m_bPrefB;
    *c = m_bPrefC;
    *d = m_bPrefD;
}
