#pragma once
// The formatted help texts of a macro travel inside its variable text, where ";" and line
// breaks would cut them, so they are stored escaped ("$$$$" and "@@@@", EscapeHelpText). The
// windows that show or edit them hold a rich-text editor behind this interface.
#include "vld/cstring.h"

class IMacroRichText {
public:
    virtual ~IMacroRichText() = default;
    // The whole text as the editor keeps it (plain text, or RTF when it is formatted); lines end
    // with CR LF.
    virtual CString GetRichText() const = 0;
    // Replaces the whole text; a text that begins with "{\rtf" is formatted.
    virtual void SetRichText(const CString& text) = 0;
    // The number of characters the editor holds, and the line (from 0) of a character.
    virtual int GetCharacterCount() const = 0;
    virtual int GetLineOfCharacter(int index) const = 0;
    // The editor window's height in twips (1/1440 inch).
    virtual int GetHeightTwips() const = 0;
    // Told when the text ends in the upper half of the window (its last line lies above half
    // the height); an editor may then give up its scroll room.
    virtual void SetTextFitsWindow() {}
};

// The editor's text escaped for storage; false without an editor.
bool GetMacroRichText(const IMacroRichText* editor, CString& out);
// Unescapes a stored text into the editor; false without an editor or for an empty text.
bool SetMacroRichText(IMacroRichText* editor, const CString& text);

// An editor without a window: holds the text and counts its lines. For callers that need
// the stored form of a text without showing it, and for tests.
class PlainRichText : public IMacroRichText {
public:
    explicit PlainRichText(int heightTwips = 0) : m_height(heightTwips) {}
    CString GetRichText() const override { return m_text; }
    void SetRichText(const CString& text) override {
        m_text = text;
        m_fits = false;
    }
    int GetCharacterCount() const override;
    int GetLineOfCharacter(int index) const override;
    int GetHeightTwips() const override { return m_height; }
    void SetTextFitsWindow() override { m_fits = true; }
    bool TextFitsWindow() const { return m_fits; }

private:
    CString m_text;
    int m_height = 0;
    bool m_fits = false;
};
