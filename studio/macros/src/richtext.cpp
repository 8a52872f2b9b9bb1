/*
 * Moves help text between an editor and its escaped one-line form, and answers character and line
 * questions for plain text through one shared walk over the characters.
 */
#include "vld/macros/richtext.h"

#include "vld/macros/macrofile.h"

bool GetMacroRichText(const IMacroRichText* editor, CString& out) {
    if (!editor) return false;
    out = EscapeHelpText(editor->GetRichText());
    return true;
}

bool SetMacroRichText(IMacroRichText* editor, const CString& text) {
    // An empty text leaves the editor's content alone and reports false.
    if (!editor || text.IsEmpty()) return false;
    editor->SetRichText(UnescapeHelpText(text));
    const int count = editor->GetCharacterCount();
    const int lastLine = editor->GetLineOfCharacter(count - 1);
    if (2 * static_cast<long long>(lastLine) < editor->GetHeightTwips()) editor->SetTextFitsWindow();
    return true;
}

namespace {

// An editor counts a line break (CR LF, or a lone CR or LF) as one character.
template <typename Visit>
void ForEachCharacter(const std::string& text, Visit visit) {
    int line = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool lineEnd = c == '\r' || c == '\n';
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        if (!visit(line)) return;
        if (lineEnd) ++line;
    }
}

}  // namespace

int PlainRichText::GetCharacterCount() const {
    int count = 0;
    ForEachCharacter(m_text.str(), [&](int) { ++count; return true; });
    return count;
}

int PlainRichText::GetLineOfCharacter(int index) const {
    int seen = 0;
    int lineOf = 0;
    ForEachCharacter(m_text.str(), [&](int line) {
        lineOf = line;
        return seen++ < index;
    });
    return index < 0 ? 0 : lineOf;
}
