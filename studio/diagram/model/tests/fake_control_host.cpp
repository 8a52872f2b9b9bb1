/*
 * Keeps a table of pretend windows in a map keyed by handle and logs changes to them as lines of
 * text. CreateControl hands out the handles; moving, showing, enabling or destroying looks the
 * handle up and does nothing, not even a log line, when it is gone. Text joins the lines for a
 * test to compare. SetFocus logs whatever handle it is given, and AddInnerWindow adds a window
 * without logging it.
 */
#include "fake_control_host.h"

#include <cstdio>

namespace {
std::string num(long long v) { return std::to_string(v); }
}  // namespace

ODWindowHandle FakeControlHost::CreateControl(ODControlKind kind, const CString& text, const RECT& rect, int controlId,
                                              DWORD style) {
    // A refusal uses up no handle and writes no line.
    if (m_refuse) return 0;
    // Handles count up from 1 and are not reused after a destroy, so 0 stays free to mean no
    // window.
    const ODWindowHandle h = m_next++;
    // Made as the style says: WS_VISIBLE shows it, WS_DISABLED disables it.
    m_windows[h] = Window{kind, text.GetString(), rect, controlId, (style & WS_VISIBLE) != 0, (style & WS_DISABLED) == 0, 0};
    char s[32];
    std::snprintf(s, sizeof s, "0x%08X", static_cast<unsigned>(style));
    m_lines.push_back("Create " + num(h) + " " + ODControlClassName(kind) + " \"" + text.GetString() + "\" " +
                      num(rect.left) + "," + num(rect.top) + "," + num(rect.right) + "," + num(rect.bottom) +
                      " id=" + num(controlId) + " style=" + s);
    return h;
}

BOOL FakeControlHost::DestroyControl(ODWindowHandle window) {
    if (!m_windows.erase(window)) return FALSE;
    // Windows made inside this one go with it, without a line of their own.
    std::erase_if(m_windows, [&](const auto& w) { return w.second.parent == window; });
    m_lines.push_back("Destroy " + num(window));
    return TRUE;
}

BOOL FakeControlHost::IsChild(ODWindowHandle parent, ODWindowHandle window) const {
    // Climbs through the parents, so a window nested deeper counts too. A window is not its own
    // child, and a parent of 0 ends the climb.
    for (const Window* w = Find(window); w && w->parent; w = Find(w->parent))
        if (w->parent == parent) return TRUE;
    return FALSE;
}

void FakeControlHost::MoveWindow(ODWindowHandle window, int x, int y, int width, int height, BOOL repaint) {
    auto it = m_windows.find(window);
    if (it == m_windows.end()) return;
    // The rectangle holds edges, not a size: 10,20 with 100x20 becomes 10,20,110,40.
    it->second.rect = CRect(x, y, x + width, y + height);
    m_lines.push_back("Move " + num(window) + " " + num(x) + "," + num(y) + " " + num(width) + "x" + num(height) +
                      " repaint=" + num(repaint ? 1 : 0));
}

void FakeControlHost::ShowWindow(ODWindowHandle window, BOOL show) {
    auto it = m_windows.find(window);
    if (it == m_windows.end()) return;
    it->second.visible = show;
    m_lines.push_back("Show " + num(window) + " " + num(show ? 1 : 0));
}

void FakeControlHost::EnableWindow(ODWindowHandle window, BOOL enable) {
    auto it = m_windows.find(window);
    if (it == m_windows.end()) return;
    it->second.enabled = enable;
    m_lines.push_back("Enable " + num(window) + " " + num(enable ? 1 : 0));
}

void FakeControlHost::SetFocus(ODWindowHandle window) { m_lines.push_back("Focus " + num(window)); }

ODWindowHandle FakeControlHost::AddInnerWindow(ODWindowHandle parent) {
    const ODWindowHandle h = m_next++;
    m_windows[h] = Window{ODControlKind::Edit, "", CRect(), 0, true, true, parent};
    return h;
}

std::string FakeControlHost::Text() const {
    std::string out;
    for (const std::string& l : m_lines) out += l + "\n";
    return out;
}
