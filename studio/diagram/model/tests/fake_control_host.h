#pragma once
// A control host for headless tests: it keeps each window's kind, text, place, child id,
// visibility and enabling, writes one line per call that changes something, and can refuse
// to make windows or to offer rich-edit controls.
//
//   Create 1 EDIT "" 10,20,110,40 id=3 style=0x48000000
//   Move 1 10,20 100x20 repaint=0
//   Show 1 1 / Enable 1 0 / Focus 1 / Destroy 1
#include <map>
#include <string>
#include <vector>

#include "vld/diagram/controlhost.h"

class FakeControlHost : public IControlHost {
public:
    struct Window {
        ODControlKind kind;
        std::string text;
        CRect rect;
        int id = 0;
        bool visible = false;
        bool enabled = false;
        ODWindowHandle parent = 0;  // a child made by the window itself (a list's scroll bar)
    };

    ODWindowHandle CreateControl(ODControlKind kind, const CString& text, const RECT& rect, int controlId,
                                 DWORD style) override;
    BOOL DestroyControl(ODWindowHandle window) override;
    BOOL IsWindow(ODWindowHandle window) const override { return m_windows.count(window) > 0; }
    BOOL IsChild(ODWindowHandle parent, ODWindowHandle window) const override;
    void MoveWindow(ODWindowHandle window, int x, int y, int width, int height, BOOL repaint) override;
    void ShowWindow(ODWindowHandle window, BOOL show) override;
    void EnableWindow(ODWindowHandle window, BOOL enable) override;
    void SetFocus(ODWindowHandle window) override;
    BOOL IsRichEditAvailable() const override { return m_richEdit; }

    // A window made inside another (as a control makes its own parts).
    ODWindowHandle AddInnerWindow(ODWindowHandle parent);

    const Window* Find(ODWindowHandle h) const {
        const auto it = m_windows.find(h);
        return it == m_windows.end() ? nullptr : &it->second;
    }
    std::string Text() const;
    void Clear() { m_lines.clear(); }

    bool m_richEdit = true;
    bool m_refuse = false;

private:
    std::map<ODWindowHandle, Window> m_windows;
    std::vector<std::string> m_lines;
    ODWindowHandle m_next = 1;
};
