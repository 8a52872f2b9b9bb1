/*
 * Records what is called through the edit control interface in a plain struct owned by the host.
 * CreateEditControl resets that struct and gives out a control that points at it; the control's
 * setters write the fields and its getters read the same fields back. A test can therefore also
 * set a field, such as canUndo or the selection, to choose what the code under test is told. The
 * host has a single state, so a second control takes over the record of the first.
 */
#pragma once
// Stand-ins for the view and its edit control: they keep what the text editor sets, so a
// test reads the control's state and the notices the view received.
#include <string>
#include <vector>

#include "vld/diagram/text.h"

struct FakeEditState {
    bool alive = true;
    DWORD style = 0;
    UINT id = 0;
    bool formatLines = false;
    CString text;
    LOGFONT font{};
    int fontSets = 0;
    int marginLeft = 0, marginRight = 0;
    int selStart = 0, selEnd = 0;
    int scrolls = 0;
    CRect rect;
    bool visible = false;
    bool focused = false;
    std::vector<UINT> keys;
    bool canUndo = false;
    // "undo", "cut", "copy", "paste", "clear" in the order they came.
    std::vector<std::string> edits;
    int colourSets = 0;
    COLORREF textColor = 0, backColor = 0;
};

class FakeEditControl : public IODEditControl {
public:
    explicit FakeEditControl(FakeEditState* state) : m_s(state) {}
    // The state stays behind in the host, so a test can see from alive that the control was
    // destroyed.
    ~FakeEditControl() override { m_s->alive = false; }
    bool IsWindow() const override { return m_s->alive; }
    DWORD GetStyle() const override { return m_s->style; }
    void SetStyle(DWORD style) override { m_s->style = style; }
    void FormatLines(bool on) override { m_s->formatLines = on; }
    void SetText(const CString& text) override { m_s->text = text; }
    CString GetText() const override { return m_s->text; }
    void SetFont(const CFont& font) override {
        m_s->font = font.GetLogFont();
        ++m_s->fontSets;
    }
    void SetMargins(int left, int right) override {
        m_s->marginLeft = left;
        m_s->marginRight = right;
    }
    void GetSel(int& start, int& end) const override {
        start = m_s->selStart;
        end = m_s->selEnd;
    }
    void SetSel(int start, int end) override {
        m_s->selStart = start;
        m_s->selEnd = end;
    }
    void ScrollCaret() override { ++m_s->scrolls; }
    void Move(const RECT& rect) override { m_s->rect = rect; }
    void Show(bool show) override { m_s->visible = show; }
    void SetFocus() override { m_s->focused = true; }
    void KeyDown(UINT key) override { m_s->keys.push_back(key); }
    bool CanUndo() const override { return m_s->canUndo; }
    // The editing commands just log their names in edits; text and selection stay as they were.
    void Undo() override { m_s->edits.push_back("undo"); }
    void Cut() override { m_s->edits.push_back("cut"); }
    void Copy() override { m_s->edits.push_back("copy"); }
    void Paste() override { m_s->edits.push_back("paste"); }
    void SetColors(COLORREF text, COLORREF back) override {
        ++m_s->colourSets;
        m_s->textColor = text;
        m_s->backColor = back;
    }
    void Clear() override { m_s->edits.push_back("clear"); }

private:
    // Not owned: it points into the host, which has to outlive the control.
    FakeEditState* m_s;
};

class FakeTextEditHost : public IODTextEditHost {
public:
    std::unique_ptr<IODEditControl> CreateEditControl(DWORD style, UINT id) override;
    int GetZoomPercentY() const override { return zoomY; }
    // Leaves the points as they are, so logical and device coordinates are equal here whatever
    // zoomY says.
    void LPtoDP(POINT*, int) const override {}
    void Notify(UINT controlId, UINT code) override { notices.push_back({controlId, code}); }

    struct Notice {
        UINT id;
        UINT code;
        bool operator==(const Notice&) const = default;
    };
    bool failCreate = false;
    int zoomY = 100;
    FakeEditState state;
    std::vector<Notice> notices;
};
