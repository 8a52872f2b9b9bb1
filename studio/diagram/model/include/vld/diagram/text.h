#pragma once
// The text box: a four-vertex box that lays its text out in lines (word wrapping, line
// breaks, alignment), draws it clipped to the box and rotated with it, sizes the box to the
// text and edits the text in place through an edit control laid over the box.
//
// The edit control and the view it lives in are reached through two small ports, so the
// model does not depend on a window system: the view's side creates the control.
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>

#include "vld/diagram/controlhost.h"
#include "vld/diagram/pointcomp.h"
#include "vld/winmsg.h"

// One line of a laid-out text: its first byte and its length in bytes. Both are 32-bit, so
// texts of any length are described.
struct ODLineEntry {
    std::uint32_t start = 0;
    std::uint32_t length = 0;
    bool operator==(const ODLineEntry&) const = default;
};

// One entry per line; filled by the layout, never stored.
class CODLineBreakSet : public CCArray_T<ODLineEntry> {
public:
    // An index outside the set raises the framework's invalid-argument exception.
    int GetLineStart(int i) const { return static_cast<int>(GetAt(i).start); }
    int GetLineLength(int i) const { return static_cast<int>(GetAt(i).length); }
    // The bytes of line i of text; the part of the line beyond the text's end is left out.
    CString GetLine(int i, const CString& text) const;
    // Each keeps the other half of the entry; an index beyond the end grows the set to i + 1
    // entries, the new ones zero. A negative index raises the invalid-argument exception.
    void SetLineStart(int i, int start);
    void SetLineLength(int i, int length);

private:
    ODLineEntry& grow(int i);
};

// Edit control styles and messages the text editor uses (the window system's values).
constexpr DWORD ES_LEFT = 0x0000, ES_CENTER = 0x0001, ES_RIGHT = 0x0002, ES_MULTILINE = 0x0004,
                ES_AUTOVSCROLL = 0x0040, ES_AUTOHSCROLL = 0x0080;
constexpr DWORD WS_CLIPSIBLINGS = 0x04000000;  // WS_CHILD comes with the control host
// The in-place editor's control id and the notification it sends when Return ends a
// single-line edit.
constexpr UINT OD_TEXTEDIT_ID = 1125;
constexpr UINT OD_TEXTEDIT_END = 100;

// An edit control of the window system. Texts are Windows-1252 with CR LF line ends.
class IODEditControl {
public:
    virtual ~IODEditControl() = default;
    virtual bool IsWindow() const = 0;
    virtual DWORD GetStyle() const = 0;
    // Replaces the whole style.
    virtual void SetStyle(DWORD style) = 0;
    // Soft line breaks shown in the text as CR CR LF.
    virtual void FormatLines(bool on) = 0;
    virtual void SetText(const CString& text) = 0;
    virtual CString GetText() const = 0;
    // Redraws with the font.
    virtual void SetFont(const CFont& font) = 0;
    // Device units.
    virtual void SetMargins(int left, int right) = 0;
    virtual void GetSel(int& start, int& end) const = 0;
    virtual void SetSel(int start, int end) = 0;
    virtual void ScrollCaret() = 0;
    // Device coordinates of the control's parent window.
    virtual void Move(const RECT& rect) = 0;
    virtual void Show(bool show) = 0;
    virtual void SetFocus() = 0;
    // A key the control itself handles, past the view's accelerators.
    virtual void KeyDown(UINT key) = 0;
    // Keys pressed in the control are offered to the filter first, as the window system's
    // pre-translation does; a key it takes is not typed. The filter may end the edit and so
    // destroy the control.
    virtual void SetKeyFilter(std::function<bool(UINT key)>) {}
    // The edit commands of the view while the control edits: the control's own typing
    // history and the system clipboard's text. A control without them does nothing.
    virtual bool CanUndo() const { return false; }
    virtual void Undo() {}
    virtual void Cut() {}
    virtual void Copy() {}
    virtual void Paste() {}
    // The colours the control paints its text and its background with.
    virtual void SetColors(COLORREF, COLORREF) {}
    virtual void Clear() {}
};

// What the in-place editor needs of the view it edits in.
class IODTextEditHost {
public:
    virtual ~IODTextEditHost() = default;
    // A child control of the view's window with this style and id, an empty rectangle; null
    // when it cannot be made.
    virtual std::unique_ptr<IODEditControl> CreateEditControl(DWORD style, UINT id) = 0;
    // The vertical magnification in percent.
    virtual int GetZoomPercentY() const = 0;
    virtual void LPtoDP(POINT* points, int count) const = 0;
    // WM_NOTIFY to the control's owner window with the control id and the code.
    virtual void Notify(UINT controlId, UINT code) = 0;
};

class CODTextComponent;

// The in-place edit control of a text component: the control, the component it edits, the
// font the control shows, the angle the component was turned back from and, while it is edited,
// the component's text. A component keeps all of it only while it is edited.
class CODTextCompEdit {
public:
    // The control's keys come here first (PreTranslateKeyDown).
    CODTextCompEdit(CODTextComponent* owner, IODTextEditHost* host, std::unique_ptr<IODEditControl> control);
    CODTextCompEdit(const CODTextCompEdit&) = delete;
    CODTextCompEdit& operator=(const CODTextCompEdit&) = delete;
    IODEditControl& Control() const { return *m_control; }
    CODTextComponent* GetOwner() const { return m_owner; }
    // A key pressed in the control: TRUE when it is consumed here. Return ends a single-line
    // edit (the host is told); the arrows go to the control, not the view's accelerators.
    BOOL PreTranslateKeyDown(UINT key);
    // The control shows the font from here on; it is kept as long as the control.
    void SetFont(const CFont& font);
    int GetSavedAngle() const { return m_savedAngle; }
    void SetSavedAngle(int angle) { m_savedAngle = angle; }

private:
    friend class CODTextComponent;

    CODTextComponent* m_owner;
    IODTextEditHost* m_host;
    // The owner's text while the owner keeps this editor in its place.
    CODSharedText m_text;
    // Before the control, which may use it until it is gone.
    CFont m_font;
    int m_savedAngle = 0;
    std::unique_ptr<IODEditControl> m_control;
};

class CODTextComponent : public CODPointComponent {
    DECLARE_SERIAL(CODTextComponent)
public:
    CODTextComponent();
    CODTextComponent(const CODTextComponent& src);
    CODTextComponent& operator=(const CODTextComponent& src);
    ~CODTextComponent() override;
    CODComponent* Clone() const override { return new CODTextComponent(*this); }

    static void RegisterProperties();

    // ---- text ----
    virtual void SetText(const CString& text) { m_text.Text() = CODSharedText(text); }
    const CString& GetText() const { return m_text.Text().Get(); }
    DWORD GetDrawFlags() const;
    // The editor's text while editing, else the component's.
    CString GetLayoutText() const;
    int ComputeLineBreaks(CDC* dc, CODLineBreakSet& set) const;
    virtual CSize GetTextExtent(CDC* dc) const;
    virtual CRect GetTextMargins(CDC* dc) const;
    virtual CSize GetLineInset() const;
    // The box shrunk by the line inset (at least 1 a side) and, when wanted, the margins.
    CRect InnerRect(const CRect& box, CDC* dc, bool withMargins) const;
    // Anchor 0 keeps the top-left corner, 8 the centre; a null context measures on a
    // screen-compatible one.
    virtual void SizeToText(int anchor, CDC* dc);
    // As SizeToText, but only grows, and only while "Text autosize" is on.
    virtual void AutoSize(int anchor, CDC* dc);
    void RenderText(CDC* dc);

    BOOL CreateAt(int x, int y, CDC* dc);
    BOOL CreateInRect(const RECT& rect, CDC* dc);

    // ---- in-place editing ----
    virtual BOOL CreateEditor(IODTextEditHost* host);
    virtual void SetEditorText(const CString& text);
    virtual void CommitEditorText();
    virtual void DestroyEditor();
    virtual void UpdateEditorStyle(IODTextEditHost* host);
    // With a fill: the fill colour becomes the context's background and the fill's brush is
    // answered; null without one.
    virtual const CBrush* GetEditorBrush(CDC* dc);
    void ShowInPlaceEditor(CDC* dc);
    CODTextCompEdit* GetEditor() const { return m_text.Editor(); }
    CString GetEditorText() const;
    // The angle the text is drawn at again when the editor closes; 0 while none is open.
    int GetSavedAngle() const { return GetEditor() ? GetEditor()->GetSavedAngle() : 0; }

    // ---- component ----
    using CODPointComponent::GetVertices;
    // Left as it is while the editor is open.
    void GetVertices(std::vector<POINT>& out) const override;
    void OnDraw(CDC* dc) override;
    int MoveVertexBy(int index, int dx, int dy) override;
    void Serialize(CArchive& ar) override;

private:
    DWORD editorStyle() const;
    CFont editorFont(IODTextEditHost* host) const;
    void applyEditorLook(IODTextEditHost* host);
    CSize neededSize(CDC* dc, bool& wordbreak) const;
    void resizeTo(const CRect& box);
    bool boolProperty(int id, bool absent) const;
    int intProperty(int id, int absent) const;

    // The text, or while the text is edited, the editor, which keeps the text then: one word
    // for both, as only the text being edited has an editor. The low bit marks the editor (a
    // text's string is never at an odd address).
    class TextOrEditor {
    public:
        explicit TextOrEditor(const CODSharedText& text) { new (m_word) CODSharedText(text); }
        TextOrEditor(const TextOrEditor&) = delete;
        TextOrEditor& operator=(const TextOrEditor&) = delete;
        ~TextOrEditor();

        CODTextCompEdit* Editor() const {
            const std::uintptr_t w = word();
            return w & 1 ? reinterpret_cast<CODTextCompEdit*>(w & ~std::uintptr_t{1}) : nullptr;
        }
        CODSharedText& Text() {
            CODTextCompEdit* editor = Editor();
            return editor ? editor->m_text : *std::launder(reinterpret_cast<CODSharedText*>(m_word));
        }
        const CODSharedText& Text() const { return const_cast<TextOrEditor*>(this)->Text(); }
        // The editor takes the text into its keeping.
        void Open(std::unique_ptr<CODTextCompEdit> editor);
        // The text back in its place; the editor is answered, to be deleted by the caller.
        std::unique_ptr<CODTextCompEdit> Close();

    private:
        std::uintptr_t word() const {
            std::uintptr_t w;
            std::memcpy(&w, m_word, sizeof w);
            return w;
        }
        alignas(std::uintptr_t) unsigned char m_word[sizeof(std::uintptr_t)];
    };

    TextOrEditor m_text;
};
