#pragma once
// Controller bases: a window object that owns no window and borrows the handle of the window
// it is plugged into, the controller face (model, viewport, own event listeners), and the
// process-wide holder of the mouse capture.
#include "vld/diagram/mvc/mvcview.h"
#include "vld/wnd.h"

// Dispatches through its message map only while plugged in; never destroys the window.
class SECWndPlugIn : public CWnd {
    DECLARE_MESSAGE_MAP()
public:
    SECWndPlugIn() = default;
    ~SECWndPlugIn() override { m_hWnd = nullptr; }
    const CRuntimeClass* GetRuntimeClass() const override;
    static const CRuntimeClass classSECWndPlugIn;

    // The answer of the current message, chosen by its handler.
    virtual void SetMessageResult(LRESULT result) {
        m_bUseStoredResult = TRUE;
        m_storedResult = result;
    }
    virtual BOOL PlugInTo(CWnd* window);
    virtual void UnPlug() {
        m_bPluggedIn = FALSE;
        m_hWnd = nullptr;
    }
    virtual BOOL IsPlugged() const { return m_bPluggedIn; }

    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    BOOL OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo) override;
    // Reaches the borrowed window's own procedure only when a handler raised callDefault.
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void SetCallDefault(BOOL on) { m_bCallDefault = on; }

protected:
    BOOL m_bPluggedIn = FALSE;
    BOOL m_bCallDefault = FALSE;
    BOOL m_bUseStoredResult = FALSE;
    LRESULT m_storedResult = 0;
};

// The controller face: the model and viewport it works on and its own event listeners. Not
// counted: its owner deletes the controller.
class CMvcController : public IEventRouter, public IQueryGuid {
public:
    CMvcController() = default;
    CMvcController(const CMvcController&) = delete;
    CMvcController& operator=(const CMvcController&) = delete;
    ~CMvcController() override = default;

    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    BOOL RouteEvent(IEvent* event) override { return event ? m_listeners.Route(event) : FALSE; }
    BOOL AddListener(IEventListener* listener) override { return m_listeners.Add(listener); }
    BOOL RemoveListener(IEventListener* listener) override { return m_listeners.Remove(listener); }
    virtual void SetModel(CMvcModel* model) { m_pModel = model; }
    virtual CMvcModel* GetModel() const { return m_pModel; }
    virtual void SetViewport(CMvcVisualComponent* viewport) { m_pViewport = viewport; }
    virtual CMvcVisualComponent* GetViewport() const { return m_pViewport; }
    BOOL QueryGuid(REFGUID guid, void** ppvObj) override;
    const CEventListenerList& Listeners() const { return m_listeners; }

protected:
    CEventListenerList m_listeners;
    CMvcModel* m_pModel = nullptr;
    CMvcVisualComponent* m_pViewport = nullptr;
};

class MvcController : public SECWndPlugIn, public CMvcController {
    DECLARE_DYNAMIC(MvcController)
public:
    MvcController() = default;
    ~MvcController() override;

    // Plugs the controller into the window it serves.
    virtual BOOL Create(CWnd* window, CMvcVisualComponent* viewport) { return AttachWindow(window, viewport); }
    virtual BOOL AttachWindow(CWnd* window, CMvcVisualComponent* viewport);
    virtual void SetVisualPart(CMvcVisualComponent* viewport) { SetViewport(viewport); }
    CWnd* GetWindow() const { return m_pWindow; }

    // Only the mouse, key, command, cursor, timer, context-menu and colour messages are
    // dispatched; every other message answers 0.
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

    // The controller that holds the mouse capture, or null; setting another releases the
    // window system's capture and takes it for the new holder's window.
    static MvcController* GetCaptureController();
    static void SetCaptureController(MvcController* controller);

protected:
    CWnd* m_pWindow = nullptr;
};
