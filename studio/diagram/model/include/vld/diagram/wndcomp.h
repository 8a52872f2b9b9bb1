#pragma once
// Window components: real child windows (edit boxes, buttons, rich-edit boxes, list boxes)
// placed in a drawing. The component keeps the window's box and its settings as
// properties; the view creates the window through its control host, and every paint moves
// the window to where the component lies. The model's property 360 enables or disables all
// their windows at once: window components hear of it as property-change sinks.
#include "vld/diagram/component.h"
#include "vld/diagram/controlhost.h"

// A component that is also a property-change sink.
class CODPropertyNotifySink : public CODComponent, public IPropertyNotifySink {
public:
    CODPropertyNotifySink() = default;
    CODPropertyNotifySink(const CODPropertyNotifySink& src) : CODComponent(src) {}

    // After the component's own answers, the sink face for IID_IPropertyNotifySink.
    BOOL QueryGuid(REFGUID guid, void** ppvObj) override;
    // The sink answers no interface and leaves the out pointer alone.
    HRESULT QueryInterface(REFGUID, void**) { return E_NOINTERFACE; }
    HRESULT OnChanged(DISPID dispid) override {
        OnContainerPropertyChanged(static_cast<int>(dispid));
        return S_OK;
    }
    HRESULT OnRequestEdit(DISPID) override { return S_OK; }
};

class CODWndComponent : public CODPropertyNotifySink {
    DECLARE_SERIAL(CODWndComponent)
public:
    CODWndComponent();
    CODWndComponent(const CODWndComponent& src);
    CODWndComponent& operator=(const CODWndComponent&) = delete;
    ~CODWndComponent() override;
    CODComponent* Clone() const override { return new CODWndComponent(*this); }
    void CopyFrom(const CODWndComponent& src);

    // Stores the box; type and name "Window".
    virtual BOOL Create(const RECT& rect);
    // Makes the child window in the host; the plain window component makes none.
    virtual BOOL CreateWindowFor(IControlHost* host);
    // TRUE without a live window; otherwise the host's answer, and the handle is cleared.
    virtual BOOL DestroyWindow();
    virtual BOOL IsChildWindow(ODWindowHandle window) const;

    ODWindowHandle GetSafeHwnd() const { return m_hWnd; }
    IControlHost* GetHost() const { return m_pHost; }
    const CRect& GetWindowRect() const { return m_rect; }
    BOOL IsHidden() const;
    void SetHidden(BOOL hidden);

    BOOL TakeFocus() override;
    // Id 360: the window is enabled when the nearest ancestor holding 360 says controls are
    // not disabled, and disabled otherwise.
    void OnContainerPropertyChanged(int id) override;
    void OnDraw(CDC* dc) override;
    CODRgn& CalcExtentRegion(CODRgn& out) const override;
    void BuildOwnRegion(CODRgn& region) override;
    // The component record first, then schema 1 and the box.
    void Serialize(CArchive& ar) override;

    static void RegisterProperties();

protected:
    ODWindowHandle m_hWnd = 0;
    IControlHost* m_pHost = nullptr;  // the host of the window; it outlives the window
    CRect m_rect;
};

class CODControlComponent : public CODWndComponent {
    DECLARE_SERIAL(CODControlComponent)
public:
    explicit CODControlComponent(int controlId = 1) : m_nControlId(controlId) {}
    // A copy has control id 1.
    CODControlComponent(const CODControlComponent& src) : CODWndComponent(src) {}
    CODComponent* Clone() const override { return new CODControlComponent(*this); }

    int GetControlId() const { return m_nControlId; }
    void SetControlId(int id) { m_nControlId = id; }
    void Serialize(CArchive& ar) override;

protected:
    // The window of the kind, with text 200 and the component's bounds.
    BOOL createControl(IControlHost* host, ODControlKind kind);
    // The concrete controls' record: the window record and their own schema.
    void serializeControl(CArchive& ar);

    int m_nControlId = 1;
};

class CODEditComponent : public CODControlComponent {
    DECLARE_SERIAL(CODEditComponent)
public:
    explicit CODEditComponent(int controlId = 1);
    CODEditComponent(const CODEditComponent& src) : CODControlComponent(src) {}
    CODComponent* Clone() const override { return new CODEditComponent(*this); }
    BOOL CreateWindowFor(IControlHost* host) override;
    void Serialize(CArchive& ar) override { serializeControl(ar); }
};

class CODButtonComponent : public CODControlComponent {
    DECLARE_SERIAL(CODButtonComponent)
public:
    explicit CODButtonComponent(int controlId = 1);
    CODButtonComponent(const CODButtonComponent& src) : CODControlComponent(src) {}
    CODComponent* Clone() const override { return new CODButtonComponent(*this); }
    BOOL CreateWindowFor(IControlHost* host) override;
    void Serialize(CArchive& ar) override { serializeControl(ar); }
};

class CODRichEditComponent : public CODControlComponent {
    DECLARE_SERIAL(CODRichEditComponent)
public:
    explicit CODRichEditComponent(int controlId = 1);
    CODRichEditComponent(const CODRichEditComponent& src) : CODControlComponent(src) {}
    CODComponent* Clone() const override { return new CODRichEditComponent(*this); }
    // FALSE, storing nothing, when rich-edit controls are not available.
    BOOL Create(const RECT& rect) override;
    BOOL CreateWindowFor(IControlHost* host) override;
    void Serialize(CArchive& ar) override { serializeControl(ar); }
};

class CODListBoxComponent : public CODControlComponent {
    DECLARE_SERIAL(CODListBoxComponent)
public:
    explicit CODListBoxComponent(int controlId = 1);
    CODListBoxComponent(const CODListBoxComponent& src) : CODControlComponent(src) {}
    CODComponent* Clone() const override { return new CODListBoxComponent(*this); }
    BOOL CreateWindowFor(IControlHost* host) override;
    void Serialize(CArchive& ar) override { serializeControl(ar); }
};
