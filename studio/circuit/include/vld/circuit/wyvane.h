#pragma once
// The document base that an outside host program drives: the identity and window mode the host
// gives it, moving and showing the studio window, saving and closing on request, and the
// notices posted back to the host. Registered with the running-object table while it lives.
#include "vld/circuit/automation.h"
#include "vld/document.h"

struct VARIANT;
class CCmdUI;

class Wyvane : public CDocument {
    DECLARE_DYNAMIC(Wyvane)
public:
    Wyvane();
    ~Wyvane() override;

    // The document's own flag; the circuit document widens both to its sheets.
    BOOL IsModified() override;
    void SetModifiedFlag(BOOL modified = TRUE) override;
    // Asks the framework's saving question only while the ask-to-save flag is set; otherwise
    // the document may go.
    BOOL SaveModified() override;
    // Command enabling of New, Open, Save, Save As, Exit and the recent-file entries; FALSE
    // when the entry keeps the application's own enabling.
    BOOL OnUpdateAppCommand(CCmdUI* cmdUI);

    // The application mode: negative without a host; bit value 1 asks for notices, bit value 2
    // puts the host in control.
    bool IsStandalone() const { return m_nAppMode < 0; }
    bool WantsNotices() const { return m_nAppMode >= 0 && (m_nAppMode & 1) != 0; }
    bool IsHostInControl() const { return m_nAppMode >= 0 && (m_nAppMode & 2) != 0; }
    bool IsUserInControl() const { return m_nAppMode >= 0 && (m_nAppMode & 2) == 0; }
    // A host is there but wants no notices: it neither places nor shows the window then.
    bool NoticesRefused() const { return m_nAppMode >= 0 && (m_nAppMode & 1) == 0; }

    // ---- the automation operations, in their slot order ----
    virtual void SetAppID(long id) { m_nAppID = id; }
    virtual long GetAppID() const { return m_nAppID; }
    // The host's window that receives notices; 0 when none.
    virtual long GetServerWndHandle() const { return m_hServerWnd; }
    virtual void SetServerWndHandle(long wnd) { m_hServerWnd = wnd; }
    virtual long GetAppMode() const { return m_nAppMode; }
    virtual void SetAppMode(long mode);
    virtual long GetAppVisible() const;
    virtual void SetAppVisible(long code);
    virtual long SaveApp(const CString& folderPath);
    virtual long SaveAppStub(const CString& path);
    virtual long LoadApp(const CString& path);
    virtual long CloseDoc(const CString& title);
    virtual void SetAppWndPos(long x, long y, long cx, long cy);
    virtual void GetAppWndPos(long* x, long* y, long* cx, long* cy) const;
    virtual void CloseApp(BOOL save);
    virtual void NotifyHostWindowUnchanged();
    virtual BOOL IsAppDirty();
    virtual void SetAppDirty(BOOL dirty);
    virtual void StartBlockRecording(const CString& a, const CString& b, const CString& c);
    virtual void EndBlockRecording(const CString& a, const CString& b, const CString& c);
    virtual void SetAppRunMode(long mode) { m_nRunMode = mode; }
    virtual long GetAppRunMode() const { return m_nRunMode; }
    virtual void Minimize();
    virtual void Maximize();
    virtual void Restore();
    virtual void AppShowWindow(long showCode);
    virtual BOOL AnyPopups() const;
    virtual void ClosePopups();
    virtual void DisconnectClients();
    virtual void OnMainWindowPosChanged();
    virtual BOOL NotifyHostClosing();
    virtual void NotifyHostSaved();
    virtual long PutKHOFileName(VARIANT* name);
    virtual long GetKHOFileName(VARIANT* name);
    virtual long PutOstorName(VARIANT* name);
    virtual long GetOstorName(VARIANT* name);
    virtual BOOL SetProjectPath(const CString& path);
    virtual BOOL SetUseOstor(const CString& a, const CString& b);
    virtual long GetPID() const;
    virtual void PostHostMessage1029(long value);
    virtual void SetAppReadOnly(BOOL readOnly);
    virtual BOOL GetAppReadOnly() const { return m_bAppReadOnly; }
    virtual void SetUseProjectOstor(BOOL use);
    virtual BOOL GetUseProjectOstor() const;
    virtual long CircuitHasChanged();
    virtual long SetIsClosing();
    virtual void SetPreferences(long a, long b, long c, long d);
    virtual void GetPreferences(long* a, long* b, long* c, long* d) const;
    virtual void PostHostMessage1031();
    virtual void PostHostMessage1032(long value);
    virtual void WBModeChanged(long mode);
    virtual void NotifyHostWindowMoved(BOOL moveOnly);

    // ---- the host link the automation binding gives the document ----
    void SetHostLink(IHostLink* link) { m_pHostLink = link; }
    IHostLink* GetHostLink() const { return m_pHostLink; }
    // A host window handle is set and that window still exists.
    bool HostWindowExists() const;
    // Posts a notice to the host window when one is set (no mode test).
    void PostToHostWindow(UINT message, long wParam, long lParam);

    // -1 at construction; 3 when the studio was started for an automation client.
    int GetStartMode() const { return m_nStartMode; }
    void SetStartMode(int mode) { m_nStartMode = mode; }
    // The project path as SetProjectPath stored it, and its last folder name (the text after
    // its last '\\'; empty when none).
    const CString& GetProjectPath() const { return m_strProjectPath; }
    CString GetProjectFolderName() const;
    // Kept for the host program's use.
    BOOL GetClosingFlag() const { return m_bClosing; }
    BOOL GetUserCloseFlag() const { return m_bUserClose; }
    BOOL GetAskToSaveFlag() const { return m_bAskToSave; }
    DWORD GetRegisterCookie() const { return m_dwRegister; }

    static constexpr UINT ID_FILE_NEW = 57600, ID_FILE_OPEN = 57601, ID_FILE_SAVE = 57603,
                          ID_FILE_SAVE_AS = 57604, ID_FILE_MRU_FILE1 = 57616, ID_FILE_MRU_LAST = 57620,
                          ID_APP_EXIT = 57665;

protected:
    long m_nAppID = -1;
    long m_hServerWnd = 0;
    long m_nAppMode = -1;
    int m_nStartMode = -1;
    long m_nRunMode = 0;
    BOOL m_bClosing = FALSE;
    BOOL m_bUserClose = TRUE;
    BOOL m_bAskToSave = TRUE;
    BOOL m_bAppReadOnly = FALSE;
    long m_nPrefA = 0;
    BOOL m_bPrefB = TRUE;
    BOOL m_bPrefC = TRUE;
    BOOL m_bPrefD = FALSE;
    DWORD m_dwRegister = 0;
    CString m_strProjectPath;
    BOOL m_bDocModified = FALSE;

private:
    IHostLink* m_pHostLink = nullptr;
    RECT m_lastRect{};  // the main window's rectangle at the last position change
};
