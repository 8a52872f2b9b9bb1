#pragma once
// The multi-line text boxes every program makes: a paste or drop that holds no text is refused.
// Qt 6.4's text control reads past such data (what the X clipboard gives when nobody owns it,
// as in a session without a clipboard manager) and takes the program down with it.
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace vld::qt {

// Whether pasted or dropped data may reach a text box's own insertion.
inline bool PasteHasText(const QMimeData* source) { return source && source->hasText(); }

class PasteSafeTextEdit : public QTextEdit {
public:
    using QTextEdit::QTextEdit;

protected:
    bool canInsertFromMimeData(const QMimeData* source) const override {
        return PasteHasText(source) && QTextEdit::canInsertFromMimeData(source);
    }
    void insertFromMimeData(const QMimeData* source) override {
        if (PasteHasText(source)) QTextEdit::insertFromMimeData(source);
    }
};

class PasteSafePlainTextEdit : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;

protected:
    bool canInsertFromMimeData(const QMimeData* source) const override {
        return PasteHasText(source) && QPlainTextEdit::canInsertFromMimeData(source);
    }
    void insertFromMimeData(const QMimeData* source) override {
        if (PasteHasText(source)) QPlainTextEdit::insertFromMimeData(source);
    }
};

}  // namespace vld::qt
