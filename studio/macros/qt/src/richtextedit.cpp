/*
 * Moves text between a stored string, which is RTF or plain Windows-1252, and a Qt text document.
 * SetDocumentText turns the string into runs of UTF-8 text with one format each and inserts them
 * through a cursor; GetDocumentText walks blocks and fragments back into runs and picks the form
 * to store. ToCharFormat and FromCharFormat must stay mirror images, or a property is lost on the
 * way through.
 */
#include "vld/macros/qt/richtextedit.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <cmath>

#include "vld/codepage.h"
#include "vld/diagram/dialogs/qt_dialogs.h"
#include "vld/macros/qt/rtf.h"

namespace vld::macros {

using vld::diagram::qt::ToWindows;

namespace {

QTextCharFormat ToCharFormat(const rtf::Format& f) {
    QTextCharFormat format;
    format.setFontWeight(f.bold ? QFont::Bold : QFont::Normal);
    format.setFontItalic(f.italic);
    format.setFontUnderline(f.underline);
    // Sizes are in half points, so 21 becomes 10.5; 0 means no size and leaves the property unset,
    // which FromCharFormat reads back as 0.
    if (f.halfPoints > 0) format.setFontPointSize(f.halfPoints / 2.0);
    if (f.hasColor) format.setForeground(QColor(f.red, f.green, f.blue));
    return format;
}

rtf::Format FromCharFormat(const QTextCharFormat& format) {
    rtf::Format f;
    f.bold = format.fontWeight() >= QFont::DemiBold;
    f.italic = format.fontItalic();
    f.underline = format.fontUnderline();
    if (format.hasProperty(QTextFormat::FontPointSize)) {
        f.halfPoints = static_cast<int>(std::lround(format.fontPointSize() * 2));
        if (f.halfPoints < 1) f.halfPoints = 0;
    }
    // A brush without a style still reports a color, which would otherwise be kept as an explicit
    // black.
    if (format.hasProperty(QTextFormat::ForegroundBrush) && format.foreground().style() != Qt::NoBrush) {
        const QColor c = format.foreground().color();
        f.hasColor = true;
        f.red = static_cast<std::uint8_t>(c.red());
        f.green = static_cast<std::uint8_t>(c.green());
        f.blue = static_cast<std::uint8_t>(c.blue());
    }
    return f;
}

}  // namespace

void SetDocumentText(QTextDocument& document, const CString& text) {
    document.clear();
    QTextCursor cursor(&document);
    std::vector<rtf::Run> runs;
    if (rtf::IsRtf(text.str())) {
        runs = rtf::Read(text.str());
    } else {
        std::string plain = text.str();
        // One paragraph per line, whichever line end the text uses.
        std::string lines;
        // "a\r\nb\rc" becomes "a\nb\nc".
        for (std::size_t i = 0; i < plain.size(); ++i) {
            if (plain[i] == '\r') {
                lines += '\n';
                if (i + 1 < plain.size() && plain[i + 1] == '\n') ++i;
            } else {
                lines += plain[i];
            }
        }
        runs.push_back(rtf::Run{vld::text::Cp1252ToUtf8(lines), {}});
    }
    for (const rtf::Run& run : runs) {
        const QTextCharFormat format = ToCharFormat(run.format);
        std::size_t from = 0;
        while (from <= run.text.size()) {
            // With no further line end, find gives npos and min makes it the text's size: "ab\nc"
            // inserts "ab", starts a block, inserts "c" and leaves the loop.
            const std::size_t end = std::min(run.text.find('\n', from), run.text.size());
            if (end > from) cursor.insertText(QString::fromStdString(run.text.substr(from, end - from)), format);
            if (end == run.text.size()) break;
            cursor.insertBlock(QTextBlockFormat(), format);
            from = end + 1;
        }
    }
    // The inserts above mark the document as modified, but loading a text is not an edit.
    document.setModified(false);
}

// Builds the plain and the formatted form in one pass, since a single fragment late in the text
// can still decide for RTF.
CString GetDocumentText(const QTextDocument& document) {
    std::vector<rtf::Run> runs;
    bool formatted = false;
    std::string plain;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block != document.begin()) {
            plain += "\r\n";
            // A break is added to the run before it; after an empty first paragraph there is none
            // yet, so an unformatted run is opened.
            if (runs.empty()) runs.push_back({});
            runs.back().text += '\n';
        }
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid()) continue;
            const std::string text = fragment.text().toStdString();
            const std::string eight = ToWindows(fragment.text()).str();
            const rtf::Format f = FromCharFormat(fragment.charFormat());
            // A character Windows-1252 has no byte for is kept in the formatted form only.
            formatted = formatted || !f.IsPlain() || !vld::text::Cp1252Holds(text);
            plain += eight;
            if (runs.empty() || !(runs.back().format == f)) runs.push_back(rtf::Run{{}, f});
            runs.back().text += text;
        }
    }
    return formatted ? CString(rtf::Write(runs)) : CString(plain);
}

MacroRichTextEdit::MacroRichTextEdit(QWidget* parent) : PasteSafeTextEdit(parent) {
    setAcceptRichText(false);  // pasted text comes in plain; formats come from the tool bar
}

CString MacroRichTextEdit::GetRichText() const { return GetDocumentText(*document()); }

void MacroRichTextEdit::SetRichText(const CString& text) { SetDocumentText(*document(), text); }

// Qt also counts the separator ending the last paragraph, so an empty document has 1 and gives 0
// here.
int MacroRichTextEdit::GetCharacterCount() const { return document()->characterCount() - 1; }

// Lines are paragraphs counted from 0, not wrapped rows; a negative index gives the first, one
// past the end the last.
int MacroRichTextEdit::GetLineOfCharacter(int index) const {
    const QTextBlock block = document()->findBlock(index < 0 ? 0 : index);
    return block.isValid() ? block.blockNumber() : std::max(0, document()->blockCount() - 1);
}

// An inch has 1440 twips: 480 pixels at 96 dpi give 7200.
int MacroRichTextEdit::GetHeightTwips() const { return height() * 1440 / std::max(1, logicalDpiY()); }

}  // namespace vld::macros
