#pragma once
// The rich-text editor of the macro windows: shows a help text, plain or formatted (RTF), and
// gives it back in the same form: plain text when nothing in it is formatted, so plain texts
// stay the same to the byte, else RTF of the kinds of format the reader knows.
#include "vld/qt_paste_safe_edit.h"

#include "vld/macros/richtext.h"

class QTextDocument;

namespace vld::macros {

// Fills the document from a stored text (plain, or RTF when it begins with "{\rtf"); line
// breaks (CR LF, CR or LF) start paragraphs.
void SetDocumentText(QTextDocument& document, const CString& text);
// The document as a stored text: plain with CR LF between paragraphs when nothing is
// formatted, else RTF.
CString GetDocumentText(const QTextDocument& document);

class MacroRichTextEdit : public vld::qt::PasteSafeTextEdit, public IMacroRichText {
    Q_OBJECT
public:
    explicit MacroRichTextEdit(QWidget* parent = nullptr);

    CString GetRichText() const override;
    void SetRichText(const CString& text) override;
    int GetCharacterCount() const override;
    int GetLineOfCharacter(int index) const override;
    int GetHeightTwips() const override;
};

}  // namespace vld::macros
