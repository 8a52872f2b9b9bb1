#pragma once
// The document base that an outside host program drives: the application mode the host sets,
// the start mode, the read-only flag, and the document's own modified flag.
#include "vld/document.h"

class Wyvane : public CDocument {
    DECLARE_DYNAMIC(Wyvane)
public:
    Wyvane();
    ~Wyvane() override;

    // The document's own flag; the circuit document widens both to its sheets.
    BOOL IsModified() override;
    void SetModifiedFlag(BOOL modified = TRUE) override;

    // The application mode: negative without a host; bit 1 asks for notices, bit 2 puts the
    // host in control.
    virtual long GetAppMode() const { return m_nAppMode; }
    virtual void SetAppMode(long mode) { m_nAppMode = mode; }
    bool IsStandalone() const { return m_nAppMode < 0; }
    bool WantsNotices() const { return m_nAppMode >= 0 && (m_nAppMode & 1) != 0; }
    bool IsHostInControl() const { return m_nAppMode >= 0 && (m_nAppMode & 2) != 0; }
    bool IsUserInControl() const { return m_nAppMode >= 0 && (m_nAppMode & 2) == 0; }

    virtual long GetAppID() const { return m_nAppID; }
    virtual void SetAppID(long id) { m_nAppID = id; }
    // The host's window that receives notices; 0 when none.
    virtual long GetServerWndHandle() const { return m_hServerWnd; }
    virtual void SetServerWndHandle(long wnd) { m_hServerWnd = wnd; }

    // -1 at construction; 3 when the studio was started for an automation client.
    int GetStartMode() const { return m_nStartMode; }
    void SetStartMode(int mode) { m_nStartMode = mode; }

    virtual BOOL GetAppReadOnly() const { return m_bAppReadOnly; }

    // Automation operations the circuit document overrides.
    virtual long SaveApp(const CString& folderPath);
    virtual long CloseDoc(const CString& title);
    virtual BOOL IsAppDirty();
    virtual void SetAppReadOnly(BOOL readOnly);

protected:
    long m_nAppID = -1;
    long m_hServerWnd = 0;
    long m_nAppMode = -1;
    int m_nStartMode = -1;
    BOOL m_bAppReadOnly = FALSE;
    BOOL m_bDocModified = FALSE;
};
