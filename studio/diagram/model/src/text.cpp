/*
 * Lays out, sizes, draws and stores a text in a four-cornered box that may be rotated, and lets
 * the user edit it in place. Measuring, sizing and drawing all rest on ComputeLineBreaks, which
 * works on the typed text while an editor is open and on the stored text otherwise. The stored
 * text and the open editor share one machine word, so opening moves the text into the editor and
 * closing moves it back. CreateEditor turns a rotated box level and DestroyEditor turns it back.
 * Typed text reaches the component through CommitEditorText, which has to run before DestroyEditor
 * if the typing is to be kept.
 */
#include "vld/diagram/text.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "saturate.h"
#include "vld/diagram/global.h"
#include "vld/diagram/resource.h"
#include "vld/measuring_dc.h"

IMPLEMENT_SERIAL(CODTextComponent, CODPointComponent, VERSIONABLE_SCHEMA | 1)

// ================================ line entries ================================

CString CODLineBreakSet::GetLine(int i, const CString& text) const {
    const ODLineEntry& e = GetAt(i);
    const std::string& s = text.str();
    // A start at or past the end gives an empty line. ComputeLineBreaks uses this for the empty
    // last line after a closing line break, whose entry starts at the length of the text.
    if (e.start >= s.size()) return CString();
    return CString(std::string_view(s).substr(e.start, e.length));
}

// Setting a start or a length makes the entry exist, so it also raises the line count: index 2 on
// an empty set gives three entries. A negative index throws.
ODLineEntry& CODLineBreakSet::grow(int i) {
    if (i < 0) AfxThrowInvalidArgException();
    if (i >= GetSize()) SetSize(static_cast<INT_PTR>(i) + 1);
    return ElementAt(i);
}

void CODLineBreakSet::SetLineStart(int i, int start) { grow(i).start = static_cast<std::uint32_t>(start); }
void CODLineBreakSet::SetLineLength(int i, int length) { grow(i).length = static_cast<std::uint32_t>(length); }

// ================================ edit control ================================

CODTextCompEdit::CODTextCompEdit(CODTextComponent* owner, IODTextEditHost* host, std::unique_ptr<IODEditControl> control)
    : m_owner(owner), m_host(host), m_control(std::move(control)) {
    // The filter captures this object, so the editor must stay at one address for as long as the
    // control can call it. The control must not be null here, which CreateEditor checks
    // beforehand.
    m_control->SetKeyFilter([this](UINT key) { return PreTranslateKeyDown(key) != FALSE; });
}

// TRUE means that the key has been dealt with, FALSE that the control should handle it as usual.
// Return ends the edit unless the text is multi-line. A missing owner or property counts as
// single-line.
BOOL CODTextCompEdit::PreTranslateKeyDown(UINT key) {
    if (key == VK_RETURN) {
        int multiline = 0;
        const bool isMulti = m_owner && m_owner->GetValue(OD_PROP_MULTILINE, multiline) && multiline == 1;
        if (isMulti) return FALSE;  // a new line in the text
        // The host may end the edit and destroy this editor: nothing of it is used after.
        if (m_host) m_host->Notify(OD_TEXTEDIT_ID, OD_TEXTEDIT_END);
        return TRUE;
    }
    // The codes from VK_LEFT to VK_DOWN are the four arrow keys. They are given straight to the
    // control and reported as handled, so that nothing else acts on them.
    if (key >= VK_LEFT && key <= VK_DOWN) {
        m_control->KeyDown(key);
        return TRUE;
    }
    return FALSE;
}

void CODTextCompEdit::SetFont(const CFont& font) {
    // The font is kept in the member because the control goes on using it after this call returns.
    m_font = font;
    m_control->SetFont(m_font);
}

// ================================ component ================================

static_assert(sizeof(CODSharedText) == sizeof(std::uintptr_t) && alignof(CODTextCompEdit) > 1);

// The word holds either a CODSharedText or an editor pointer with its lowest bit set. Closing an
// open editor first puts a text back in the word, so in both cases there is exactly one text left
// to destroy.
CODTextComponent::TextOrEditor::~TextOrEditor() {
    if (Editor()) Close().reset();
    Text().~CODSharedText();
}

// The word must hold a text, not an editor, when this is called. The text moves into the editor
// before its place is reused, otherwise it would be lost.
void CODTextComponent::TextOrEditor::Open(std::unique_ptr<CODTextCompEdit> editor) {
    CODSharedText& text = Text();
    editor->m_text = std::move(text);
    text.~CODSharedText();
    // The editor's alignment leaves the lowest bit of its address free, and setting it marks the
    // word as an editor: address 0x5000 is stored as 0x5001. From here on the word owns the
    // editor.
    const auto w = reinterpret_cast<std::uintptr_t>(editor.release()) | 1;
    std::memcpy(m_word, &w, sizeof w);
}

// Call it just when an editor is open, since its text is taken without a check. The text is back
// in the word before the caller gets the editor, so whatever runs while the editor is destroyed
// already finds it closed.
std::unique_ptr<CODTextCompEdit> CODTextComponent::TextOrEditor::Close() {
    std::unique_ptr<CODTextCompEdit> editor(Editor());
    new (m_word) CODSharedText(std::move(editor->m_text));
    return editor;
}

namespace {

// The same bits as the Win32 DT_ flags. The alignment properties store these values directly, and
// GetDrawFlags merges them in without translation.
constexpr DWORD kCentre = 0x1, kRight = 0x2, kVCentre = 0x4, kBottom = 0x8, kWordBreak = 0x10, kSingleLine = 0x20;

// A device length of a logical one along x.
int toDeviceX(const CDC& dc, int logical) {
    // Mapping two points and taking the difference cancels the origin. With a scale of 2 and an
    // origin at 50, a length of 10 maps to 50 and 70, so the result is 20. The sign follows the
    // logical length, not the direction of the axis, so -10 gives -20.
    POINT p[2] = {{0, 0}, {logical, 0}};
    dc.LPtoDP(p, 2);
    return std::abs(p[1].x - p[0].x) * (logical < 0 ? -1 : 1);
}

// Soft line breaks of an edit control that shows them (CR CR LF) are the control's, not
// the text's.
CString withoutSoftBreaks(const CString& text) {
    // The three characters go without a replacement, while the real CR LF breaks stay: "ab", CR CR
    // LF, "cd", CR LF, "ef" becomes "abcd", CR LF, "ef".
    std::string s = text.str();
    std::size_t at;
    while ((at = s.find("\r\r\n")) != std::string::npos) s.erase(at, 3);
    return CString(std::move(s));
}

// What a new text component says; all of them share it.
const CODSharedText& defaultText() {
    static const CODSharedText text{CString("Text")};
    return text;
}

}  // namespace

CODTextComponent::CODTextComponent() : m_text(defaultText()) {
    RegisterProperties();
    if (IsMadeForRead()) return;  // the record brings the vertices and every property
    SetVertexCount(4);
    SetProperty(CODLineProperties(OD_PROP_LINE));
    SetProperty(CODFillProperties(OD_PROP_FILL));
    SetProperty(CODFontProperties(OD_PROP_FONT));
    SetProperty(CODBoolProperty(OD_PROP_WORDBREAK, FALSE));
    SetProperty(CODBoolProperty(OD_PROP_MULTILINE, FALSE));
    // 1 is kCentre and 4 is kVCentre, so a new text is centred both ways.
    SetProperty(CODIntProperty(OD_PROP_HORZ_ALIGNMENT, 1));
    SetProperty(CODIntProperty(OD_PROP_VERT_ALIGNMENT, 4));
    SetProperty(CODBoolProperty(OD_PROP_TEXT_AUTOSIZE, TRUE));
}

// The copy takes the text and starts without an editor, even if the source is being edited.
CODTextComponent::CODTextComponent(const CODTextComponent& src) : CODPointComponent(src), m_text(src.m_text.Text()) {}

CODTextComponent& CODTextComponent::operator=(const CODTextComponent& src) {
    if (&src == this) return *this;
    CopyFrom(src);
    m_text.Text() = src.m_text.Text();
    return *this;
}

// Closing the editor here, while the component is still whole, matters because DestroyEditor may
// have to rotate the box back.
CODTextComponent::~CODTextComponent() { DestroyEditor(); }

void CODTextComponent::RegisterProperties() {
    // Component classes share one descriptor map: the text adds its entries to it once.
    static bool done = false;
    if (done) return;
    PropertyMap& map = ClassMap();
    IEnumeration* yesNo = ODBoolEnumeration();
    // The chain stops at the first registration that fails and `done` stays false, so the next
    // text component to be constructed tries again.
    done = map.Register(OD_PROP_FILL, IDS_OD_FILL, IDS_OD_FILL_DESC, {}, VT_EMPTY, OD_PROPFLAG_SET, nullptr) &&
           map.Register(OD_PROP_LINE, IDS_OD_LINE, IDS_OD_LINE_DESC, {}, VT_EMPTY, OD_PROPFLAG_SET, nullptr) &&
           map.Register(OD_PROP_FONT, "Font", "Returns/sets the values that determine the font properties of a component.",
                        {}, VT_EMPTY, OD_PROPFLAG_SET, nullptr) &&
           map.Register(OD_PROP_WORDBREAK, "Wordbreak",
                        "Returns/sets a value which determines if word breaks are used on multiline strings.", {},
                        VT_BOOL, OD_PROPFLAG_LIST, yesNo) &&
           map.Register(OD_PROP_MULTILINE, "Multiline",
                        "Returns/sets a value which determines if the text component supports multiline strings.", {},
                        VT_BOOL, OD_PROPFLAG_LIST, yesNo) &&
           map.Register(OD_PROP_HORZ_ALIGNMENT, "HorzAlign",
                        "Returns/sets a value which determines the horizontal alignment of a text component.", {}, VT_I4,
                        OD_PROPFLAG_TEXT, nullptr) &&
           map.Register(OD_PROP_VERT_ALIGNMENT, "VertAlign",
                        "Returns/sets a value which determines the vertical alignment of a text component.", {}, VT_I4,
                        OD_PROPFLAG_TEXT, nullptr) &&
           map.Register(OD_PROP_TEXT_AUTOSIZE, "Text autosize",
                        "Indicates whether a text component should be automatically resized when text is added.", {},
                        VT_BOOL, OD_PROPFLAG_LIST, yesNo);
}

// `absent` is used when there is no such property at all; one that is present counts as true for
// any value but 0.
bool CODTextComponent::boolProperty(int id, bool absent) const {
    const CODProperty* p = FindPropertyById(id);
    if (!p) return absent;
    int v = 0;
    p->GetValue(v);
    return v != 0;
}

int CODTextComponent::intProperty(int id, int absent) const {
    const CODProperty* p = FindPropertyById(id);
    if (!p) return absent;
    int v = 0;
    p->GetValue(v);
    return v;
}

// The alignment values are already flag bits, and a missing one adds 0, which means left or top. A
// new component, with word break and multiline off, gives 0x1 | 0x4 | 0x20 = 0x25.
DWORD CODTextComponent::GetDrawFlags() const {
    DWORD flags = 0;
    const CODProperty* wb = FindPropertyById(OD_PROP_WORDBREAK);
    int v = 0;
    if (wb) wb->GetValue(v);
    if (v == 1) flags |= kWordBreak;
    flags |= static_cast<DWORD>(intProperty(OD_PROP_HORZ_ALIGNMENT, 0));
    flags |= static_cast<DWORD>(intProperty(OD_PROP_VERT_ALIGNMENT, 0));
    if (!boolProperty(OD_PROP_MULTILINE, false)) flags |= kSingleLine;
    return flags;
}

CString CODTextComponent::GetEditorText() const {
    CODTextCompEdit* editor = GetEditor();
    if (!editor) return CString();
    // The control is set to report its own wrapping as breaks, so they have to be taken out before
    // the text is measured or stored.
    return withoutSoftBreaks(editor->Control().GetText());
}

// While an editor is open the layout follows what is being typed, before it is committed.
CString CODTextComponent::GetLayoutText() const { return GetEditor() ? GetEditorText() : GetText(); }

CSize CODTextComponent::GetLineInset() const {
    if (auto* line = dynamic_cast<const CODLineProperties*>(FindPropertyById(OD_PROP_LINE))) {
        if (line->GetId() == OD_PROP_LINE) return CSize(line->GetLogicalWidth(), line->GetLogicalWidth());
    }
    return CSize(0, 0);
}

// The result is four margins in a CRect, not a rectangle. The sides get two average character
// widths each. The external leading is split between top and bottom, with the odd unit at the
// bottom: 5 gives 2 and 3. The font is selected just for the measuring and then put back.
CRect CODTextComponent::GetTextMargins(CDC* dc) const {
    std::optional<CFont> previous;
    if (auto* font = dynamic_cast<const CODFontProperties*>(FindPropertyById(OD_PROP_FONT)))
        previous = dc->SelectObject(font->CreateFont(dc));
    TEXTMETRIC tm{};
    dc->GetTextMetrics(&tm);
    if (previous) dc->SelectObject(*previous);
    const LONG top = tm.tmExternalLeading / 2;
    return CRect(2 * tm.tmAveCharWidth, top, 2 * tm.tmAveCharWidth, tm.tmExternalLeading - top);
}

// Half of the line width comes off each side, with the odd unit at the right and bottom, but never
// less than 1. A width of 5 takes 2 at the left and 3 at the right; a width of 0 takes 1 at each.
CRect CODTextComponent::InnerRect(const CRect& box, CDC* dc, bool withMargins) const {
    const CSize inset = GetLineInset();
    const CRect m = withMargins ? GetTextMargins(dc) : CRect();
    return CRect(box.left + std::max<LONG>(1, inset.cx / 2) + m.left, box.top + std::max<LONG>(1, inset.cy / 2) + m.top,
                 box.right - std::max<LONG>(1, inset.cx - inset.cx / 2) - m.right,
                 box.bottom - std::max<LONG>(1, inset.cy - inset.cy / 2) - m.bottom);
}

// Fills `set` with the start and length of each line, as offsets into GetLayoutText(), and returns
// the number of lines. It measures with the font already selected in `dc`, so the caller has to
// select the right one first.
int CODTextComponent::ComputeLineBreaks(CDC* dc, CODLineBreakSet& set) const {
    set.RemoveAll();
    const CString textValue = GetLayoutText();
    const std::string& text = textValue.str();
    const std::size_t len = text.size();
    const DWORD flags = GetDrawFlags();
    // Single-line text gives one entry even when empty, and line breaks in it are not looked at.
    // An empty multi-line text gives no entry.
    if (flags & kSingleLine) {
        set.SetLineStart(0, 0);
        set.SetLineLength(0, static_cast<int>(len));
        return 1;
    }
    if (len == 0) return 0;

    // Measure as at 100 %: one logical unit a device unit across, the aspect kept, so the
    // breaks do not move with the zoom.
    const CSize windowExt = dc->GetWindowExt(), viewportExt = dc->GetViewportExt();
    const bool scalable = dc->GetMapMode() == MM_ISOTROPIC || dc->GetMapMode() == MM_ANISOTROPIC;
    if (scalable && windowExt.cx != 0) {
        // With extents of 100 by 100 for the window and 200 across for the viewport, the window
        // becomes 200 by 200, so one unit across is one device unit. A result of 0 leaves the
        // mapping as it is.
        const int cy = static_cast<int>(static_cast<double>(viewportExt.cx) / windowExt.cx * windowExt.cy);
        if (cy != 0) dc->SetWindowExt(viewportExt.cx, cy);
    }

    // Worked out after the extents have changed, so that the margins are measured at the same
    // scale as the words they are set against.
    const CRect inner = InnerRect(GetUnrotatedBounds(), dc, true);
    const long available = static_cast<long>(inner.right) - inner.left + 1;
    const bool wrap = (flags & kWordBreak) != 0;
    const std::string_view all(text);
    auto isBreak = [&](std::size_t p) { return text[p] == '\r' || text[p] == '\n'; };

    std::size_t start = 0, pos = 0;
    int line = 0;
    // Each pass lays out one line, adding a word at a time until the line is too wide, a line
    // break is reached or the text ends.
    while (start < len) {
        std::size_t count = 0, keptCount = 0, keptPos = pos;
        int words = 0;
        long width = 0;
        for (;;) {
            // Remembers the line as it was before the next word, in case that word does not fit.
            keptCount = count;
            keptPos = pos;
            while (pos < len && text[pos] == ' ') ++pos, ++count;
            while (pos < len && text[pos] != ' ' && !isBreak(pos)) ++pos, ++count;
            // Measured before the spaces after the word are taken in, so trailing spaces count
            // towards the length of the line but cannot push it over the width.
            width = dc->GetTextExtent(all.substr(start, count)).cx;
            ++words;
            while (pos < len && text[pos] == ' ') ++pos, ++count;
            if ((width <= available || !wrap) && pos < len && !isBreak(pos)) continue;
            break;
        }
        set.SetLineStart(line, static_cast<int>(start));
        const char next = pos < len ? text[pos] : '\0';
        std::size_t nextStart;
        // The line is kept whole when it fits up to a CR, when a single word is too wide by
        // itself, or when wrapping is off. A word that is too long therefore overflows its line
        // and is not split.
        if ((next == '\r' && width <= available) || (width > available && (words == 1 || !wrap))) {
            set.SetLineLength(line, static_cast<int>(count));
            nextStart = pos;
            if (nextStart < len && text[nextStart] == '\r') {
                ++nextStart;
                if (nextStart < len && text[nextStart] == '\n') ++nextStart;
            } else if (nextStart < len && text[nextStart] == '\n') {
                ++nextStart;
            }
            if (nextStart >= len && nextStart > pos) set.SetLineStart(line + 1, static_cast<int>(len));
        } else if (next == '\n' && width <= available) {
            set.SetLineLength(line, static_cast<int>(count));
            nextStart = pos + 1;
            if (nextStart >= len) set.SetLineStart(line + 1, static_cast<int>(len));
        } else if (pos >= len && width <= available) {
            set.SetLineLength(line, static_cast<int>(count));
            nextStart = len;
        } else {
            // The last word goes to the next line.
            set.SetLineLength(line, static_cast<int>(keptCount));
            nextStart = keptPos;
        }
        // Each line has to use up at least one character, or the loop would not end.
        nextStart = std::max(nextStart, start + 1);
        ++line;
        start = pos = nextStart;
    }

    if (scalable) {
        // The window extent goes back first, because in MM_ISOTROPIC setting it can make GDI
        // adjust the viewport extent, which is then put right by the second call.
        dc->SetWindowExt(windowExt.cx, windowExt.cy);
        dc->SetViewportExt(viewportExt.cx, viewportExt.cy);
    }
    // The size of the set is returned and not `line`, because an empty last line was added to the
    // set without being counted there.
    return static_cast<int>(set.GetSize());
}

// The widest line by the sum of the line heights, in the units of `dc`, without margins or border.
// It selects the component's own font first, which ComputeLineBreaks depends on.
CSize CODTextComponent::GetTextExtent(CDC* dc) const {
    std::optional<CFont> previous;
    if (auto* font = dynamic_cast<const CODFontProperties*>(FindPropertyById(OD_PROP_FONT)))
        previous = dc->SelectObject(font->CreateFont(dc));
    TEXTMETRIC tm{};
    dc->GetTextMetrics(&tm);
    CODLineBreakSet set;
    const int n = ComputeLineBreaks(dc, set);
    const CString text = GetLayoutText();
    LONG width = 0, height = 0;
    for (int i = 0; i < n; ++i) {
        const CString line = set.GetLine(i, text);
        if (line.GetLength() == 0) {
            // An empty line still takes up the height of a line, and 1 unit of width.
            width = std::max<LONG>(width, 1);
            height += tm.tmHeight + tm.tmExternalLeading;
        } else {
            const CSize e = dc->GetTextExtent(line.str());
            width = std::max(width, e.cx);
            height += e.cy;
        }
    }
    // No lines at all, as for an empty multi-line text, gives the size of one average character,
    // so that a box fitted to it does not collapse.
    if (width == 0 && height == 0) {
        width = tm.tmAveCharWidth;
        height = tm.tmHeight + tm.tmExternalLeading;
    }
    if (previous) dc->SelectObject(*previous);
    return CSize(width, height);
}

// The outer size of the box: text, margins and the full line width. A text of 80 by 16 with side
// margins of 14, none above or below, and a line of 2 needs 110 by 18. `wordbreak` tells the
// caller to keep the width of the box, because the text wraps to it.
CSize CODTextComponent::neededSize(CDC* dc, bool& wordbreak) const {
    const CSize inset = GetLineInset();
    const CRect m = GetTextMargins(dc);
    const CSize text = GetTextExtent(dc);
    wordbreak = boolProperty(OD_PROP_WORDBREAK, false);
    return CSize(text.cx + m.left + m.right + inset.cx, text.cy + m.top + m.bottom + inset.cy);
}

void CODTextComponent::resizeTo(const CRect& box) {
    SetUnrotatedBounds(box.left, box.top, box.right, box.bottom);
    CODRgn tmp;
    UpdateRegion(tmp, TRUE);
}

// Fits the box to the text, growing or shrinking it. Anchor 0 keeps the top left corner and anchor
// 8 the centre: a box from 0 to 100 that needs 60 becomes 20 to 80. Any other anchor leaves the
// size alone. Without a `dc` a screen one is made, and `screen` keeps it alive until the end.
void CODTextComponent::SizeToText(int anchor, CDC* dc) {
    if (GetVertexCount() != 4) return;
    std::unique_ptr<CDC> screen;
    if (!dc) dc = (screen = CreateScreenCompatibleDC()).get();
    CRect box = GetUnrotatedBounds();
    bool wordbreak = false;
    CSize need = neededSize(dc, wordbreak);
    if (wordbreak) need.cx = box.Width();
    if (anchor == 0) {
        box = CRect(box.left, box.top, box.left + need.cx, box.top + need.cy);
    } else if (anchor == 8) {
        const LONG left = box.left + box.Width() / 2 - need.cx / 2;
        const LONG top = box.top + box.Height() / 2 - need.cy / 2;
        box = CRect(left, top, left + need.cx, top + need.cy);
    }
    resizeTo(box);
}

// Unlike SizeToText, this makes the box larger but never smaller, and does nothing for anchors
// other than 0 and 8. A missing autosize property counts as on.
void CODTextComponent::AutoSize(int anchor, CDC* dc) {
    if (!boolProperty(OD_PROP_TEXT_AUTOSIZE, true) || GetVertexCount() != 4) return;
    if (anchor != 0 && anchor != 8) return;
    std::unique_ptr<CDC> screen;
    if (!dc) dc = (screen = CreateScreenCompatibleDC()).get();
    CRect box = GetUnrotatedBounds();
    bool wordbreak = false;
    CSize need = neededSize(dc, wordbreak);
    if (wordbreak) need.cx = box.Width();
    bool changed = false;
    if (box.Width() < need.cx) {
        // The new left edge has to be worked out while the box still has its old width; the right
        // edge then follows from it.
        if (anchor == 8) box.left = box.left + box.Width() / 2 - need.cx / 2;
        box.right = box.left + need.cx;
        changed = true;
    }
    if (box.Height() < need.cy) {
        if (anchor == 8) box.top = box.top + box.Height() / 2 - need.cy / 2;
        box.bottom = box.top + need.cy;
        changed = true;
    }
    if (changed) resizeTo(box);
}

// Draws with the font already selected in `dc`, changed just in its angle, so the caller must have
// selected the component's font. The lines are laid out in the box as if it were level, and then
// each starting point is turned to its real place.
void CODTextComponent::RenderText(CDC* dc) {
    const CString textValue = GetLayoutText();
    if (textValue.GetLength() == 0 || m_drawPoints.size() < 4) return;
    const int saved = dc->SaveDC();

    const int angle = GetAngle();
    // The escapement of a font is in tenths of a degree, and its sign is the opposite of the
    // component's angle: 900 gives -900. Another font is made just when the current one does not
    // have that angle yet.
    const LONG escapement = (-angle) % 3600;
    const CFont previousFont = dc->GetCurrentFont();
    const LOGFONT& current = previousFont.GetLogFont();
    if (current.lfEscapement != escapement || current.lfOrientation != escapement) {
        LOGFONT lf = current;
        lf.lfEscapement = lf.lfOrientation = escapement;
        dc->SelectObject(CFont(lf));
    }

    float cx, cy;
    GetBoundsHandlePointF(8, cx, cy);
    CODTransform level, back;
    // `level` undoes the rotation to get an upright box for the layout, and `back` applies it
    // again to each line. Both must turn about the same point, or the text would shift away from
    // its box.
    level.RotateAbout(-angle, cx, cy, 1, 1);
    back.RotateAbout(angle, cx, cy, 1, 1);
    POINT box[4];
    level.TransformPoints(m_drawPoints.data(), box, 4);
    RECT outer;
    CODGlobal::BoundsOfPoints(outer, box, 4);
    const LONG centreY = vld::diagram::Mid(outer.top, outer.bottom);
    const CRect inner = InnerRect(CRect(outer), dc, true);

    CODLineBreakSet set;
    const int n = ComputeLineBreaks(dc, set);
    const LONG spaceHeight = dc->GetTextExtent(" ").cy;
    LONG total = 0;
    for (int i = 0; i < n; ++i) {
        const CString line = set.GetLine(i, textValue);
        total += line.GetLength() == 0 ? spaceHeight : dc->GetTextExtent(line.str()).cy;
    }
    const DWORD flags = GetDrawFlags();
    LONG y = inner.top;
    // With an inner box from 10 to 110 and 40 units of text, the first line starts at 10 + 60 / 2
    // = 40. Text taller than the box gives a start above it, and the clipping below cuts off what
    // sticks out.
    if (flags & kVCentre) y = inner.top + (inner.bottom - total - inner.top) / 2;
    else if (flags & kBottom) y = inner.bottom - total;

    const int previousBk = dc->SetBkMode(TRANSPARENT);
    POINT clip[4];
    std::copy(m_drawPoints.begin(), m_drawPoints.begin() + 4, clip);
    // Clip regions are in device units, so the corners are converted first. The clip lasts until
    // RestoreDC.
    dc->LPtoDP(clip, 4);
    dc->IntersectClipPolygon(clip, 4, WINDING);

    const bool flipped = CODGlobal::IsYAxisFlipped(*dc);
    for (int i = 0; i < n; ++i) {
        const CString line = set.GetLine(i, textValue);
        CSize e = line.GetLength() == 0 ? CSize(1, spaceHeight) : dc->GetTextExtent(line.str());
        LONG x = inner.left;
        if (flags & kCentre) x = inner.left + (inner.right - e.cx - inner.left) / 2;
        else if (flags & kRight) x = inner.right - e.cx;
        // On a flipped y axis the line is mirrored about the middle of the box, so that the first
        // line is still the top one: with the middle at 50, 40 becomes 60.
        const LONG yy = flipped ? 2 * centreY - y : y;
        const POINT at = back.TransformPoint(x, yy);
        dc->TextOut(at.x, at.y, line.str());
        y += e.cy;
    }

    dc->SetBkMode(previousBk);
    dc->SelectObject(previousFont);
    dc->RestoreDC(saved);
}

BOOL CODTextComponent::CreateAt(int x, int y, CDC* dc) {
    SetVertexCount(4);
    // The box starts as a single point, and SizeToText with anchor 8 then grows it evenly around
    // (x, y).
    for (POINT& v : m_vertices) v = POINT{x, y};
    UpdateSizesForDC(dc);
    SizeToText(8, dc);
    return FinishCreate(IDS_OD_TEXT);
}

BOOL CODTextComponent::CreateInRect(const RECT& rect, CDC* dc) {
    SetVertexCount(4);
    // The corners run round the rectangle from the left top one. The box stays as given and is not
    // fitted to the text.
    m_vertices[0] = {rect.left, rect.top};
    m_vertices[1] = {rect.right, rect.top};
    m_vertices[2] = {rect.right, rect.bottom};
    m_vertices[3] = {rect.left, rect.bottom};
    UpdateSizesForDC(dc);
    return FinishCreate(IDS_OD_TEXT);
}

// ================================ in-place editing ================================

DWORD CODTextComponent::editorStyle() const {
    const bool multiline = boolProperty(OD_PROP_MULTILINE, false);
    const bool wordbreak = boolProperty(OD_PROP_WORDBREAK, false);
    const int align = intProperty(OD_PROP_HORZ_ALIGNMENT, 1);
    DWORD style = align == 0 ? ES_LEFT : align == 2 ? ES_RIGHT : ES_CENTER;
    // The control is multi-line even for single-line text; it is PreTranslateKeyDown that keeps
    // Return from starting a new line there.
    style |= WS_CHILD | WS_CLIPSIBLINGS | ES_MULTILINE | ES_AUTOVSCROLL;
    // Only a multi-line, word-wrapping text wraps in the editor.
    if (!multiline || !wordbreak) style |= ES_AUTOHSCROLL;
    return style;
}

CFont CODTextComponent::editorFont(IODTextEditHost* host) const {
    CFont font;
    if (auto* set = dynamic_cast<const CODFontProperties*>(FindPropertyById(OD_PROP_FONT))) font = set->CreateFont();
    LOGFONT lf = font.GetLogFont();
    // The height follows the vertical zoom, so -20 at 150 % becomes -30. The product is formed in
    // 64 bits so that it cannot overflow before the division.
    lf.lfHeight = static_cast<LONG>(static_cast<long long>(lf.lfHeight) * host->GetZoomPercentY() / 100);
    return CFont(lf);
}

void CODTextComponent::applyEditorLook(IODTextEditHost* host) {
    CODTextCompEdit* editor = GetEditor();
    IODEditControl& control = editor->Control();
    // Makes the control mark its own wrapping as CR CR LF in the text it returns, which
    // GetEditorText then removes. An editor must be open when this is called.
    control.FormatLines(true);
    control.SetText(GetText());
    editor->SetFont(editorFont(host));
}

// Asking again while an editor is open succeeds and changes nothing. If the host gives no control,
// the component is left as it was.
BOOL CODTextComponent::CreateEditor(IODTextEditHost* host) {
    if (!host) return FALSE;
    if (GetEditor()) return TRUE;
    std::unique_ptr<IODEditControl> control = host->CreateEditControl(editorStyle(), OD_TEXTEDIT_ID);
    if (!control) return FALSE;
    // From here the text lives in the editor, and GetEditor() finds it. The look is applied
    // afterwards because it works through GetEditor().
    m_text.Open(std::make_unique<CODTextCompEdit>(this, host, std::move(control)));
    applyEditorLook(host);
    CODTextCompEdit* editor = GetEditor();
    editor->Control().SetSel(0, 0xFFFF);
    editor->Control().ScrollCaret();
    const int angle = GetAngle();
    // The angle is kept in the editor because the box is turned level for the edit; DestroyEditor
    // needs it to turn the box back.
    editor->SetSavedAngle(angle);
    if (angle != 0) {
        float cx, cy;
        GetBoundsHandlePointF(8, cx, cy);
        Rotate(-angle, cx, cy, 1, 1);
    }
    return TRUE;
}

void CODTextComponent::SetEditorText(const CString& text) {
    if (CODTextCompEdit* editor = GetEditor()) editor->Control().SetText(text);
}

// Copies the typed text into the component and leaves the editor open. Without an editor, or once
// its window is gone, the stored text stays as it is.
void CODTextComponent::CommitEditorText() {
    if (!GetEditor() || !GetEditor()->Control().IsWindow()) return;
    SetText(GetEditorText());
    CODRgn tmp;
    UpdateRegion(tmp, FALSE);
}

void CODTextComponent::DestroyEditor() {
    if (!GetEditor()) return;
    // Read before closing, since it goes away with the editor. Typing that was not committed is
    // dropped here.
    const int angle = GetEditor()->GetSavedAngle();
    m_text.Close().reset();  // the control's window and its font go with it
    if (angle != 0) {
        float cx, cy;
        GetBoundsHandlePointF(8, cx, cy);
        Rotate(angle, cx, cy, 1, 1);
    }
}

void CODTextComponent::UpdateEditorStyle(IODTextEditHost* host) {
    CODTextCompEdit* editor = GetEditor();
    if (!editor || !host) return;
    IODEditControl& control = editor->Control();
    const DWORD style = editorStyle();
    // The old style and the selection are read before the text is set again, which would lose the
    // selection. With an unchanged style the text and the font are left alone.
    const DWORD old = control.GetStyle();
    control.SetStyle(style);
    int start = 0, end = 0;
    control.GetSel(start, end);
    if (style == old) return;
    // The text is read without the breaks of the old wrapping, so the control can wrap it afresh
    // under the new style.
    const CString text = GetEditorText();
    control.FormatLines(true);
    control.SetText(text);
    editor->SetFont(editorFont(host));
    control.SetSel(start, end);
    control.ScrollCaret();
}

const CBrush* CODTextComponent::GetEditorBrush(CDC* dc) {
    for (const auto& p : GetProperties()) {
        if (!p || p->GetId() != OD_PROP_FILL) continue;
        auto* fill = dynamic_cast<CODFillProperties*>(p.get());
        if (!fill) return nullptr;
        // The background colour is set to that of the fill, so that the ground behind the letters
        // matches the brush. The brush stays with the property, so the caller must not delete it.
        // Null means that there is no fill to use.
        dc->SetBkColor(fill->GetColor());
        return &fill->GetBrush(dc);
    }
    return nullptr;
}

void CODTextComponent::ShowInPlaceEditor(CDC* dc) {
    if (!GetEditor()) return;
    IODEditControl& control = GetEditor()->Control();
    control.Show(false);
    const CSize text = GetTextExtent(dc);
    // Margins are left out of the rectangle here because the control gets its own below.
    CRect r = InnerRect(CRect(GetEditRegion().GetBounds()), dc, false);
    const DWORD flags = GetDrawFlags();
    if (flags & kVCentre) {
        // The control is made just as high as the text and placed where the text would be drawn,
        // so that the letters do not jump when editing starts.
        r.top += (r.bottom - r.top - text.cy) / 2;
        r.bottom = r.top + text.cy;
    } else if (flags & kBottom) {
        r.top = r.bottom - text.cy;
    } else {
        r.bottom = r.top + text.cy;
    }
    const CRect m = GetTextMargins(dc);
    // The margins shrink when the text leaves little room. With 100 units of width, 60 of text and
    // margins of 14, the left is min(19, 13) = 13 and the right min(26, 13) = 13.
    LONG left = std::min<LONG>((r.right - r.left - text.cx) / 2 - 1, m.left - 1);
    LONG right = std::min<LONG>(r.right - r.left - left - text.cx - 1, m.right - 1);
    if ((flags & kSingleLine) || !(flags & kWordBreak)) {
        if (flags & kCentre) left = right = 0;
        else if (flags & kRight) left = 0;
    }
    control.SetMargins(toDeviceX(*dc, left), toDeviceX(*dc, right));
    dc->LPtoDP(&r);
    // A flipped axis swaps top and bottom in the conversion, so the rectangle is put in order
    // before the control is moved to it.
    r.NormalizeRect();
    control.Move(r);
    control.Show(true);
    control.SetFocus();
}

// ================================ component ================================

void CODTextComponent::GetVertices(std::vector<POINT>& out) const {
    // While the text is being edited, `out` is left as it was.
    if (!GetEditor()) CODPointComponent::GetVertices(out);
}

void CODTextComponent::OnDraw(CDC* dc) {
    if (m_drawPoints.size() >= 4) dc->Polygon(m_drawPoints.data(), static_cast<int>(m_drawPoints.size()));
    // During tracking just the outline is drawn, neither the text nor the editor.
    if (IsTracking()) return;
    if (GetEditor()) ShowInPlaceEditor(dc);
    else RenderText(dc);
}

int CODTextComponent::MoveVertexBy(int index, int dx, int dy) { return moveBoxCorner(index, dx, dy); }

void CODTextComponent::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        // Typed text is committed first, so that storing during an edit writes what the user sees.
        CommitEditorText();
        ar << static_cast<DWORD>(1) << GetText();
    } else {
        DWORD schema;
        CString text;
        // Must mirror the order in which it was written: the schema number, the text, then the
        // base class data. An open editor is given the text that was read as well.
        ar >> schema >> text;
        m_text.Text() = CODSharedText::Recent(text);
        SetEditorText(text);
    }
    CODPointComponent::Serialize(ar);
}
