#pragma once
// "Macro Helper": the editor of a macro's formatted help text, with a formatting tool bar and
// a status line. The caller's text is loaded unescaped and, on OK, written back escaped ("$$$$"
// for ";", "@@@@" for a line break), as the variable text holds it; Cancel leaves it alone.
//
//     CString help = ...;          // as stored
//     CMyEditDlg dialog(&help, parent);
//     dialog.exec();               // help changed only on OK
#include <QDialog>

#include "vld/cstring.h"

class QAction;
class QComboBox;
class QLabel;
class QToolBar;

namespace vld::diagram::qt {
class ColorButton;
}
namespace vld::macros {
class MacroRichTextEdit;
}

class CMyEditDlg : public QDialog {
    Q_OBJECT
public:
    // text may be null: the dialog then edits an empty text and hands nothing back.
    explicit CMyEditDlg(CString* text, QWidget* parent = nullptr);
    ~CMyEditDlg() override;

    vld::macros::MacroRichTextEdit* Editor() const { return m_editor; }
    QToolBar* ButtonBar() const { return m_buttonBar; }
    QLabel* StatusBar() const { return m_statusBar; }
    QAction* BoldAction() const { return m_bold; }

    void accept() override;

private:
    void UpdateStatus();
    void UpdateButtons();

    CString* m_text;
    vld::macros::MacroRichTextEdit* m_editor;
    QToolBar* m_buttonBar;
    QLabel* m_statusBar;
    QAction* m_bold;
    QAction* m_italic;
    QAction* m_underline;
    QComboBox* m_size;
    vld::diagram::qt::ColorButton* m_color;
};
